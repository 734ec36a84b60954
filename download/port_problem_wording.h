#pragma once

#include <string>

#include "download/port_problem.h"

// How a front end tells the user about a problem of the serial port: the command line speaks of
// its options, the window of its Setup dialog. The outcome table asks it for the reason line
// behind a failure of the port, and keeps the boxes' texts to itself.
class IPortProblemWording {
public:
    virtual ~IPortProblemWording() = default;
    // One line: what is wrong and what to do about it.
    virtual std::string Reason(const PortProblem& problem) const = 0;
};
