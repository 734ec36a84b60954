#include <csignal>
#include <cstdio>

#include "cli/command_line.h"
#include "cli/load_command.h"

int main(int argc, char** argv) {
    // A reader of standard output that goes away early must not end a download half-way.
    std::signal(SIGPIPE, SIG_IGN);
    CCommandLine commandLine;
    if (!commandLine.Parse(argc, argv, stdout, stderr)) {
        return commandLine.ExitCode();
    }
    return CLoadCommand(commandLine.Options(), stdout, stderr).Run();
}
