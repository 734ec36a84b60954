#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "serial/port_catalog.h"
#include "serial/port_resolver.h"

// The serial ports of this machine for --list-ports, one a line or as JSON, and the usage errors
// of port patterns (usb:VID:PID, serial:NUMBER) given to -p that name no port.
class CPortList {
public:
    // Every port, or only the one that options.port names (a pseudo-terminal included), on out;
    // a note on err when there is none. Returns the exit status.
    static int Print(const LoadOptions& options, std::FILE* out, std::FILE* err);

    // One port a line: device path, COM alias, what the system knows.
    static std::string Text(const std::vector<SerialPortInfo>& ports);
    // A JSON array of objects with the same keys for every port, null for what is unknown.
    static std::string Json(const std::vector<SerialPortInfo>& ports);
    // What the system knows about one port, without its path: "USB 0403:6001 FTDI FT232R ...".
    static std::string Facts(const SerialPortInfo& port);

    // Replaces a port pattern by the device it matches (CPortResolver) and returns 0; an
    // ordinary name is left for the port to open. When it names no device, the problem is
    // written to err and the exit status returned: a failure (1) for a board that is not there
    // (no adapter matches, several do, the adapters cannot be listed), a usage error (2) for a
    // pattern written wrong.
    static int ResolvePort(std::string& port, std::FILE* err);
    // The usage error for a pattern that names no port: the problem and one candidate a line.
    static std::string MatchError(const PortResolution& resolution);
};
