// What a port name leads to on a POSIX system: devices by their numbers, so that links and
// spellings of one device meet.
#include "serial/duplicate_ports.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>

#include "serial/port_resolver.h"

std::string CDuplicatePorts::Identity(const std::string& name) {
    const std::string path = CPortResolver::DevicePath(name);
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
