// Drives the desktop program for the benchmark the way a user does: start-up reads the profile,
// the main window opens on the working directory, File/open picks the file (the file dialog
// answers at once), the download runs with its progress bar, and File/exit ends the program.
// A message box means the download failed: it is printed and the driver ends with status 1.
//   z417-bench-window FILE
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "ui/loader_app.h"
#include "ui/loader_dlg.h"

int main(int argc, char* argv[]) {
    // The desktop program takes its name, and so its profile, from its executable's title.
    char name[] = "z417-loader";
    argv[0] = name;
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: z417-bench-window FILE\n");
        return 2;
    }
    const std::string file = argv[1];
    theApp.SetFileChooser([file](QWidget*) { return std::optional<std::string>(file); });
    // Once the window runs: the open command, then the exit command, which ends the window once
    // the download has ended.
    QTimer::singleShot(0, [] {
        g_pMainDlg->SetPromptPresenter(
            [](QWidget*, const WindowPrompt& prompt, const PromptReply&) -> QWidget* {
                std::fprintf(stderr, "%s: %s\n", prompt.caption.c_str(), prompt.text.c_str());
                std::exit(1);
            });
        theApp.OnFileOpen();
        theApp.OnFileExit();
    });
    return theApp.InitInstance();
}
