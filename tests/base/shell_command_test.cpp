// The reset command's runner: how each ending is told, the time limit and a stop ending the
// command's whole group, and what the command gets from us (no input, no signal mask, its output
// on our standard error).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "base/shell_command.h"
#include "support/child_process.h"

namespace {

using namespace std::chrono_literals;
using Kind = ShellCommandEnd::Kind;

TEST(ShellCommand, EndingsAreToldAsTheyCame) {
    struct Case {
        const char* command;
        Kind kind;
        int value;
        const char* description;
    };
    const Case cases[] = {
        {"true", Kind::kExited, 0, "exited with status 0"},
        {"exit 3", Kind::kExited, 3, "exited with status 3"},
        {"no-such-command-z417", Kind::kExited, 127,
         "exited with status 127 (the shell found no such command)"},
        {"kill -KILL $$", Kind::kSignalled, SIGKILL, "was ended by signal 9"},
        // The text goes to the shell as it is: quotes, semicolons and variables are the shell's.
        {"x='a b'; test \"$x\" = 'a b' && exit 4", Kind::kExited, 4, "exited with status 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const ShellCommandEnd end = CShellCommand::Run(c.command, 10s);
        EXPECT_EQ(end.kind, c.kind);
        EXPECT_EQ(end.value, c.value);
        EXPECT_EQ(end.Succeeded(), c.kind == Kind::kExited && c.value == 0);
        EXPECT_EQ(CShellCommand::Describe(end, 10s), c.description);
    }
}

TEST(ShellCommand, TheTimeLimitAndAStopEndTheCommand) {
    const ShellCommandEnd late = CShellCommand::Run("sleep 30", 200ms);
    EXPECT_EQ(late.kind, Kind::kTimedOut);
    EXPECT_EQ(CShellCommand::Describe(late, 200ms), "did not end within 0.2 s");
    // A shell that ignores SIGTERM still ends, by SIGKILL after the grace.
    const ShellCommandEnd stubborn = CShellCommand::Run("trap '' TERM; sleep 30", 200ms);
    EXPECT_EQ(stubborn.kind, Kind::kTimedOut);

    std::stop_source stop;
    stop.request_stop();
    const ShellCommandEnd stopped = CShellCommand::Run("sleep 30", 30s, stop.get_token());
    EXPECT_EQ(stopped.kind, Kind::kStopped);
    EXPECT_FALSE(stopped.Succeeded());
}

TEST(ShellCommand, TheGroupEndsWithIt) {
    // A child the shell leaves running in the background is ended with the shell at the limit.
    char path[] = "/tmp/z417-shell-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    const std::string command = std::string("sleep 30 & echo $! > ") + path + "; wait";
    EXPECT_EQ(CShellCommand::Run(command, 300ms).kind, Kind::kTimedOut);
    std::ifstream file(path);
    pid_t pid = 0;
    file >> pid;
    std::remove(path);
    ASSERT_GT(pid, 0);
    // SIGKILL went to the group: the sleep is gone, or a zombie for init to reap, once the
    // signal has been acted on (looked at for at most five seconds, so a survivor fails fast).
    const auto ended = [pid] {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) {
            return true;
        }
        const std::size_t close = line.rfind(')');
        return close != std::string::npos && close + 2 < line.size() &&
               (line[close + 2] == 'Z' || line[close + 2] == 'X');
    };
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!ended() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(ended()) << "the background sleep " << pid << " outlived the command";
    if (!ended()) {
        kill(pid, SIGKILL);
    }
}

TEST(ShellCommand, TheCommandReadsNothingAndWritesToStandardError) {
    // In a child of its own, with standard output and error on two files.
    char outPath[] = "/tmp/z417-out-XXXXXX";
    char errPath[] = "/tmp/z417-err-XXXXXX";
    const int outFd = mkstemp(outPath);
    const int errFd = mkstemp(errPath);
    ASSERT_GE(outFd, 0);
    ASSERT_GE(errFd, 0);
    const int status = childprocess::RunFunction([&] {
        dup2(outFd, STDOUT_FILENO);
        dup2(errFd, STDERR_FILENO);
        // The command's standard input is the null device, not ours.
        const ShellCommandEnd end = CShellCommand::Run(
            "echo said; if read line; then exit 5; fi; test /proc/self/fd/0 -ef /dev/null", 10s);
        return end.Succeeded() ? 0 : 10 + end.value;
    });
    EXPECT_EQ(status, 0);
    const auto read = [](const char* path) {
        std::ifstream file(path);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    };
    EXPECT_EQ(read(outPath), "");
    EXPECT_EQ(read(errPath), "said\n");
    close(outFd);
    close(errFd);
    std::remove(outPath);
    std::remove(errPath);
}

TEST(ShellCommand, SignalsBlockedHereAreNotBlockedInTheCommand) {
    const int status = childprocess::RunFunction(
        [] {
            sigset_t blocked;
            sigemptyset(&blocked);
            sigaddset(&blocked, SIGTERM);
            sigprocmask(SIG_BLOCK, &blocked, nullptr);
            const ShellCommandEnd end = CShellCommand::Run("kill -TERM $$; sleep 5", 3s);
            return end.kind == Kind::kSignalled && end.value == SIGTERM ? 0 : 1;
        },
        10s);
    EXPECT_EQ(status, 0);
}

}  // namespace
