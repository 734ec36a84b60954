#include "cli/port_list.h"

#include <libserialport.h>

#include <algorithm>
#include <memory>

namespace {

std::string Text(const char* text) {
    return text != nullptr ? text : "";
}

struct PortListFree {
    void operator()(sp_port** list) const { sp_free_port_list(list); }
};

}  // namespace

bool CPortList::Enumerate(std::vector<Port>& ports) {
    sp_port** raw = nullptr;
    if (sp_list_ports(&raw) != SP_OK) {
        return false;
    }
    std::unique_ptr<sp_port*, PortListFree> list(raw);
    for (sp_port** entry = list.get(); *entry != nullptr; ++entry) {
        Port port;
        port.device = Text(sp_get_port_name(*entry));
        port.description = Text(sp_get_port_description(*entry));
        if (sp_get_port_transport(*entry) == SP_TRANSPORT_USB) {
            int vid = 0;
            int pid = 0;
            char ids[32] = "USB";
            if (sp_get_port_usb_vid_pid(*entry, &vid, &pid) == SP_OK) {
                std::snprintf(ids, sizeof ids, "USB %04x:%04x", static_cast<unsigned>(vid),
                              static_cast<unsigned>(pid));
            }
            port.usb = ids;
            const std::string maker = Text(sp_get_port_usb_manufacturer(*entry));
            if (!maker.empty()) {
                port.usb += ", " + maker;
            }
            const std::string serial = Text(sp_get_port_usb_serial(*entry));
            if (!serial.empty()) {
                port.usb += ", serial " + serial;
            }
        }
        ports.push_back(std::move(port));
    }
    std::sort(ports.begin(), ports.end(),
              [](const Port& a, const Port& b) { return a.device < b.device; });
    return true;
}

int CPortList::Print(std::FILE* out, std::FILE* err) {
    std::vector<Port> ports;
    if (!Enumerate(ports)) {
        std::fprintf(err, "z417-load: the serial ports could not be listed\n");
        return 1;
    }
    if (ports.empty()) {
        std::fprintf(err, "z417-load: no serial ports found\n");
        return 0;
    }
    std::size_t width = 0;
    for (const Port& port : ports) {
        width = std::max(width, port.device.size());
    }
    for (const Port& port : ports) {
        std::string line = port.device;
        if (!port.description.empty() || !port.usb.empty()) {
            line += std::string(width - port.device.size() + 2, ' ') + port.description;
        }
        if (!port.usb.empty()) {
            line += (port.description.empty() ? "" : "  (") + port.usb +
                    (port.description.empty() ? "" : ")");
        }
        std::fprintf(out, "%s\n", line.c_str());
    }
    return 0;
}
