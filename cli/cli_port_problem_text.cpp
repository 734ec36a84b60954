#include "cli/cli_port_problem_text.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr const char* kListPortsHint =
    "'z417-load --list-ports' lists the serial ports of this machine.";

std::string SystemError(const PortProblem& problem) {
    return problem.devicePath + ": " + std::strerror(problem.error);
}

std::string ProcessText(const PortProblem::Process& process) {
    return std::to_string(process.pid) + " (" + process.name + ")";
}

std::string NoSuchDevice(const PortProblem& problem) {
    std::string text = "there is no device " + problem.devicePath;
    if (problem.portName != problem.devicePath) {
        text += " (port '" + problem.portName + "')";
    }
    if (!problem.onlyAdapter) {
        return text + "; " + kListPortsHint;
    }
    const PortProblem::Adapter& adapter = *problem.onlyAdapter;
    text += "; the only USB serial adapter connected is " + adapter.label + ": '-p " +
            adapter.device + "'";
    if (!adapter.serialNumber.empty()) {
        text += ", or '-p serial:" + adapter.serialNumber + "' under any name,";
    } else if (!adapter.vidPid.empty()) {
        text += ", or '-p usb:" + adapter.vidPid + "' under any name,";
    }
    return text + " opens it.";
}

std::string PermissionDenied(const PortProblem& problem) {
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

std::string Held(const PortProblem& problem) {
    const std::string& devicePath = problem.devicePath;
    std::vector<std::string> holders;
    for (const PortProblem::Process& process : problem.holders) {
        holders.push_back(ProcessText(process));
    }
    if (problem.lockFile) {
        const std::string owner = ProcessText(problem.lockFile->owner);
        if (std::find(holders.begin(), holders.end(), owner) == holders.end()) {
            holders.push_back(owner);
        }
    }
    if (holders.empty()) {
        return devicePath +
               " is in use by another program, which this user cannot see; 'sudo fuser -v " +
               devicePath + "' names it.";
    }
    std::string text = devicePath + " is in use by process";
    if (holders.size() > 1) {
        text += "es";
    }
    for (std::size_t i = 0; i < holders.size(); ++i) {
        text += (i == 0 ? " " : ", ") + holders[i];
    }
    return text + "; end it or close the port there, then try again.";
}

}  // namespace

std::string CCliPortProblemText::Reason(const PortProblem& problem) const {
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
            return problem.devicePath + " is not a serial device. " + kListPortsHint;
        case Kind::kOwnTerminal:
            return problem.devicePath +
                   " is the terminal this program runs in, not a line to the board; name the "
                   "board's serial port with -p. " +
                   kListPortsHint;
        case Kind::kSettingsRefused:
            return "the driver of " + problem.devicePath + " refused the line settings (" +
                   std::to_string(problem.baudRate) + " baud, 8 data bits, no parity, 1 stop bit).";
        case Kind::kGone:
            return SystemError(problem) + "; the device went away or hung up (was it unplugged?).";
        case Kind::kNoMatch:
            return "no serial port matches '" + problem.portName + "'; " +
                   (problem.candidates.empty() ? "no USB serial adapter is connected"
                                               : "the USB serial adapters are:");
        case Kind::kSeveralMatch:
            return std::to_string(problem.candidates.size()) + " serial ports match '" +
                   problem.portName + "'; name one by its serial number or device:";
        case Kind::kBadUsbId:
            return "'" + problem.portName +
                   "' is not a USB id; write usb:VID:PID in hexadecimal, as in usb:0403:6001";
        case Kind::kNoSerialNumber:
            return "'" + problem.portName + "' names no serial number; write serial:NUMBER";
        case Kind::kPortsUnlisted:
            return "the serial ports could not be listed to find '" + problem.portName + "'";
        case Kind::kOther:
            break;
    }
    return SystemError(problem) + ".";
}
