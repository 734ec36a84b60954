// The boards' lines on Windows: each port as it is, with no look for other holders.
#include "session/board_ports.h"

#include "serial/port_catalog.h"
#include "serial/system_serial_port.h"

BoardPorts BoardPorts::Serial(const std::vector<std::string>& /*devices*/) {
    BoardPorts ports;
    ports.makeLink = [](const std::string&) -> std::unique_ptr<IByteLink> {
        return std::make_unique<CSystemSerialPort>();
    };
    // Each look-up has a udev context of its own, so boards' threads may ask at once.
    ports.serialNumber = [](const std::string& port) {
        return CPortCatalog::SerialNumberOf(CSystemSerialPort::DevicePath(port));
    };
    ports.startThread = [](std::function<void()> body) { return std::thread(std::move(body)); };
    return ports;
}
