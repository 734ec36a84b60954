#include "base/shell_command.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

extern char** environ;

namespace {

// How often the wait looks at the command; short against any sensible reset, long enough to
// cost nothing.
constexpr std::chrono::milliseconds kPollInterval{5};
// After SIGTERM, how long the group has to end before SIGKILL.
constexpr std::chrono::milliseconds kTermGrace{500};

// Reaps pid if it has ended; true then, with status filled in.
bool Ended(pid_t pid, int& status) {
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            return true;
        }
        if (done < 0 && errno == EINTR) {
            continue;
        }
        return done < 0;  // ECHILD: nothing left to wait for
    }
}

// Ends the command's whole group: SIGTERM first, SIGKILL if it is still there after the grace.
void EndGroup(pid_t pid) {
    kill(-pid, SIGTERM);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + kTermGrace;
    while (std::chrono::steady_clock::now() < deadline) {
        if (Ended(pid, status)) {
            kill(-pid, SIGKILL);  // what the shell left behind
            return;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    kill(-pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

ShellCommandEnd CShellCommand::Run(const std::string& command, std::chrono::milliseconds timeout,
                                   std::stop_token stop) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The signals this program watches through a descriptor are blocked in it; the command gets
    // them as any program does. A SIGPIPE this program ignores is the command's default again.
    sigset_t none;
    sigemptyset(&none);
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &pipe);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
    pid_t pid = -1;
    const int error = posix_spawn(&pid, "/bin/sh", &actions, &attributes,
                                  const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        return {ShellCommandEnd::Kind::kCannotStart, error};
    }

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (!Ended(pid, status)) {
        if (stop.stop_requested()) {
            EndGroup(pid);
            return {ShellCommandEnd::Kind::kStopped, 0};
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            EndGroup(pid);
            return {ShellCommandEnd::Kind::kTimedOut, 0};
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    if (WIFSIGNALED(status)) {
        return {ShellCommandEnd::Kind::kSignalled, WTERMSIG(status)};
    }
    return {ShellCommandEnd::Kind::kExited, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

std::string CShellCommand::ErrorText(int error) {
    return std::strerror(error);
}
