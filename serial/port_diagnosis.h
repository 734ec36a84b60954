#pragma once

#include <optional>
#include <string>
#include <vector>

#include "download/port_problem.h"
#include "serial/port_catalog.h"

// What is wrong with a serial device whose opening or use failed: the kind of problem from the
// failing call and its error (errno), and the facts that go with it, looked up at once (who holds
// the device, who may open it, which adapter is connected instead). It words nothing.
// OpenProblem, UseProblem and OwningGroup look at a POSIX system's devices, processes and
// accounts; the Windows port finds its problems from Windows' own error codes
// (CWin32PortErrors).
class CPortDiagnosis {
public:
    // A problem of kind with no facts beyond the names and the error.
    static PortProblem Problem(PortProblem::Kind kind, const std::string& portName,
                               const std::string& devicePath, int error);
    // The port could not be opened.
    static PortProblem OpenProblem(const std::string& portName, const std::string& devicePath,
                                   int error);
    // Setting up or using the open port failed; baudRate is the rate it was set to.
    static PortProblem UseProblem(const std::string& portName, const std::string& devicePath,
                                  int error, long baudRate);
    // There is no device at devicePath; onlyAdapter is the one USB serial adapter connected,
    // when there is exactly one, and is left out when it is the missing device itself.
    static PortProblem MissingPort(const std::string& portName, const std::string& devicePath,
                                   const std::optional<SerialPortInfo>& onlyAdapter);
    // The adapter as a problem names it.
    static PortProblem::Adapter AdapterOf(const SerialPortInfo& port);
    // Name of the group that owns path, its number when the system has no name for it, empty
    // when the path cannot be looked at.
    static std::string OwningGroup(const std::string& path);
};
