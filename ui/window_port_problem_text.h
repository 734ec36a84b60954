#pragma once

#include <string>

#include "download/port_problem_wording.h"

// The port's problems as the window tells them, in the details of its boxes: what is wrong and
// what to do, in terms of the window (its Setup dialog, where the port and the baud rate are
// chosen) and of the desktop, never of the command line's options.
class CWindowPortProblemText : public IPortProblemWording {
public:
    std::string Reason(const PortProblem& problem) const override;
};
