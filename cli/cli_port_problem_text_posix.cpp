// The command line's words for what a POSIX system decides itself: the group that may open a
// device, and the tool that names who holds one.
#include "cli/cli_port_problem_text.h"

#include <sys/stat.h>

#include <cstdio>

std::string CCliPortProblemText::PermissionDenied(const PortProblem& problem) {
    const std::string& what = problem.devicePath;
    if (!problem.access) {
        return "permission denied on " + what + ".";
    }
    const PortProblem::Access& access = *problem.access;
    if (access.group.empty()) {
        return "permission denied on " + what + ", which belongs to group " +
               std::to_string(access.gid) + "; ask for access to it.";
    }
    const std::string& name = access.group;
    const std::string text = "permission denied on " + what + ", which belongs to group '" + name;
    // Membership helps only where the group itself may read and write the device.
    if ((access.mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP)) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", access.mode & 07777u);
        return text + "', but only its owner '" +
               (access.owner.empty() ? std::to_string(access.uid) : access.owner) +
               "' may open it (mode " + mode + "); ask the administrator for access to it.";
    }
    if (access.processInGroup) {
        return text +
               "', and this process is in that group already: something else refuses it "
               "(an access control list or a security module); ask the administrator.";
    }
    if (access.userListed) {
        return text + "'; you are a member of '" + name +
               "', but not yet in this session: log out and in again (or run 'newgrp " + name +
               "').";
    }
    return text + "'; add your user to it (sudo usermod -aG " + name +
           " $USER) and log out and in again.";
}

std::string CCliPortProblemText::HeldByUnseen(const PortProblem& problem) {
    const std::string& devicePath = problem.devicePath;
    return devicePath +
           " is in use by another program, which this user cannot see; 'sudo fuser -v " +
           devicePath + "' names it.";
}
