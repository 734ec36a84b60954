#include "ui/window_port_problem_text.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr const char* kChoosePort = "choose the board's serial port in Setup";

std::string SystemError(const PortProblem& problem) {
    return problem.devicePath + ": " + std::strerror(problem.error);
}

std::string Labels(const std::vector<PortProblem::Adapter>& adapters) {
    std::string text;
    for (const PortProblem::Adapter& adapter : adapters) {
        text += (text.empty() ? "" : "; ") + adapter.label;
    }
    return text;
}

std::string NoSuchDevice(const PortProblem& problem) {
    std::string text = "there is no device " + problem.devicePath;
    if (problem.portName != problem.devicePath) {
        text += " (port '" + problem.portName + "')";
    }
    if (problem.onlyAdapter) {
        return text + "; the only USB serial adapter connected is " + problem.onlyAdapter->label +
               ": choose it under Other in Setup.";
    }
    return text + "; " + kChoosePort + ", where Other lists the serial ports of this machine.";
}

std::string PermissionDenied(const PortProblem& problem) {
    const std::string text = "permission denied on " + problem.devicePath;
    if (!problem.access) {
        return text + ".";
    }
    const PortProblem::Access& access = *problem.access;
    if (access.group.empty()) {
        return text + ", which belongs to group " + std::to_string(access.gid) +
               "; ask the administrator for access to it.";
    }
    const std::string group = "'" + access.group + "'";
    if ((access.mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP)) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", access.mode & 07777u);
        return text + ": only its owner '" +
               (access.owner.empty() ? std::to_string(access.uid) : access.owner) +
               "' may open it (mode " + mode + "); ask the administrator for access to it.";
    }
    if (access.processInGroup) {
        return text + ", although this program runs in its group " + group +
               ": something else refuses it; ask the administrator.";
    }
    if (access.userListed) {
        return text + ": you are a member of its group " + group +
               " from your next login on; log out and in again.";
    }
    return text + ", which belongs to group " + group +
           "; ask the administrator to add you to it, then log out and in again.";
}

std::string Held(const PortProblem& problem) {
    std::vector<PortProblem::Process> holders = problem.holders;
    if (problem.lockFile && std::none_of(holders.begin(), holders.end(), [&](const auto& p) {
            return p.pid == problem.lockFile->owner.pid;
        })) {
        holders.push_back(problem.lockFile->owner);
    }
    if (holders.empty()) {
        return problem.devicePath +
               " is in use by another program; close the port there, then download again.";
    }
    std::string text = problem.devicePath + " is in use by ";
    for (std::size_t i = 0; i < holders.size(); ++i) {
        text += (i == 0 ? "" : ", ") + (holders[i].name.empty() ? "a program" : holders[i].name) +
                " (process " + std::to_string(holders[i].pid) + ")";
    }
    return text + "; close the port there, then download again.";
}

}  // namespace

std::string CWindowPortProblemText::BoxText(const std::string& text, const PortProblem* problem) {
    static const std::string kOpenHeadline = "Cannot open Communication Port.\n";
    if (problem == nullptr || text.rfind(kOpenHeadline, 0) != 0) {
        return text;
    }
    switch (problem->kind) {
        case PortProblem::Kind::kNoSuchDevice:
        case PortProblem::Kind::kNoMatch:
            return kOpenHeadline + "There is no port " + problem->portName +
                   " on this computer. Choose the board's port in Setup.";
        default:
            return text;
    }
}

std::string CWindowPortProblemText::Reason(const PortProblem& problem) const {
    using Kind = PortProblem::Kind;
    switch (problem.kind) {
        case Kind::kNoSuchDevice:
            return NoSuchDevice(problem);
        case Kind::kPermission:
            return PermissionDenied(problem);
        case Kind::kHeldByProcess:
        case Kind::kLockFile:
            return Held(problem);
        case Kind::kNotSerial:
            return problem.devicePath + " is not a serial device; " + kChoosePort + ".";
        case Kind::kOwnTerminal:
            return problem.devicePath +
                   " is the terminal this program was started from, not a line to the board; " +
                   kChoosePort + ".";
        case Kind::kSettingsRefused:
            return "the driver of " + problem.devicePath + " refused " +
                   std::to_string(problem.baudRate) +
                   " baud with 8 data bits, no parity and 1 stop bit; choose a baud rate the "
                   "port can make in Setup.";
        case Kind::kGone:
            return SystemError(problem) + "; the device went away or hung up (was it unplugged?).";
        case Kind::kNoMatch:
            return "no USB serial adapter connected matches '" + problem.portName + "' (" +
                   (problem.candidates.empty() ? "none is connected"
                                               : "connected: " + Labels(problem.candidates)) +
                   "); " + kChoosePort + ".";
        case Kind::kSeveralMatch:
            return std::to_string(problem.candidates.size()) + " USB serial adapters match '" +
                   problem.portName + "' (" + Labels(problem.candidates) +
                   "); choose one of them under Other in Setup.";
        case Kind::kBadUsbId:
            return "'" + problem.portName +
                   "' is no USB id (usb:VID:PID in hexadecimal, as in usb:0403:6001); " +
                   kChoosePort + ".";
        case Kind::kNoSerialNumber:
            return "'" + problem.portName + "' names no serial number; " + kChoosePort + ".";
        case Kind::kPortsUnlisted:
            return "the serial ports of this machine could not be listed to find '" +
                   problem.portName + "'; " + kChoosePort + ".";
        case Kind::kOther:
            break;
    }
    return SystemError(problem) + ".";
}
