#pragma once

#include <string>

#include "download/port_problem.h"

// What a Windows error code says about a serial port, for the core and for the user: the errno
// that stands for it (the core tells a device that has gone from one that did not answer by
// errno alone), the problem it is, and Windows' own text for it, which every problem carries.
// Codes are Windows' DWORD error codes.
class CWin32PortErrors {
public:
    // Where the error came from: opening the device, or setting up or using it. "Access denied"
    // means that another program holds the port when opening it, and that the device has gone
    // (an unplugged USB adapter) while it is in use.
    enum class Step { kOpen, kUse };

    static int ErrnoFor(unsigned long code, Step step);
    // Windows' text for code in one line, without its final full stop; "Windows error N" when
    // Windows has none.
    static std::string SystemText(unsigned long code);
    // The port could not be opened.
    static PortProblem OpenProblem(const std::string& portName, const std::string& devicePath,
                                   unsigned long code);
    // Setting up or using the open port failed; baudRate is the rate it was set to.
    static PortProblem UseProblem(const std::string& portName, const std::string& devicePath,
                                  unsigned long code, long baudRate);
};
