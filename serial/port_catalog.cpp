#include "serial/port_catalog.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "serial/port_fact_source.h"

namespace {

std::string LastPart(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string SerialPortInfo::VidPid() const {
    if (vid < 0 || pid < 0) {
        return {};
    }
    char ids[16];
    std::snprintf(ids, sizeof ids, "%04x:%04x", static_cast<unsigned>(vid) & 0xFFFFu,
                  static_cast<unsigned>(pid) & 0xFFFFu);
    return ids;
}

std::string SerialPortInfo::Label() const {
    std::string label = name.empty() ? device : name;
    if (kind == Kind::kUsb) {
        std::string what = product.empty() ? description : product;
        if (!what.empty()) {
            label += " - " + what;
        }
        if (!VidPid().empty()) {
            label += " (" + VidPid() + ")";
        }
        if (!serialNumber.empty()) {
            label += " " + serialNumber;
        }
    } else if (!description.empty()) {
        label += " - " + description;
    }
    return label;
}

std::string CPortCatalog::ComAlias(const std::string& name) {
    if (name.size() <= 4 || name.compare(0, 4, "ttyS") != 0) {
        return {};
    }
    unsigned int line = 0;
    const char* first = name.data() + 4;
    const char* last = name.data() + name.size();
    const auto [end, error] = std::from_chars(first, last, line);
    if (error != std::errc() || end != last || *first < '0' || *first > '9') {
        return {};
    }
    return "COM" + std::to_string(line + 1);
}

bool CPortCatalog::List(const IPortFactSource& source, std::vector<SerialPortInfo>& ports) {
    std::vector<SerialPortInfo> found;
    ports.clear();
    if (!source.Ports(found)) {
        return false;
    }
    for (SerialPortInfo& port : found) {
        if (port.uartType == 0) {
            continue;  // the driver knows of no UART at this address
        }
        if (port.name.empty()) {
            port.name = LastPart(port.device);
        }
        port.comAlias = ComAlias(port.name);
        ports.push_back(std::move(port));
    }
    std::sort(ports.begin(), ports.end(),
              [](const SerialPortInfo& a, const SerialPortInfo& b) { return a.device < b.device; });
    return true;
}

std::optional<SerialPortInfo> CPortCatalog::OnlyUsbAdapter() {
    std::vector<SerialPortInfo> ports;
    if (!List(ports)) {
        return std::nullopt;
    }
    return OnlyUsbAdapter(ports);
}

std::optional<SerialPortInfo> CPortCatalog::OnlyUsbAdapter(
    const std::vector<SerialPortInfo>& ports) {
    std::optional<SerialPortInfo> only;
    for (const SerialPortInfo& port : ports) {
        if (port.kind != SerialPortInfo::Kind::kUsb) {
            continue;
        }
        if (only) {
            return std::nullopt;
        }
        only = port;
    }
    return only;
}
