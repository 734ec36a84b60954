#include "base/shell_command.h"

std::string CShellCommand::Describe(const ShellCommandEnd& end, std::chrono::milliseconds timeout) {
    switch (end.kind) {
        case ShellCommandEnd::Kind::kExited:
            if (end.value == 127) {
                return "exited with status 127 (the shell found no such command)";
            }
            return "exited with status " + std::to_string(end.value);
        case ShellCommandEnd::Kind::kSignalled:
            return "was ended by signal " + std::to_string(end.value);
        case ShellCommandEnd::Kind::kCannotStart:
            return "could not be started: " + ErrorText(end.value);
        case ShellCommandEnd::Kind::kTimedOut:
            break;
        case ShellCommandEnd::Kind::kStopped:
            return "was stopped on request";
    }
    const auto ms = timeout.count();
    return "did not end within " +
           (ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms");
}
