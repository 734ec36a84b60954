// The port catalogue's dealings with a POSIX system: udev's facts, and the device nodes that no
// list holds.
#include "serial/port_catalog.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>

#include "serial/udev_port_facts.h"

namespace {

// Character majors of the pseudo-terminal slaves: 136-143 for /dev/pts/*, 3 for the old BSD
// style /dev/tty[p-za-e]*.
bool IsPseudoTerminal(const struct stat& info) {
    const unsigned int type = major(info.st_rdev);
    return S_ISCHR(info.st_mode) && ((type >= 136 && type <= 143) || type == 3);
}

std::string LastPart(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool CPortCatalog::List(std::vector<SerialPortInfo>& ports) {
    return List(CUdevPortFacts(), ports);
}

std::string CPortCatalog::SerialNumberOf(const std::string& devicePath) {
    struct stat info {};
    if (::stat(devicePath.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) {
        return {};
    }
    return CUdevPortFacts::SerialNumberOf(info.st_rdev);
}

std::optional<SerialPortInfo> CPortCatalog::Describe(const std::vector<SerialPortInfo>& ports,
                                                     const std::string& devicePath) {
    std::error_code error;
    const std::filesystem::path real = std::filesystem::canonical(devicePath, error);
    for (const SerialPortInfo& port : ports) {
        if (port.device == devicePath || (!error && port.device == real.string())) {
            return port;
        }
    }
    struct stat info {};
    if (::stat(devicePath.c_str(), &info) != 0) {
        return std::nullopt;
    }
    SerialPortInfo port;
    port.device = devicePath;
    // "pts/3" rather than a bare "3" for the pseudo-terminals under /dev/pts/.
    port.name = devicePath.rfind("/dev/", 0) == 0 ? devicePath.substr(5) : LastPart(devicePath);
    port.comAlias = ComAlias(port.name);
    if (IsPseudoTerminal(info)) {
        port.kind = SerialPortInfo::Kind::kPseudoTerminal;
        port.description = "pseudo-terminal";
    } else {
        port.description = S_ISCHR(info.st_mode) ? "character device, not a known serial port"
                                                 : "not a character device";
    }
    return port;
}
