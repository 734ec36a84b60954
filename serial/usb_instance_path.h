#pragma once

#include <string>

struct SerialPortInfo;

// The USB identity that Windows writes into a device's instance path: vendor and product numbers
// and, where the device reports one, its serial number. "USB\VID_0403&PID_6001\A50285BI" carries
// all three; "FTDIBUS\VID_0403+PID_6001+A50285BIA\0000" (the adapter maker's own bus) puts the
// serial number after a '+' with the channel's letter appended; a last part that Windows made up
// for a device without a serial number ("5&2b9c2a3&0&2") holds '&' and is no serial number. Plain
// text, so that it is read the same way wherever it is tested.
class CUsbInstancePath {
public:
    // Fills vid, pid and, when the path carries one, serialNumber of port; returns whether vid
    // and pid were found (port is then a USB device).
    static bool Read(const std::string& instancePath, SerialPortInfo& port);
};
