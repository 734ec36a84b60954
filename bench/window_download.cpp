// Drives the desktop program for the benchmark the way a user does: start-up reads the profile,
// the main window opens on the working directory, File/open picks the file (the file dialog
// answers at once), the download runs with its progress bar, and File/exit ends the program.
// A message box means the download failed: it is printed and the driver ends with status 1.
//   z417-bench-window FILE
//
// With --keys N, the window downloads FILE 2N times in one run, alternately started by a mouse
// click on Download and by its Alt letter, each timed from the input event to the download's
// end, and prints both medians and the keyboard's ratio to the click: the least a Download can
// cost is the click's path, and the keyboard should take no longer.
//   z417-bench-window --keys N FILE
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "ui/loader_app.h"
#include "ui/loader_dlg.h"

namespace {

void FailOnBox() {
    g_pMainDlg->SetPromptPresenter(
        [](QWidget*, const WindowPrompt& prompt, const PromptReply&) -> QWidget* {
            std::fprintf(stderr, "%s: %s\n", prompt.caption.c_str(), prompt.text.c_str());
            std::exit(1);
        });
}

// One download started by input, timed from the event to the window's end of it, in ms.
double TimedDownload(CLoaderDlg& dlg, bool keyboard) {
    QEventLoop loop;
    const QMetaObject::Connection ended =
        QObject::connect(&dlg, &CLoaderDlg::DownloadEnded, &loop, &QEventLoop::quit);
    QElapsedTimer timer;
    timer.start();
    if (keyboard) {
        QTest::keyClick(dlg.FileList(), Qt::Key_D, Qt::AltModifier);
    } else {
        QTest::mouseClick(dlg.DownloadButton(), Qt::LeftButton);
    }
    loop.exec();  // the end comes through the window's loop, whichever way it started
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    QObject::disconnect(ended);
    return ms;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Alternates the two inputs so that the machine's drift falls on both alike.
void CompareKeysWithClicks(int rounds) {
    CLoaderDlg& dlg = *g_pMainDlg;
    FailOnBox();
    std::vector<double> clicks;
    std::vector<double> keys;
    for (int round = 0; round < rounds; ++round) {
        clicks.push_back(TimedDownload(dlg, false));
        keys.push_back(TimedDownload(dlg, true));
    }
    const double click = Median(clicks);
    const double key = Median(keys);
    std::printf("| start | median ms of %d | ratio to the click |\n|---|---|---|\n", rounds);
    std::printf("| mouse click on Download | %.1f | 1.000 |\n", click);
    std::printf("| Alt+D | %.1f | %.3f |\n", key, key / click);
    std::fflush(stdout);
    theApp.OnFileExit();
}

}  // namespace

int main(int argc, char* argv[]) {
    // The desktop program takes its name, and so its profile, from its executable's title.
    char name[] = "z417-loader";
    argv[0] = name;
    QApplication application(argc, argv);
    const bool keys = argc == 4 && std::string(argv[1]) == "--keys";
    if (argc != 2 && !keys) {
        std::fprintf(stderr, "usage: z417-bench-window [--keys N] FILE\n");
        return 2;
    }
    const std::string file = argv[argc - 1];
    if (keys) {
        const int rounds = std::max(1, std::atoi(argv[2]));
        QTimer::singleShot(0, [file, rounds] {
            g_pMainDlg->ArmFile(file);
            CompareKeysWithClicks(rounds);
        });
        return theApp.InitInstance();
    }
    theApp.SetFileChooser([file](QWidget*) { return std::optional<std::string>(file); });
    // Once the window runs: the open command, then the exit command, which ends the window once
    // the download has ended.
    QTimer::singleShot(0, [] {
        FailOnBox();
        theApp.OnFileOpen();
        theApp.OnFileExit();
    });
    return theApp.InitInstance();
}
