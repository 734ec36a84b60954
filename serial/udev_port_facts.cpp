#include "serial/udev_port_facts.h"

#include <charconv>
#include <string>

#include "serial/udev_library.h"
#include "serial/udev_tty_devices.h"

namespace {

std::string Text(const char* text) {
    return text != nullptr ? text : "";
}

std::string Attribute(udev_device* device, const char* name) {
    return Text(CUdevLibrary::Loaded().deviceGetSysattrValue(device, name));
}

// A number written in the given base, -1 when the text is none.
int Number(const std::string& text, int base) {
    int value = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return -1;
    }
    return value;
}

// The kernel's names for the serial core's common UART types.
std::string UartName(int type) {
    switch (type) {
        case 1:
            return "8250";
        case 2:
            return "16450";
        case 3:
            return "16550";
        case 4:
            return "16550A";
        case 6:
            return "16650";
        case 7:
            return "16650V2";
        case 8:
            return "16750";
        case 10:
            return "16C950";
        case 11:
            return "16654";
        case 12:
            return "16850";
        default:
            return {};
    }
}

// The driver of the nearest device above the port that has one ("ftdi_sio", "cdc_acm",
// "serial8250"). The serial core's own port and controller devices stand between a UART and its
// driver on newer kernels; they say nothing about the hardware.
std::string Driver(udev_device* device) {
    const CUdevLibrary& udev = CUdevLibrary::Loaded();
    for (udev_device* up = udev.deviceGetParent(device); up != nullptr;
         up = udev.deviceGetParent(up)) {
        const char* driver = udev.deviceGetDriver(up);
        const std::string subsystem = Text(udev.deviceGetSubsystem(up));
        if (driver != nullptr && subsystem != "serial-base") {
            return driver;
        }
    }
    return {};
}

void AddUsbFacts(udev_device* device, SerialPortInfo& port) {
    udev_device* usb = CUdevTtyDevices::UsbDeviceAbove(device);
    if (usb == nullptr) {
        return;
    }
    port.kind = SerialPortInfo::Kind::kUsb;
    port.vid = Number(Attribute(usb, "idVendor"), 16);
    port.pid = Number(Attribute(usb, "idProduct"), 16);
    port.manufacturer = Attribute(usb, "manufacturer");
    port.product = Attribute(usb, "product");
    port.serialNumber = Attribute(usb, "serial");
    port.busLocation = Text(CUdevLibrary::Loaded().deviceGetSysname(usb));
    port.description = port.product;
    if (port.description.empty()) {
        // Composite devices name their serial function on the interface.
        udev_device* function = CUdevLibrary::Loaded().deviceGetParentWithSubsystemDevtype(
            device, "usb", "usb_interface");
        if (function != nullptr) {
            port.description = Attribute(function, "interface");
        }
    }
}

}  // namespace

bool CUdevPortFacts::Ports(std::vector<SerialPortInfo>& ports) const {
    ports.clear();
    const CUdevTtyDevices::Context context = CUdevTtyDevices::NewContext();
    std::vector<SerialPortInfo> found;
    const bool listed =
        CUdevTtyDevices::ForEachWithHardware(context.get(), [&found](udev_device* device) {
            const CUdevLibrary& udev = CUdevLibrary::Loaded();
            const char* node = udev.deviceGetDevnode(device);
            // Virtual terminals, the console and the pseudo-terminal master have no hardware above.
            if (node == nullptr || udev.deviceGetParent(device) == nullptr) {
                return;
            }
            SerialPortInfo port;
            port.device = node;
            port.name = Text(udev.deviceGetSysname(device));
            port.driver = Driver(device);
            port.uartType = Number(Attribute(device, "type"), 10);
            AddUsbFacts(device, port);
            if (port.kind != SerialPortInfo::Kind::kUsb && port.uartType >= 0) {
                port.kind = SerialPortInfo::Kind::kBuiltIn;
                const std::string uart = UartName(port.uartType);
                port.description = uart.empty() ? "UART" : "UART " + uart;
            }
            found.push_back(std::move(port));
        });
    if (listed) {
        ports = std::move(found);
    }
    return listed;
}

std::string CUdevPortFacts::SerialNumberOf(dev_t device) {
    const CUdevTtyDevices::Context context = CUdevTtyDevices::NewContext();
    if (!context) {
        return {};
    }
    const CUdevTtyDevices::Device tty(
        CUdevLibrary::Loaded().deviceNewFromDevnum(context.get(), 'c', device));
    if (!tty) {
        return {};
    }
    udev_device* usb = CUdevTtyDevices::UsbDeviceAbove(tty.get());
    return usb != nullptr ? Attribute(usb, "serial") : std::string();
}
