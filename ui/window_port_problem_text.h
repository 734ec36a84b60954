#pragma once

#include <string>

#include "download/port_problem_wording.h"

// The port's problems as the window tells them, in the details of its boxes: what is wrong and
// what to do, in terms of the window (its Setup dialog, where the port and the baud rate are
// chosen) and of the desktop, never of the command line's options.
class CWindowPortProblemText : public IPortProblemWording {
public:
    std::string Reason(const PortProblem& problem) const override;

    // The text of a box about the port as the window shows it: the system's text, except that
    // a port that cannot be opened because it is not there says so in place of "Port probably
    // occupied", which stays for a port that is busy.
    static std::string BoxText(const std::string& text, const PortProblem* problem);
};
