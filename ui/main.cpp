#include <QApplication>
#include <string>
#include <vector>

#include "base/standard_streams.h"
#include "ui/loader_app.h"

// The desktop program: everything happens inside the application object's start-up, which
// returns when the main window has closed, with the process's exit status.
int main(int argc, char* argv[]) {
    // Before the toolkit opens its display connection and files: a closed standard stream
    // must not be taken by anything the program opens, least of all the serial port.
    if (!CStandardStreams::EnsureOpen()) {
        return 1;
    }
    QApplication application(argc, argv);
    // The toolkit has taken its own options out of argv.
    std::vector<std::string> arguments(argv + 1, argv + argc);
    return theApp.InitInstance(arguments);
}
