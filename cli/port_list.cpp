#include "cli/port_list.h"

#include <algorithm>
#include <string>
#include <vector>

#include "serial/port_catalog.h"

int CPortList::Print(std::FILE* out, std::FILE* err) {
    std::vector<SerialPortInfo> ports;
    if (!CPortCatalog::List(ports)) {
        std::fprintf(err, "z417-load: the serial ports could not be listed\n");
        return 1;
    }
    if (ports.empty()) {
        std::fprintf(err, "z417-load: no serial ports found\n");
        return 0;
    }
    std::size_t width = 0;
    for (const SerialPortInfo& port : ports) {
        width = std::max(width, port.device.size());
    }
    for (const SerialPortInfo& port : ports) {
        std::string line = port.device;
        std::string usb;
        if (port.kind == SerialPortInfo::Kind::kUsb) {
            char ids[32] = "USB";
            if (port.vid >= 0 && port.pid >= 0) {
                std::snprintf(ids, sizeof ids, "USB %04x:%04x", static_cast<unsigned>(port.vid),
                              static_cast<unsigned>(port.pid));
            }
            usb = ids;
            if (!port.manufacturer.empty()) {
                usb += ", " + port.manufacturer;
            }
            if (!port.serialNumber.empty()) {
                usb += ", serial " + port.serialNumber;
            }
        }
        if (!port.description.empty() || !usb.empty()) {
            line += std::string(width - port.device.size() + 2, ' ') + port.description;
        }
        if (!usb.empty()) {
            line += (port.description.empty() ? "" : "  (") + usb +
                    (port.description.empty() ? "" : ")");
        }
        std::fprintf(out, "%s\n", line.c_str());
    }
    return 0;
}
