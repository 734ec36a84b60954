#include "cli/cli_port_problem_text.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr const char* kListPortsHint =
    "'z417-load --list-ports' lists the serial ports of this machine.";

// The system's own words for the error: its text where it has one, else the error number's.
std::string SystemError(const PortProblem& problem) {
    return problem.devicePath + ": " +
           (problem.systemText.empty() ? std::string(std::strerror(problem.error))
                                       : problem.systemText);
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

// The processes that hold the device or its lock file, as the user can find them.
std::vector<std::string> Holders(const PortProblem& problem) {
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
    return holders;
}

std::string HeldBy(const std::string& devicePath, const std::vector<std::string>& holders) {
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
        case Kind::kLockFile: {
            const std::vector<std::string> holders = Holders(problem);
            return holders.empty() ? HeldByUnseen(problem) : HeldBy(problem.devicePath, holders);
        }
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
