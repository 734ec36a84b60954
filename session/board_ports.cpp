#include "session/board_ports.h"

#include <filesystem>
#include <mutex>
#include <vector>

#include "serial/port_catalog.h"
#include "serial/system_serial_port.h"

namespace {

std::string Canonical(const std::string& path) {
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::canonical(path, error);
    return error ? path : resolved.string();
}

// The USB serial number of the adapter behind device, empty when it has none.
std::string SerialNumber(const std::string& device) {
    std::vector<SerialPortInfo> ports;
    if (!CPortCatalog::List(ports)) {
        return {};
    }
    const std::string wanted = Canonical(device);
    for (const SerialPortInfo& info : ports) {
        if (Canonical(info.device) == wanted) {
            return info.serialNumber;
        }
    }
    return {};
}

}  // namespace

BoardPorts BoardPorts::Serial() {
    BoardPorts ports;
    ports.makeLink = [](const std::string&) -> std::unique_ptr<IByteLink> {
        return std::make_unique<CSystemSerialPort>();
    };
    // The system's port list is asked from one board's thread at a time: libudev keeps state of
    // its own that several enumerations at once would share.
    ports.serialNumber = [lock = std::make_shared<std::mutex>()](const std::string& device) {
        const std::lock_guard held(*lock);
        return SerialNumber(device);
    };
    ports.startThread = [](std::function<void()> body) { return std::thread(std::move(body)); };
    return ports;
}
