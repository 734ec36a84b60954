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
    Outcome outcome;
    int outPipe[2];
    int errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
        return outcome;
    }
    args.insert(args.begin(), Z417_LOAD_PATH);
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (options.unprivileged && !DropToNobody()) {
            ::_exit(kCannotDropStatus);
        }
        if (options.discardOutput) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDOUT_FILENO);
        } else {
            ::dup2(outPipe[1], STDOUT_FILENO);
        }
        ::dup2(errPipe[1], STDERR_FILENO);
        ::setenv("XDG_CONFIG_HOME", options.configHome.c_str(), 1);
        ::execv(Z417_LOAD_PATH, argv.data());
        ::_exit(127);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);

    const auto deadline = start + options.limit;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&outcome.out, &outcome.err};
    int open = 2;
    while (open > 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            outcome.timedOut = true;
            break;
        }
        if (::poll(fds, 2, 100) <= 0) {
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            char buffer[1 << 16];
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
            } else {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (pollfd& fd : fds) {
        if (fd.fd >= 0) {
            ::close(fd.fd);
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    outcome.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    outcome.exited = WIFEXITED(status);
    outcome.status = outcome.exited ? WEXITSTATUS(status) : -1;
    outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    outcome.cannotDrop =
        options.unprivileged && outcome.exited && outcome.status == kCannotDropStatus;
    return outcome;
}

}  // namespace badinput
