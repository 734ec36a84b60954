#pragma once

#include <string>
#include <vector>

#include "support/child_process.h"

// Runs z417-sim as a child process for a test: starts it with the given options, reads the
// device path from its first line, and stops it (SIGTERM, then waits) when destroyed.
//
// A board that runs what it receives: SimProcess(Z417_SIM_PATH, {"--run", "--idle-timeout",
// "0"}); its program's output and input are on Device(), its P1 lines come from ReadLine().
class SimProcess {
public:
    SimProcess(const std::string& executable, const std::vector<std::string>& options,
               const childprocess::Options& process = {});

    // The pseudo-terminal to give the loader; empty when the simulator did not start.
    const std::string& Device() const { return m_device; }
    pid_t Pid() const { return m_child.Pid(); }

    // The next line of standard output, waiting at most timeoutMs; empty on time-out or end.
    std::string ReadLine(int timeoutMs) { return m_child.ReadLine(timeoutMs); }

    // Waits at most timeoutMs for the process to end by itself; returns its exit status, or -1
    // when it is still running (it is then stopped by the destructor).
    int WaitForExit(int timeoutMs) { return m_child.WaitForExit(timeoutMs); }

    // The test's end of the pipe on the board's standard output.
    int OutputPipe() const { return m_child.OutputPipe(); }

private:
    static std::vector<std::string> Arguments(const std::string& executable,
                                              const std::vector<std::string>& options);

    childprocess::Running m_child;
    std::string m_device;
};
