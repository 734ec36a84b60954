#pragma once

#include <cstdio>
#include <string>
#include <vector>

// The serial ports of this machine, as the system enumerates them.
class CPortList {
public:
    struct Port {
        std::string device;       // device path
        std::string description;  // the driver's or the USB product's description
        std::string usb;          // "USB VID:PID, serial ..." for USB adapters, else empty
    };

    // False when the enumeration itself failed.
    static bool Enumerate(std::vector<Port>& ports);
    // One port a line on out; a note on err when there is none. Returns the exit status.
    static int Print(std::FILE* out, std::FILE* err);
};
