#include <QApplication>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/signal_watch.h"
#include "base/standard_streams.h"
#include "ui/loader_app.h"
#include "ui/signal_notifier.h"
#include "ui/start_request.h"

namespace {

constexpr const char* kHelp =
    "Shows the Intel HEX files of FOLDER (else the working directory) in a window and\n"
    "downloads the chosen one into a Z417 board through its serial bootstrap loader.\n"
    "\n"
    "  --from-desktop  started by the desktop entry: without FOLDER or FILE, list the\n"
    "                  folder of the last run; ask for another folder when it holds\n"
    "                  no HEX file\n"
    "  -h,--help       show this help and end\n"
    "  --version       show the version and end\n"
    "  FOLDER          list the HEX files of that folder\n"
    "  FILE            list the file's folder, with the file selected and armed\n"
    "\n"
    "The toolkit's own options (-platform NAME, -style NAME, ...) apply as to any Qt\n"
    "program. The settings are those of Setup, in the profile z417-loader.INI.\n"
    "Exit status: 0 the window was closed, 1 no HEX file to list, 2 usage error. A signal\n"
    "that ends a program (SIGTERM, SIGHUP, SIGINT, ...) stops a download at its next block,\n"
    "puts the port back as it was found and then ends the program by that signal.\n";

// --help and --version are answered before the toolkit starts: they need no display, and
// scripts and packaging tools ask them where there is none. Everything else is the window's.
std::optional<int> AnswerWithoutWindow(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (std::strcmp(argument, "--") == 0) {
            break;
        }
        if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
            std::printf("%s\n\n%s", CStartRequest::Usage(), kHelp);
            return 0;
        }
        if (std::strcmp(argument, "--version") == 0) {
            std::printf("z417-loader %s\n", Z417_VERSION);
            return 0;
        }
    }
    return std::nullopt;
}

// What was written to standard output must have arrived: a full disk or a closed pipe makes
// the answer a failure.
int Finished(int status) {
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        std::fprintf(stderr, "z417-loader: error writing to standard output\n");
        return 1;
    }
    return status;
}

}  // namespace

// The desktop program: everything happens inside the application object's start-up, which
// returns when the main window has closed, with the process's exit status.
int main(int argc, char* argv[]) {
    // Before the toolkit opens its display connection and files: a closed standard stream
    // must not be taken by anything the program opens, least of all the serial port.
    if (!CStandardStreams::EnsureOpen()) {
        return 1;
    }
    if (const std::optional<int> status = AnswerWithoutWindow(argc, argv)) {
        return Finished(*status);
    }
    // A signal that would end the program ends the window first, on its own loop, so that the
    // port is closed and its settings, modem lines and lock put back; the process then ends as
    // that signal ends it. The signals are blocked before the toolkit starts any thread of its
    // own, which keeps them blocked, so that no thread of the program is killed by one.
    CSignalWatch endingSignals(CSignalWatch::EndingSignals());
    QApplication application(argc, argv);
    CSignalNotifier notifier(endingSignals);
    QObject::connect(&notifier, &CSignalNotifier::Arrived, &notifier,
                     [] { theApp.EndOnRequest(); });
    // The toolkit has taken its own options out of argv.
    std::vector<std::string> arguments(argv + 1, argv + argc);
    const int status = theApp.InitInstance(arguments);
    // The window and its port are gone. A signal that came meanwhile, or while no loop ran to
    // see it, ends the process now.
    const int signal = notifier.Signal() != 0 ? notifier.Signal() : endingSignals.TakeAll();
    if (signal != 0) {
        std::fflush(stdout);
        CSignalWatch::Reraise(signal);
    }
    return status;
}
