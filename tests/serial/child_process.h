#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

// Another process for a test to look at: it closes what it inherited from the test, runs setup
// (which opens what the test needs and returns one line to report, such as a device path), tells
// that line to the test, and then waits to be killed, holding everything open. The test never waits
// on it for long.
class ChildProcess {
public:
    explicit ChildProcess(const std::function<std::string()>& setup) {
        int report[2];
        if (::pipe2(report, O_CLOEXEC) != 0) {
            return;
        }
        m_pid = ::fork();
        if (m_pid == 0) {
            // Only what setup opens is held: the test's own descriptors (its pseudo-terminal's
            // master among them) stay with the test.
            constexpr int kReport = 3;
            ::dup2(report[1], kReport);
            ::close_range(static_cast<unsigned>(kReport) + 1, ~0U, 0);
            const std::string line = setup() + "\n";
            if (::write(kReport, line.data(), line.size()) < 0) {
                ::_exit(1);
            }
            for (;;) {
                ::pause();
            }
        }
        ::close(report[1]);
        pollfd watched{report[0], POLLIN, 0};
        char c = 0;
        while (m_pid > 0 && ::poll(&watched, 1, 5000) > 0 && ::read(report[0], &c, 1) == 1 &&
               c != '\n') {
            m_line += c;
        }
        ::close(report[0]);
    }
    ~ChildProcess() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return m_pid; }
    // What setup reported; empty when the child did not report within five seconds.
    const std::string& Line() const { return m_line; }

private:
    pid_t m_pid = -1;
    std::string m_line;
};

// Runs body in a child process and gives its exit status, or -1 when it does not end within
// five seconds (it is then killed). For checks that need a process of their own, such as one
// with another controlling terminal.
inline int RunInChild(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::_exit(body());
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
