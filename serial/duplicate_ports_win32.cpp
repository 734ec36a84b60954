// What a port name leads to on Windows: its device name, in which Windows knows no letter case.
#include "serial/duplicate_ports.h"

#include <algorithm>
#include <cctype>

#include "serial/port_resolver.h"

std::string CDuplicatePorts::Identity(const std::string& name) {
    std::string path = CPortResolver::DevicePath(name);
    std::replace(path.begin(), path.end(), '/', '\\');
    std::transform(path.begin(), path.end(), path.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return path;
}
