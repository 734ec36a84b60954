// The port catalogue's dealings with a POSIX system: udev's facts, the simulated boards running
// for this user, and the device nodes that no list holds.
#include "serial/port_catalog.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <utility>

#include "serial/simulated_boards.h"
#include "serial/udev_port_facts.h"

namespace {

std::string LastPart(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool CPortCatalog::List(std::vector<SerialPortInfo>& ports) {
    if (!List(CUdevPortFacts(), ports)) {
        return false;
    }
    // A simulated board's pseudo-terminal is in no device list; the board says where it is.
    for (const CSimulatedBoards::Board& board : CSimulatedBoards::List()) {
        SerialPortInfo port;
        port.device = board.device;
        port.name = board.device.substr(5);  // "pts/3", as Describe names it
        port.kind = SerialPortInfo::Kind::kPseudoTerminal;
        port.description = "simulated board (z417-sim " + std::to_string(board.pid) + ")";
        ports.push_back(std::move(port));
    }
    std::sort(ports.begin(), ports.end(),
              [](const SerialPortInfo& a, const SerialPortInfo& b) { return a.device < b.device; });
    return true;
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
    if (CSimulatedBoards::IsPseudoTerminal(info)) {
        port.kind = SerialPortInfo::Kind::kPseudoTerminal;
        port.description = "pseudo-terminal";
    } else {
        port.description = S_ISCHR(info.st_mode) ? "character device, not a known serial port"
                                                 : "not a character device";
    }
    return port;
}
