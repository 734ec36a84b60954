#pragma once

#include <chrono>
#include <stop_token>
#include <string>

// How a command run through the system's shell ended.
struct ShellCommandEnd {
    enum class Kind {
        kExited,       // value: its exit status
        kSignalled,    // value: the signal that ended it
        kCannotStart,  // value: the system's error (errno, or a Windows error code)
        kTimedOut,     // ended by us at the time limit
        kStopped,      // ended by us on a stop request
    };
    Kind kind = Kind::kExited;
    int value = 0;

    bool Succeeded() const { return kind == Kind::kExited && value == 0; }
};

// Runs one command line of the user's own through the system's shell (/bin/sh -c on POSIX, the
// command interpreter on Windows), as make runs a recipe: the text is the user's and goes to the
// shell as it is, nothing from elsewhere is put into it. The command reads nothing (its standard
// input is the null device) and its standard output goes to standard error, since standard
// output belongs to what the program itself prints there; no descriptor of ours reaches it (the
// serial port least of all). It runs in a process group of its own, so that at the time limit or
// on a stop request the whole group ends, whatever the shell started.
class CShellCommand {
public:
    static ShellCommandEnd Run(const std::string& command, std::chrono::milliseconds timeout,
                               std::stop_token stop = {});

    // "exited with status 3", "was ended by signal 9 (Killed)", "could not be started: ...",
    // "did not end within 5 s", "was stopped on request".
    static std::string Describe(const ShellCommandEnd& end, std::chrono::milliseconds timeout);

private:
    // The system's text for an error that kept the command from starting.
    static std::string ErrorText(int error);
};
