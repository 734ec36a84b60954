#pragma once

#include <string>

#include "download/port_problem_wording.h"

// The port's problems as the command line tells them: what is wrong and what to do, in terms of
// its options (-p, --list-ports) and of the shell (the group to join, the program to end).
// What to do differs between the systems where the system itself decides (who may open a
// device, how to find out who holds it): those words are one file per system.
class CCliPortProblemText : public IPortProblemWording {
public:
    std::string Reason(const PortProblem& problem) const override;

private:
    // The device refuses this user.
    static std::string PermissionDenied(const PortProblem& problem);
    // Another program has the device, and this user cannot see which.
    static std::string HeldByUnseen(const PortProblem& problem);
};
