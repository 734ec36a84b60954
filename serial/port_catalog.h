#pragma once

#include <optional>
#include <string>
#include <vector>

class IPortFactSource;

// What the system knows about one serial port.
struct SerialPortInfo {
    enum class Kind { kUsb, kBuiltIn, kPseudoTerminal, kOther };

    std::string device;  // device path, "/dev/ttyUSB0"
    std::string name;    // the path's last part, "ttyUSB0"
    Kind kind = Kind::kOther;
    std::string description;  // the USB product or the UART's kind, "UART 16550A"
    std::string driver;       // the kernel driver behind the port, "ftdi_sio"
    // The serial core's UART type: 0 for a port with no UART behind it, -1 when the driver is
    // not a serial core driver (USB adapters).
    int uartType = -1;
    // USB adapters only: vid and pid are -1 when unknown, the texts empty.
    int vid = -1;
    int pid = -1;
    std::string manufacturer;
    std::string product;
    std::string serialNumber;
    std::string busLocation;  // "1-1.4"
    // "COM<n+1>" for /dev/ttyS<n>, else empty.
    std::string comAlias;

    // One line that tells the port apart from the others, for lists and combo boxes:
    // "ttyUSB0 - FT232R USB UART (0403:6001) A50285BI".
    std::string Label() const;
    // "0403:6001", or empty when either is unknown.
    std::string VidPid() const;
};

// The serial ports of this machine, sorted by device path. Ports whose UART does not answer (the
// legacy ttyS stubs a PC kernel creates whether or not there is hardware) are left out.
class CPortCatalog {
public:
    // False when the enumeration itself failed; ports is then empty.
    static bool List(std::vector<SerialPortInfo>& ports);
    static bool List(const IPortFactSource& source, std::vector<SerialPortInfo>& ports);

    // The one USB serial adapter connected, when there is exactly one.
    static std::optional<SerialPortInfo> OnlyUsbAdapter();
    static std::optional<SerialPortInfo> OnlyUsbAdapter(const std::vector<SerialPortInfo>& ports);

    // The port at devicePath: its entry in ports (also when reached through a link such as
    // /dev/serial/by-id/...), else what the device node itself shows (a pseudo-terminal);
    // nothing when there is no such device.
    static std::optional<SerialPortInfo> Describe(const std::vector<SerialPortInfo>& ports,
                                                  const std::string& devicePath);

    // The USB serial number of the adapter behind the device at devicePath (a link to it
    // included); empty when it has none or there is no such device. On Linux the device is
    // found by its device number alone, without going through every tty of the machine.
    static std::string SerialNumberOf(const std::string& devicePath);

    // "COM<n+1>" for a name "ttyS<n>", else empty.
    static std::string ComAlias(const std::string& name);
};
