#pragma once

#include <string>
#include <utility>
#include <vector>

#include "serial/port_fact_source.h"

// A machine's serial ports as a fixed list, in place of what udev would say.
class CFakePortFacts : public IPortFactSource {
public:
    explicit CFakePortFacts(std::vector<SerialPortInfo> ports, bool works = true)
        : m_ports(std::move(ports)), m_works(works) {}

    bool Ports(std::vector<SerialPortInfo>& ports) const override {
        ports = m_works ? m_ports : std::vector<SerialPortInfo>{};
        return m_works;
    }

private:
    std::vector<SerialPortInfo> m_ports;
    bool m_works;
};

// The ports as the system reports them, for building fake machines.
inline SerialPortInfo UsbPort(const std::string& device, int vid, int pid,
                              const std::string& serialNumber, const std::string& product = "",
                              const std::string& manufacturer = "") {
    SerialPortInfo port;
    port.device = device;
    port.name = device.substr(device.rfind('/') + 1);
    port.kind = SerialPortInfo::Kind::kUsb;
    port.vid = vid;
    port.pid = pid;
    port.serialNumber = serialNumber;
    port.product = product;
    port.description = product;
    port.manufacturer = manufacturer;
    return port;
}

inline SerialPortInfo Uart(const std::string& device, int uartType) {
    SerialPortInfo port;
    port.device = device;
    port.name = device.substr(device.rfind('/') + 1);
    port.kind = SerialPortInfo::Kind::kBuiltIn;
    port.uartType = uartType;
    port.description = uartType == 4 ? "UART 16550A" : "UART";
    port.driver = "serial8250";
    return port;
}
