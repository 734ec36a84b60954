#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "cli_process.h"

// z417-load run for its monitor: standard input as the test sets it up (a pipe, /dev/null, a
// terminal of the test's), standard output and error in files that the test may read while it
// runs, and the child's id for signals. Bounded: killed after 20 seconds.

struct MonitorRun {
    int status = -1;  // exit status, -1 when ended by a signal or killed at the limit
    int signal = 0;   // the signal that ended it
    std::string out;
    std::string err;
    std::chrono::milliseconds elapsed{0};
};

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs z417-load with args; standard input comes from stdinSetup (run in the child), standard
// output and error go to files. Killed after 20 seconds. started receives the child's id and
// the path of its standard output.
inline MonitorRun RunMonitor(std::vector<std::string> args, const std::function<void()>& stdinSetup,
                             const std::function<void(pid_t, const std::string&)>& started = {}) {
    TempDir dir;
    const std::string outPath = dir.Path() + "/out";
    const std::string errPath = dir.Path() + "/err";
    args.insert(args.begin(), Z417_LOAD_PATH);
    std::vector<char*> argv;
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        ::setenv("XDG_CONFIG_HOME", dir.Path().c_str(), 1);
        stdinSetup();
        ::execv(Z417_LOAD_PATH, argv.data());
        ::_exit(127);
    }
    if (started) {
        started(pid, outPath);
    }
    MonitorRun run;
    int status = 0;
    const auto limit = start + std::chrono::seconds(20);
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > limit) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ADD_FAILURE() << "z417-load did not end within 20 s";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    run.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    run.out = ReadFile(outPath);
    run.err = ReadFile(errPath);
    return run;
}

inline void StdinFromNull() {
    const int fd = ::open("/dev/null", O_RDONLY);
    ::dup2(fd, STDIN_FILENO);
}
