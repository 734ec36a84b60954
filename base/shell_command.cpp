#include "base/shell_command.h"

#include <cstdio>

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
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%g", static_cast<double>(timeout.count()) / 1000.0);
    return std::string("did not end within ") + seconds + " s";
}
