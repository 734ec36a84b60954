#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Ports named twice on the command line under any spelling ("-p X -p X", a device and a link to
// it, "pts/4" and "/dev/pts/4"): two sessions would fight for one line and one board would count
// as two. Devices are compared, not names.
class CDuplicatePorts {
public:
    struct Port {
        std::string spelling;  // as the user wrote it, for the message
        std::string name;      // as the session opens it (usb: and serial: resolved)
    };

    // The first two ports that lead to the same device, by their places in ports.
    static std::optional<std::pair<std::size_t, std::size_t>> Find(const std::vector<Port>& ports);
    // What a port name leads to: on POSIX the device number of a character device, else the
    // canonical path, else the device path the name stands for; on Windows the device name in
    // one letter case.
    static std::string Identity(const std::string& name);
};
