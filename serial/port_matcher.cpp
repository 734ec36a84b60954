/*
 * Resolves a port text against a list of known ports. Text without a known prefix passes through
 * untouched; a pattern is parsed and compared with the USB ports, and the number of matches
 * decides the outcome. Problem then words that outcome, and needs the same text that Resolve was
 * given.
 */
#include "serial/port_matcher.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>

namespace {

constexpr const char* kUsbPrefix = "usb:";
constexpr const char* kSerialPrefix = "serial:";

// Whether text starts with prefix, in any letter case.
bool HasPrefix(const std::string& text, const std::string& prefix) {
    // The length test comes first, since std::equal would otherwise read past the end of a shorter
    // text.
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               // The casts matter because tolower is undefined for negative char values.
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

// One to four hexadecimal digits, either case.
std::optional<int> HexId(const std::string& text) {
    // Four digits keep the value within 0xFFFF, so from_chars cannot overflow and its result needs
    // no check. The digit test also refuses a sign or "0x".
    if (text.empty() || text.size() > 4 ||
        !std::all_of(text.begin(), text.end(),
                     [](unsigned char c) { return std::isxdigit(c) != 0; })) {
        return std::nullopt;
    }
    int value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value, 16);
    return value;
}

}  // namespace

bool CPortMatcher::IsPattern(const std::string& text) {
    return HasPrefix(text, kUsbPrefix) || HasPrefix(text, kSerialPrefix);
}

PortMatch CPortMatcher::Resolve(const std::vector<SerialPortInfo>& ports, const std::string& text) {
    PortMatch match;
    if (!IsPattern(text)) {
        match.port = text;
        return match;
    }
    std::vector<SerialPortInfo> found;
    if (HasPrefix(text, kUsbPrefix)) {
        // "USB:0403:6001" leaves "0403:6001", which gives vid 0x0403 and pid 0x6001.
        const std::string ids = text.substr(std::string(kUsbPrefix).size());
        const auto colon = ids.find(':');
        const std::optional<int> vid = HexId(ids.substr(0, colon));
        // Without a colon, colon + 1 would wrap to 0 and "usb:0403" would take 0403 as both ids. A
        // second colon ends up in the pid text and fails the digit test.
        const std::optional<int> pid =
            colon == std::string::npos ? std::nullopt : HexId(ids.substr(colon + 1));
        if (!vid || !pid) {
            match.outcome = PortMatch::Outcome::kMalformed;
            return match;
        }
        std::copy_if(ports.begin(), ports.end(), std::back_inserter(found),
                     [&](const SerialPortInfo& port) {
                         return port.kind == SerialPortInfo::Kind::kUsb && port.vid == *vid &&
                                port.pid == *pid;
                     });
    } else {
        const std::string number = text.substr(std::string(kSerialPrefix).size());
        if (number.empty()) {
            match.outcome = PortMatch::Outcome::kMalformed;
            return match;
        }
        std::copy_if(
            ports.begin(), ports.end(), std::back_inserter(found), [&](const SerialPortInfo& port) {
                // Unlike the prefix, the number is compared exactly, letter case included.
                return port.kind == SerialPortInfo::Kind::kUsb && port.serialNumber == number;
            });
    }
    if (found.size() == 1) {
        match.outcome = PortMatch::Outcome::kFound;
        match.port = found.front().device;
    } else if (found.empty()) {
        // The candidates may stay empty; Problem then says that no adapter is connected.
        match.outcome = PortMatch::Outcome::kUnknown;
        std::copy_if(
            ports.begin(), ports.end(), std::back_inserter(match.candidates),
            [](const SerialPortInfo& port) { return port.kind == SerialPortInfo::Kind::kUsb; });
    } else {
        // Two adapters of the same model end here under a usb: pattern; choosing one silently
        // could open the wrong device.
        match.outcome = PortMatch::Outcome::kAmbiguous;
        match.candidates = std::move(found);
    }
    return match;
}

std::string PortMatch::Problem(const std::string& text) const {
    switch (outcome) {
        case Outcome::kName:
        case Outcome::kFound:
            return {};
        case Outcome::kMalformed:
            // Resolve reports this outcome only for patterns, so a text without the usb: prefix
            // must be a serial: one.
            return HasPrefix(text, kUsbPrefix)
                       ? "'" + text +
                             "' is not a USB id; write usb:VID:PID in hexadecimal, as in "
                             "usb:0403:6001"
                       : "'" + text + "' names no serial number; write serial:NUMBER";
        case Outcome::kUnknown:
            // Texts ending in a colon announce a list; printing the candidates after it is left to
            // the caller.
            return candidates.empty()
                       ? "no serial port matches '" + text + "'; no USB serial adapter is connected"
                       : "no serial port matches '" + text + "'; the USB serial adapters are:";
        case Outcome::kAmbiguous:
            return std::to_string(candidates.size()) + " serial ports match '" + text +
                   "'; name one by its serial number or device:";
    }
    return {};
}
