#include "serial/port_catalog.h"

#include <libserialport.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

std::string Text(const char* text) {
    return text != nullptr ? text : "";
}

struct PortListFree {
    void operator()(sp_port** list) const { sp_free_port_list(list); }
};

}  // namespace

std::string SerialPortInfo::Label() const {
    std::string label = name.empty() ? device : name;
    if (kind == Kind::kUsb) {
        std::string what = product.empty() ? description : product;
        if (!what.empty()) {
            label += " - " + what;
        }
        if (vid >= 0 && pid >= 0) {
            char ids[32];
            std::snprintf(ids, sizeof ids, " (%04x:%04x)", static_cast<unsigned>(vid),
                          static_cast<unsigned>(pid));
            label += ids;
        }
        if (!serialNumber.empty()) {
            label += " " + serialNumber;
        }
    } else if (!description.empty()) {
        label += " - " + description;
    }
    return label;
}

bool CPortCatalog::List(std::vector<SerialPortInfo>& ports) {
    ports.clear();
    sp_port** raw = nullptr;
    if (sp_list_ports(&raw) != SP_OK) {
        return false;
    }
    std::unique_ptr<sp_port*, PortListFree> list(raw);
    for (sp_port** entry = list.get(); *entry != nullptr; ++entry) {
        SerialPortInfo port;
        port.device = Text(sp_get_port_name(*entry));
        const auto slash = port.device.rfind('/');
        port.name = slash == std::string::npos ? port.device : port.device.substr(slash + 1);
        port.description = Text(sp_get_port_description(*entry));
        switch (sp_get_port_transport(*entry)) {
            case SP_TRANSPORT_USB: {
                port.kind = SerialPortInfo::Kind::kUsb;
                int vid = 0;
                int pid = 0;
                if (sp_get_port_usb_vid_pid(*entry, &vid, &pid) == SP_OK) {
                    port.vid = vid;
                    port.pid = pid;
                }
                port.manufacturer = Text(sp_get_port_usb_manufacturer(*entry));
                port.product = Text(sp_get_port_usb_product(*entry));
                port.serialNumber = Text(sp_get_port_usb_serial(*entry));
                break;
            }
            case SP_TRANSPORT_NATIVE:
                port.kind = SerialPortInfo::Kind::kBuiltIn;
                break;
            default:
                break;
        }
        if (port.name.rfind("ttyS", 0) == 0 && port.name.size() > 4) {
            const std::string digits = port.name.substr(4);
            if (std::all_of(digits.begin(), digits.end(),
                            [](char c) { return c >= '0' && c <= '9'; })) {
                port.comAlias = "COM" + std::to_string(std::stoi(digits) + 1);
            }
        }
        ports.push_back(std::move(port));
    }
    std::sort(ports.begin(), ports.end(),
              [](const SerialPortInfo& a, const SerialPortInfo& b) { return a.device < b.device; });
    return true;
}
