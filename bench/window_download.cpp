// Drives the desktop program for the benchmark the way a user does: start-up reads the profile,
// the main window opens on the working directory, File/open picks the file (the file dialog
// answers at once), the download runs with its progress bar, and File/exit ends the program.
//   z417-bench-window FILE
#include <QApplication>
#include <QTimer>
#include <optional>
#include <string>

#include "app/loader_app.h"
#include "ui/resource.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    if (argc != 2) {
        return 2;
    }
    const std::string file = argv[1];
    theApp.SetFileChooser([file](QWidget*) { return std::optional<std::string>(file); });
    // Once the window runs: the open command, then the exit command.
    QTimer::singleShot(0, [] {
        theApp.OnCmdMsg(ID_FILE_OPEN);
        theApp.OnCmdMsg(ID_FILE_EXIT);
    });
    theApp.InitInstance();
    return 0;
}
