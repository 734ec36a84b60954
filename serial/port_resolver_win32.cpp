// Port names as Windows reaches them: device names in the "\\.\" name space, where COM10 and
// above are found too (a bare "COM10" is no file name Windows opens as a device).
#include "serial/port_resolver.h"

namespace {

constexpr const char* kDevicePrefix = "\\\\.\\";

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// "\\.\COM3", "//./COM3", a UNC path or a path with a drive: used as it stands.
bool IsPath(const std::string& name) {
    if (name.size() >= 2 && IsSeparator(name[0]) && IsSeparator(name[1])) {
        return true;
    }
    return name.size() >= 2 && name[1] == ':';
}

}  // namespace

std::string CPortResolver::DevicePath(const std::string& portName) {
    if (IsPath(portName)) {
        return portName;
    }
    // One spelling for each port, whatever case the user wrote it in: names are compared, and a
    // port named twice is found out, by this path.
    if (const std::optional<long> number = ComNumber(portName)) {
        return kDevicePrefix + std::string("COM") + std::to_string(*number);
    }
    return kDevicePrefix + portName;
}
