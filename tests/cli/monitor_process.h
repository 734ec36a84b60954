#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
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
// runs, and the child's id for signals. Bounded: killed after 20 seconds. Or run as a shell runs
// a job on a terminal, for the signals that stop and continue it.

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

extern char** environ;

// Runs z417-load as a shell runs a job in a terminal window. A process standing for the shell
// starts a session whose controlling terminal is terminal and starts z417-load in a process
// group of its own, in the terminal's foreground, with standard input from the terminal and
// standard output and error in files. Its group has a parent in the session, so a stop signal
// stops it as under a shell (an orphaned group would not stop). Every signal starts at its
// default, but those in ignored, which start ignored (as nohup leaves SIGHUP); no core is
// written. control runs with z417-load's process id while it runs; killed after 20 seconds.
inline MonitorRun RunMonitorAsJob(std::vector<std::string> args, const std::string& terminal,
                                  const std::vector<int>& ignored,
                                  const std::function<void(pid_t)>& control) {
    TempDir dir;
    const std::string outPath = dir.Path() + "/out";
    const std::string errPath = dir.Path() + "/err";
    args.insert(args.begin(), Z417_LOAD_PATH);
    std::vector<char*> argv;
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    // Made before the fork: between fork and exec only system calls are safe.
    std::vector<std::string> environment = {"XDG_CONFIG_HOME=" + dir.Path(),
                                            "Z417_PORT=", "Z417_BAUD=", "Z417_DESTINATION="};
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string text = *variable;
        if (text.rfind("XDG_CONFIG_HOME=", 0) != 0 && text.rfind("Z417_", 0) != 0) {
            environment.push_back(text);
        }
    }
    std::vector<char*> envp;
    for (auto& variable : environment) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);
    int go[2];
    int told[2];
    if (::pipe2(go, O_CLOEXEC) != 0 || ::pipe2(told, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipes";
        return {};
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t shell = ::fork();
    if (shell == 0) {
        ::setsid();
        const int tty = ::open(terminal.c_str(), O_RDWR);  // the session's controlling terminal
        const pid_t job = ::fork();
        if (job == 0) {
            ::setpgid(0, 0);
            char byte = 0;
            [[maybe_unused]] const ssize_t got = ::read(go[0], &byte, 1);
            const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(tty, STDIN_FILENO);
            ::dup2(out, STDOUT_FILENO);
            ::dup2(err, STDERR_FILENO);
            for (int signal = 1; signal < NSIG; ++signal) {
                ::signal(signal, SIG_DFL);
            }
            for (const int signal : ignored) {
                ::signal(signal, SIG_IGN);
            }
            sigset_t none;
            ::sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            const rlimit noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            ::execve(Z417_LOAD_PATH, argv.data(), envp.data());
            ::_exit(127);
        }
        ::setpgid(job, job);
        ::tcsetpgrp(tty, job);
        [[maybe_unused]] const ssize_t went = ::write(go[1], "g", 1);
        [[maybe_unused]] const ssize_t sent = ::write(told[1], &job, sizeof job);
        int status = 0;
        ::waitpid(job, &status, 0);
        ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
    ::close(go[0]);
    ::close(go[1]);
    ::close(told[1]);
    pid_t job = -1;
    pollfd told0{told[0], POLLIN, 0};
    if (::poll(&told0, 1, 5000) != 1 || ::read(told[0], &job, sizeof job) != sizeof job) {
        job = -1;
        ADD_FAILURE() << "the job did not start";
    }
    ::close(told[0]);
    if (job > 0 && control) {
        control(job);
    }
    MonitorRun run;
    int status = 0;
    const auto limit = start + std::chrono::seconds(20);
    while (::waitpid(shell, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > limit) {
            if (job > 0) {
                ::kill(job, SIGKILL);
            }
            ::waitpid(shell, &status, 0);
            ADD_FAILURE() << "z417-load did not end within 20 s";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    run.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.status = code >= 0 && code < 128 ? code : -1;
    run.signal = code > 128 ? code - 128 : 0;
    run.out = ReadFile(outPath);
    run.err = ReadFile(errPath);
    return run;
}
