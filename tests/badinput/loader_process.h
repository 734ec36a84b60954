#pragma once

// Runs z417-load as a child process the way a user runs it, optionally as an unprivileged user,
// and tells how it ended: by itself with a status, by a signal, or killed at the time limit.

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "bad_input_support.h"
#include "support/child_process.h"

namespace badinput {

struct RunOptions {
    std::string configHome;      // XDG_CONFIG_HOME of the child: the profile it reads
    bool unprivileged = false;   // run as "nobody" when the test runs as root
    bool discardOutput = false;  // standard output to /dev/null
    std::chrono::seconds limit{20};
};

struct Outcome {
    bool exited = false;      // ended by itself
    int status = -1;          // its exit status
    int signal = 0;           // the signal that ended it, 0 if none
    bool timedOut = false;    // killed at the time limit
    bool cannotDrop = false;  // could not become an unprivileged user
    double seconds = 0;
    std::string out;
    std::string err;
};

inline constexpr int kCannotDropStatus = 125;

inline Outcome RunLoad(std::vector<std::string> args, const RunOptions& options) {
    args.insert(args.begin(), Z417_LOAD_PATH);
    childprocess::Options launch;
    launch.environment = {{"XDG_CONFIG_HOME", options.configHome}};
    launch.discardOutput = options.discardOutput;
    const bool unprivileged = options.unprivileged;
    launch.childSetup = [unprivileged] {
        if (unprivileged && !DropToNobody()) {
            ::_exit(kCannotDropStatus);
        }
    };
    childprocess::Result run = childprocess::Run(std::move(args), launch, options.limit);
    Outcome outcome;
    outcome.exited = run.exited;
    outcome.status = run.status;
    outcome.signal = run.signal;
    outcome.timedOut = run.timedOut;
    outcome.seconds = run.seconds;
    outcome.out = std::move(run.out);
    outcome.err = std::move(run.err);
    outcome.cannotDrop =
        options.unprivileged && outcome.exited && outcome.status == kCannotDropStatus;
    return outcome;
}

}  // namespace badinput
