#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Runs z417-sim as a child process for a test: starts it with the given options, reads the
// device path from its first line, and stops it (SIGTERM, then waits) when destroyed.
class SimProcess {
public:
    SimProcess(const std::string& executable, const std::vector<std::string>& options);
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // The pseudo-terminal to give the loader; empty when the simulator did not start.
    const std::string& Device() const { return m_device; }

    // The next line of standard output, waiting at most timeoutMs; empty on time-out or end.
    std::string ReadLine(int timeoutMs);

    // Waits at most timeoutMs for the process to end by itself; returns its exit status, or -1
    // when it is still running (it is then stopped by the destructor).
    int WaitForExit(int timeoutMs);

private:
    pid_t m_pid = -1;
    int m_stdout = -1;
    std::string m_pending;
    std::string m_device;
};
