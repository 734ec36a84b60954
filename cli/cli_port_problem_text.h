#pragma once

#include <string>

#include "download/port_problem_wording.h"

// The port's problems as the command line tells them: what is wrong and what to do, in terms of
// its options (-p, --list-ports) and of the shell (the group to join, the program to end).
class CCliPortProblemText : public IPortProblemWording {
public:
    std::string Reason(const PortProblem& problem) const override;
};
