#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/standard_streams.h"
#include "base/utf8_console.h"
#include "cli/command_line.h"
#include "cli/load_command.h"
#include "cli/program_arguments.h"

namespace {

// What was written to standard output must have arrived: a full disk or a closed pipe makes
// the run a failure, told on standard error.
int FinishOutput(int status) {
    errno = 0;
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) {
        return status;
    }
    const int error = errno;
    std::fprintf(stderr, "z417-load: error writing to standard output%s%s\n",
                 error != 0 ? ": " : "", error != 0 ? std::strerror(error) : "");
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    // A closed standard stream would otherwise be taken by the port, and the reader's lines or
    // the trace would go onto the line.
    if (!CStandardStreams::EnsureOpen()) {
        return 1;
    }
    CStandardStreams::KeepRunningWhenReaderGoes();
    const CUtf8Console console;
    const CProgramArguments arguments(argc, argv);
    CCommandLine commandLine;
    if (!commandLine.Parse(arguments.Count(), arguments.Values(), stdout, stderr)) {
        return FinishOutput(commandLine.ExitCode());
    }
    return FinishOutput(CLoadCommand(commandLine.Options(), stdout, stderr).Run());
}
