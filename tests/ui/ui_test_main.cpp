// The desktop program's tests. `ui_tests --no-hex-child` is the start-up that the start-up test
// runs as a subprocess in an empty directory: it answers the first box, the way a user would,
// after reporting what the box showed, and ends with the status that start-up returns.

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <cstring>

#include "ui/loader_app.h"
#include "ui/loader_dlg.h"
#include "ui_test_support.h"

namespace {

int RunNoHexChild(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&poll] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            return;
        }
        poll.stop();
        const bool owned = g_pMainDlg != nullptr && box->parentWidget() == g_pMainDlg;
        const bool windowShown = g_pMainDlg != nullptr && g_pMainDlg->isVisible();
        std::printf("caption=%s\ntext=%s\nicon=%s\nowned=%d\nwindowShown=%d\n",
                    qPrintable(box->windowTitle()), qPrintable(box->text()),
                    box->icon() == QMessageBox::Warning ? "warning" : "other", owned ? 1 : 0,
                    windowShown ? 1 : 0);
        std::fflush(stdout);
        box->button(QMessageBox::Ok)->click();
    });
    poll.start(10);
    // As the program's main() does: the status that start-up returns ends the process.
    const int status = theApp.InitInstance();
    if (status == 0) {
        std::printf("InitInstance returned\n");
    }
    return status;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc >= 2 && std::strcmp(argv[1], "--no-hex-child") == 0) {
        return RunNoHexChild(argc, argv);
    }
    QApplication application(argc, argv);
    return RunSuites(argc, argv);
}
