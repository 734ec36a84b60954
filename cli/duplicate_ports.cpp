#include "cli/duplicate_ports.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <map>

#include "serial/serial_port.h"

std::string CDuplicatePorts::Identity(const std::string& name) {
    const std::string path = CSerialPort::DevicePath(name);
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode)) {
        return "device " + std::to_string(info.st_rdev);
    }
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) != nullptr) {
        return resolved;
    }
    return path;
}

std::optional<std::pair<std::size_t, std::size_t>> CDuplicatePorts::Find(
    const std::vector<Port>& ports) {
    std::map<std::string, std::size_t> seen;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const auto [at, added] = seen.emplace(Identity(ports[i].name), i);
        if (!added) {
            return std::pair(at->second, i);
        }
    }
    return std::nullopt;
}
