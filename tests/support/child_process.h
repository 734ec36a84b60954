#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// The tests' one way to start other processes: a program run to its end with both streams
// collected, a program kept running while its standard output is read line by line, and a
// function run in a forked child. Every child is killed at a time limit, so a test that waits on
// one fails in seconds instead of hanging.
namespace childprocess {

struct Options {
    // Set in the child's environment before the program starts.
    std::vector<std::pair<std::string, std::string>> environment;
    // Runs in the child right before the program starts, with the streams already in place (to
    // drop privileges, start a new session, close or redirect a stream). It may end the child
    // with _exit.
    std::function<void()> childSetup;
    bool discardOutput = false;  // standard output to /dev/null
    bool discardErrors = false;  // standard error to /dev/null
};

struct Result {
    bool exited = false;    // ended by itself
    int status = -1;        // its exit status, -1 when it did not exit normally
    int signal = 0;         // the signal that ended it, 0 if none
    bool timedOut = false;  // killed at the time limit
    double seconds = 0;
    std::string out;
    std::string err;
};

// Runs argv (argv[0] is the program's path) to its end, collecting standard output and error.
Result Run(std::vector<std::string> argv, const Options& options, std::chrono::milliseconds limit);

// A program that keeps running while the test talks to it; its standard output is read line by
// line, its standard error is dropped (a childSetup may point it elsewhere). SIGTERM, then a wait,
// when the object goes.
class Running {
public:
    explicit Running(std::vector<std::string> argv, const Options& options = {});
    ~Running();
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

    bool Started() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }
    // The next line of standard output, waiting at most timeoutMs; empty on time-out or end.
    std::string ReadLine(int timeoutMs);
    // Waits at most timeoutMs for the process to end by itself; its exit status (128 + signal
    // when a signal ended it), or -1 when it is still running.
    int WaitForExit(int timeoutMs);
    // The test's end of the pipe on the child's standard output, for a test that stops reading
    // it or fills it.
    int OutputPipe() const { return m_stdout; }

private:
    pid_t m_pid = -1;
    int m_stdout = -1;
    std::string m_pending;
};

// Runs body in a forked child and gives its exit status, or -1 when it does not end within
// limit (it is then killed). For checks that need a process of their own, such as one with
// another controlling terminal.
int RunFunction(const std::function<int()>& body,
                std::chrono::milliseconds limit = std::chrono::seconds(5));

// A forked child that closes what it inherited from the test, runs setup (which opens what the
// test needs and returns one line to report, such as a device path), tells that line to the
// test, and then waits to be killed, holding everything open.
class Holder {
public:
    explicit Holder(const std::function<std::string()>& setup);
    ~Holder();
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;

    pid_t Pid() const { return m_pid; }
    // What setup reported; empty when the child did not report within five seconds.
    const std::string& Line() const { return m_line; }

private:
    pid_t m_pid = -1;
    std::string m_line;
};

}  // namespace childprocess
