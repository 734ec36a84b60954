// The port catalogue's dealings with Windows: the facts from the device manager and the registry,
// and the ports that only their COM names reach.
#include "serial/port_catalog.h"

#include <windows.h>

#include <algorithm>
#include <cctype>

#include "serial/win32_port_facts.h"

namespace {

bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

}  // namespace

bool CPortCatalog::List(std::vector<SerialPortInfo>& ports) {
    return List(CWin32PortFacts(), ports);
}

std::optional<SerialPortInfo> CPortCatalog::Describe(const std::vector<SerialPortInfo>& ports,
                                                     const std::string& devicePath) {
    for (const SerialPortInfo& port : ports) {
        if (SameName(port.device, devicePath)) {
            return port;
        }
    }
    // A port that no list names may still open (a virtual port, one that a compatibility layer
    // maps): asked without opening it, the system knows whether the name stands for a device.
    const std::size_t separator = devicePath.find_last_of("\\/");
    const std::string name =
        separator == std::string::npos ? devicePath : devicePath.substr(separator + 1);
    char target[1024] = {};
    if (name.empty() || QueryDosDeviceA(name.c_str(), target, sizeof target) == 0) {
        return std::nullopt;
    }
    SerialPortInfo port;
    port.device = devicePath;
    port.name = name;
    port.description = target;
    return port;
}

std::string CPortCatalog::SerialNumberOf(const std::string& devicePath) {
    std::vector<SerialPortInfo> ports;
    if (!List(ports)) {
        return {};
    }
    const std::optional<SerialPortInfo> port = Describe(ports, devicePath);
    return port ? port->serialNumber : std::string();
}
