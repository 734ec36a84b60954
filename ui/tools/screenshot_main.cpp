// z417-screenshots: shows the main window, the Setup dialog and the About box on the current X
// display and saves each as a PNG, as a user sees them with the example programs listed. With a
// port (the simulated board's, running what it receives), the main window is taken after one
// download of hello to it with the monitor on, so that its log shows the entry and its monitor
// pane the program's greeting.
//   z417-screenshots EXAMPLES_DIR OUTPUT_DIR [PORT]

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <cstdlib>

#include "serial/port_catalog.h"
#include "settings/monitor_pane_settings.h"
#include "ui/about_dlg.h"
#include "ui/loader_dlg.h"
#include "ui/monitor_pane.h"
#include "ui/monitor_view.h"
#include "ui/setup_dlg.h"

namespace {

void Settle(int milliseconds) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

bool Save(QWidget* window, const QString& path) {
    const QPixmap shot = window->screen()->grabWindow(window->winId());
    if (shot.isNull() || !shot.save(path)) {
        std::fprintf(stderr, "cannot save %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s (%dx%d)\n", qPrintable(path), shot.width(), shot.height());
    return true;
}

// Grabs the modal dialog that the next command opens, then closes it.
void GrabNextDialog(const QString& path, bool& ok) {
    QTimer::singleShot(500, [path, &ok] {
        QWidget* dialog = QApplication::activeModalWidget();
        ok = dialog != nullptr && Save(dialog, path);
        if (dialog != nullptr) {
            dialog->close();
        }
    });
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: z417-screenshots EXAMPLES_DIR OUTPUT_DIR [PORT]\n");
        return 2;
    }
    const QDir examples(QString::fromLocal8Bit(argv[1]));
    const QDir output(QString::fromLocal8Bit(argv[2]));
    QTemporaryDir work;
    for (const QString& name : examples.entryList({"*.hex", "*.txt"}, QDir::Files)) {
        QFile::copy(examples.filePath(name), QDir(work.path()).filePath(name));
    }
    QDir::setCurrent(work.path());
    QCoreApplication::setApplicationName(QStringLiteral("z417-loader"));

    // The window as a first start shows it: the default link settings, no profile read.
    CLoaderDlg dlg;
    g_pMainDlg = &dlg;
    dlg.SetLinkSettings({9600, "COM1", 2});
    dlg.OnInitDialog();
    const QList<QListWidgetItem*> hello = dlg.FileList()->findItems("hello", Qt::MatchExactly);
    if (!hello.isEmpty()) {
        dlg.FileList()->setCurrentItem(hello.front());
    }
    // Z417_SCREENSHOT_SMALLEST=1: the window at its smallest size, as a small screen shows it.
    if (qEnvironmentVariableIsSet("Z417_SCREENSHOT_SMALLEST")) {
        dlg.resize(dlg.minimumSize());
    }
    dlg.show();
    Settle(800);
    if (argc == 4 && !hello.isEmpty()) {
        CLinkSettings settings = dlg.LinkSettings();
        settings.portName = argv[3];
        dlg.SetLinkSettings(settings);
        CMonitorPaneSettings watch;
        watch.monitor = true;
        dlg.MonitorPane()->SetSettings(watch);
        bool ended = false;
        QObject::connect(&dlg, &CLoaderDlg::DownloadEnded, [&ended] { ended = true; });
        dlg.OnDownload();
        QElapsedTimer clock;
        clock.start();
        while (!ended && clock.elapsed() < 30000) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        if (!ended) {
            std::fprintf(stderr, "the download to %s did not end\n", argv[3]);
            return 1;
        }
        // The program greets once it runs.
        clock.restart();
        while (!dlg.MonitorPane()->View()->toPlainText().contains(QStringLiteral("Hello")) &&
               clock.elapsed() < 20000) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        Settle(300);
    }
    bool ok = Save(&dlg, output.filePath("main_window.png"));
    dlg.LeaveMonitor();

    // Setup as it opens on those settings, with this machine's ports in its list.
    bool setupOk = false;
    GrabNextDialog(output.filePath("setup_dialog.png"), setupOk);
    std::vector<SerialPortInfo> ports;
    CPortCatalog::List(ports);
    CSetupDlg setup(
        ports,
        {dlg.LinkSettings().baudRate, dlg.LinkSettings().portName, dlg.LinkSettings().destination},
        &dlg);
    setup.exec();
    bool aboutOk = false;
    GrabNextDialog(output.filePath("about_box.png"), aboutOk);
    CAboutDlg about;
    about.exec();

    g_pMainDlg = nullptr;
    return ok && setupOk && aboutOk ? 0 : 1;
}
