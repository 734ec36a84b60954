#pragma once

#include <string>
#include <vector>

// What the system knows about one serial port.
struct SerialPortInfo {
    enum class Kind { kUsb, kBuiltIn, kPseudoTerminal, kOther };

    std::string device;  // device path, "/dev/ttyUSB0"
    std::string name;    // the path's last part, "ttyUSB0"
    Kind kind = Kind::kOther;
    std::string description;  // the driver's or the USB product's description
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
};

// The serial ports of this machine, sorted by device path.
class CPortCatalog {
public:
    // False when the enumeration itself failed; ports is then empty.
    static bool List(std::vector<SerialPortInfo>& ports);
};
