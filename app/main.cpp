#include <QApplication>

#include "app/loader_app.h"

// The desktop program: everything happens inside the application object's start-up, which
// returns when the main window has closed, with the process's exit status.
int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    return theApp.InitInstance();
}
