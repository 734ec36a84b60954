// The command line's words for what Windows decides itself: it keeps no groups for ports, and it
// does not say who holds one.
#include "cli/cli_port_problem_text.h"

namespace {

// Windows' own words, where the problem carries them.
std::string InWindowsWords(const PortProblem& problem) {
    return problem.systemText.empty() ? std::string() : " (" + problem.systemText + ")";
}

}  // namespace

std::string CCliPortProblemText::PermissionDenied(const PortProblem& problem) {
    return "access to " + problem.devicePath + " is denied" + InWindowsWords(problem) +
           "; ask the administrator for access to it.";
}

std::string CCliPortProblemText::HeldByUnseen(const PortProblem& problem) {
    return problem.devicePath + " is in use by another program" + InWindowsWords(problem) +
           "; close the port there (a terminal, an IDE's serial monitor, another z417-load), "
           "then try again.";
}
