#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

namespace childprocess {

namespace {

using Clock = std::chrono::steady_clock;

std::vector<char*> ArgVector(std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    return argv;
}

void ToDevNull(int target) {
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
        ::dup2(null, target);
        ::close(null);
    }
}

// In the child: the streams, the environment, the caller's setup, then the program.
[[noreturn]] void Exec(std::vector<std::string>& args, const Options& options, int out, int err) {
    if (options.discardOutput) {
        ToDevNull(STDOUT_FILENO);
    } else if (out >= 0) {
        ::dup2(out, STDOUT_FILENO);
    }
    if (options.discardErrors) {
        ToDevNull(STDERR_FILENO);
    } else if (err >= 0) {
        ::dup2(err, STDERR_FILENO);
    }
    for (const auto& [name, value] : options.environment) {
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    if (options.childSetup) {
        options.childSetup();
    }
    std::vector<char*> argv = ArgVector(args);
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

}  // namespace

Result Run(std::vector<std::string> argv, const Options& options, std::chrono::milliseconds limit) {
    Result result;
    int outPipe[2];
    int errPipe[2];
    if (argv.empty() || ::pipe2(outPipe, O_CLOEXEC) != 0) {
        return result;
    }
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        return result;
    }
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        Exec(argv, options, outPipe[1], errPipe[1]);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);

    const auto deadline = start + limit;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    while (open > 0 && pid > 0) {
        if (Clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            result.timedOut = true;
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
    if (pid > 0) {
        ::waitpid(pid, &status, 0);
    }
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    result.exited = pid > 0 && !result.timedOut && WIFEXITED(status);
    result.status = result.exited ? WEXITSTATUS(status) : -1;
    result.signal = pid > 0 && WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return result;
}

Running::Running(std::vector<std::string> argv, const Options& options) {
    int pipeFds[2];
    if (argv.empty() || ::pipe2(pipeFds, O_CLOEXEC) != 0) {
        return;
    }
    Options quiet = options;
    quiet.discardErrors = true;  // a child's notes would only clutter the test's output
    m_pid = ::fork();
    if (m_pid == 0) {
        Exec(argv, quiet, pipeFds[1], -1);
    }
    ::close(pipeFds[1]);
    m_stdout = pipeFds[0];
}

Running::~Running() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        // A child that ignores SIGTERM is not waited for forever.
        if (WaitForExit(5000) < 0 && m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    if (m_stdout >= 0) {
        ::close(m_stdout);
    }
}

std::string Running::ReadLine(int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto newline = m_pending.find('\n');
        if (newline != std::string::npos) {
            std::string line = m_pending.substr(0, newline);
            m_pending.erase(0, newline + 1);
            return line;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 || m_stdout < 0) {
            return {};
        }
        pollfd p{m_stdout, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            continue;
        }
        char buffer[512];
        const ssize_t got = ::read(m_stdout, buffer, sizeof buffer);
        if (got <= 0) {
            return {};
        }
        m_pending.append(buffer, static_cast<std::size_t>(got));
    }
}

int Running::WaitForExit(int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (m_pid > 0) {
        int status = 0;
        const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            m_pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (Clock::now() >= deadline) {
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
}

int RunFunction(const std::function<int()>& body, std::chrono::milliseconds limit) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::_exit(body());
    }
    if (pid < 0) {
        return -1;
    }
    const auto deadline = Clock::now() + limit;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Holder::Holder(const std::function<std::string()>& setup) {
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

Holder::~Holder() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
}

}  // namespace childprocess
