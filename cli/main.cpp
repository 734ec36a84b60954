#include <cstdio>

#include "cli/command_line.h"
#include "cli/load_command.h"

int main(int argc, char** argv) {
    CCommandLine commandLine;
    if (!commandLine.Parse(argc, argv, stdout, stderr)) {
        return commandLine.ExitCode();
    }
    return CLoadCommand(commandLine.Options(), stdout, stderr).Run();
}
