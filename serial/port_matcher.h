#pragma once

#include <string>
#include <vector>

#include "serial/port_catalog.h"

// What a port text names among the connected ports.
struct PortMatch {
    enum class Outcome {
        kName,       // an ordinary port name or path: used as it stands
        kFound,      // a pattern that matched exactly one port: port is its device path
        kUnknown,    // a pattern that matched no port: candidates are the USB ports there are
        kAmbiguous,  // a pattern that matched several ports: candidates are those
        kMalformed,  // a pattern written wrong
    };

    Outcome outcome = Outcome::kName;
    std::string port;
    std::vector<SerialPortInfo> candidates;

    bool Usable() const { return outcome == Outcome::kName || outcome == Outcome::kFound; }
    // Why the text names no port, one line, for a usage error; empty when Usable().
    std::string Problem(const std::string& text) const;
};

// Finds a port by what identifies the adapter rather than by the name it was given this time:
// "usb:VID:PID" (hexadecimal, either case) and "serial:NUMBER" (the USB serial number as the
// adapter reports it). Any other text is a port name, left to the port to resolve.
class CPortMatcher {
public:
    // Whether text is a pattern; only then does Resolve need the port list.
    static bool IsPattern(const std::string& text);
    static PortMatch Resolve(const std::vector<SerialPortInfo>& ports, const std::string& text);
};
