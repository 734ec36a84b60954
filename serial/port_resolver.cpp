#include "serial/port_resolver.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <iterator>

#include "serial/port_diagnosis.h"

namespace {

constexpr std::string_view kUsbPrefix = "usb:";
constexpr std::string_view kSerialPrefix = "serial:";

// Whether text starts with prefix, in any letter case.
bool HasPrefix(const std::string& text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

// One to four hexadecimal digits, either case.
std::optional<int> HexId(const std::string& text) {
    if (text.empty() || text.size() > 4 ||
        !std::all_of(text.begin(), text.end(),
                     [](unsigned char c) { return std::isxdigit(c) != 0; })) {
        return std::nullopt;
    }
    int value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value, 16);
    return value;
}

bool IsDecimalFromOne(const std::string& digits) {
    if (digits.empty() || digits.size() > 9 || digits.front() == '0') {
        return false;
    }
    return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool IsUsb(const SerialPortInfo& port) {
    return port.kind == SerialPortInfo::Kind::kUsb;
}

// A resolution that names no device, with the problem the front ends word.
PortResolution Failed(PortResolution::Outcome outcome, PortProblem::Kind kind,
                      const std::string& text, std::vector<SerialPortInfo> candidates = {}) {
    PortResolution resolution;
    resolution.outcome = outcome;
    resolution.candidates = std::move(candidates);
    PortProblem problem;
    problem.kind = kind;
    problem.error = ENODEV;
    problem.portName = text;
    for (const SerialPortInfo& port : resolution.candidates) {
        problem.candidates.push_back(CPortDiagnosis::AdapterOf(port));
    }
    resolution.problem = std::move(problem);
    return resolution;
}

}  // namespace

std::optional<long> CPortResolver::ComNumber(const std::string& portName) {
    if (portName.size() <= 3 || !HasPrefix(portName, "com")) {
        return std::nullopt;
    }
    const std::string digits = portName.substr(3);
    if (!IsDecimalFromOne(digits)) {
        return std::nullopt;
    }
    return std::strtol(digits.c_str(), nullptr, 10);
}

bool CPortResolver::IsPattern(const std::string& text) {
    return HasPrefix(text, kUsbPrefix) || HasPrefix(text, kSerialPrefix);
}

PortResolution CPortResolver::Resolve(const std::string& text) {
    std::vector<SerialPortInfo> ports;
    if (IsPattern(text) && !CPortCatalog::List(ports)) {
        return Failed(PortResolution::Outcome::kUnlisted, PortProblem::Kind::kPortsUnlisted, text);
    }
    return Resolve(text, ports);
}

PortResolution CPortResolver::Resolve(const std::string& text, const IPortFactSource& facts) {
    std::vector<SerialPortInfo> ports;
    if (IsPattern(text) && !CPortCatalog::List(facts, ports)) {
        return Failed(PortResolution::Outcome::kUnlisted, PortProblem::Kind::kPortsUnlisted, text);
    }
    return Resolve(text, ports);
}

PortResolution CPortResolver::Resolve(const std::string& text,
                                      const std::vector<SerialPortInfo>& ports) {
    using Outcome = PortResolution::Outcome;
    using Kind = PortProblem::Kind;
    if (!IsPattern(text)) {
        PortResolution resolution;
        resolution.port = text;
        resolution.devicePath = DevicePath(text);
        return resolution;
    }
    std::vector<SerialPortInfo> found;
    if (HasPrefix(text, kUsbPrefix)) {
        const std::string ids = text.substr(kUsbPrefix.size());
        const auto colon = ids.find(':');
        const std::optional<int> vid = HexId(ids.substr(0, colon));
        const std::optional<int> pid =
            colon == std::string::npos ? std::nullopt : HexId(ids.substr(colon + 1));
        if (!vid || !pid) {
            return Failed(Outcome::kMalformed, Kind::kBadUsbId, text);
        }
        std::copy_if(ports.begin(), ports.end(), std::back_inserter(found),
                     [&](const SerialPortInfo& port) {
                         return IsUsb(port) && port.vid == *vid && port.pid == *pid;
                     });
    } else {
        const std::string number = text.substr(kSerialPrefix.size());
        if (number.empty()) {
            return Failed(Outcome::kMalformed, Kind::kNoSerialNumber, text);
        }
        std::copy_if(
            ports.begin(), ports.end(), std::back_inserter(found),
            [&](const SerialPortInfo& port) { return IsUsb(port) && port.serialNumber == number; });
    }
    if (found.size() == 1) {
        PortResolution resolution;
        resolution.outcome = Outcome::kFound;
        resolution.port = found.front().device;
        resolution.devicePath = found.front().device;
        return resolution;
    }
    if (!found.empty()) {
        return Failed(Outcome::kAmbiguous, Kind::kSeveralMatch, text, std::move(found));
    }
    std::vector<SerialPortInfo> adapters;
    std::copy_if(ports.begin(), ports.end(), std::back_inserter(adapters), IsUsb);
    return Failed(Outcome::kUnknown, Kind::kNoMatch, text, std::move(adapters));
}

std::vector<std::string> CPortResolver::UsbAdapters(const std::vector<SerialPortInfo>& ports) {
    std::vector<std::string> devices;
    for (const SerialPortInfo& port : ports) {
        if (IsUsb(port)) {
            devices.push_back(port.device);
        }
    }
    return devices;
}
