#include "serial/usb_instance_path.h"

#include <gtest/gtest.h>

#include "serial/port_catalog.h"

// The USB identity Windows writes into a device's instance path, read on any system: what
// -p usb:VID:PID and -p serial:NUMBER find a Windows port by.

namespace {

TEST(UsbInstancePathTest, ReadsIdsAndTheSerialNumberTheDeviceGave) {
    struct Case {
        const char* path;
        bool usb;
        int vid;
        int pid;
        const char* serialNumber;
    };
    const Case cases[] = {
        // The USB bus: the last part is the device's own serial number, in its own case.
        {"USB\\VID_0403&PID_6001\\A50285bi", true, 0x0403, 0x6001, "A50285bi"},
        // Windows' own name for a device without a serial number holds '&'.
        {"USB\\VID_1A86&PID_7523\\5&2B9C2A3&0&2", true, 0x1A86, 0x7523, ""},
        // One interface of a composite device: its serial number is its parent's, not here.
        {"USB\\VID_2341&PID_0043&MI_00\\6&1234ABCD&0&0000", true, 0x2341, 0x0043, ""},
        // The adapter maker's own bus: after a '+', with the channel's letter appended.
        {"FTDIBUS\\VID_0403+PID_6010+FT4ZS6I6A\\0000", true, 0x0403, 0x6010, "FT4ZS6I6"},
        // Ids in lower case are ids all the same.
        {"usb\\vid_10c4&pid_ea60\\0001", true, 0x10C4, 0xEA60, "0001"},
        // A built-in port and a damaged id are no USB devices.
        {"ACPI\\PNP0501\\1", false, -1, -1, ""},
        {"USB\\VID_04X3&PID_6001\\A50285BI", false, -1, -1, ""},
        {"USB\\VID_0403", false, -1, -1, ""},
    };
    for (const Case& c : cases) {
        SerialPortInfo port;
        port.serialNumber = "left from before";
        EXPECT_EQ(CUsbInstancePath::Read(c.path, port), c.usb) << c.path;
        EXPECT_EQ(port.vid, c.vid) << c.path;
        EXPECT_EQ(port.pid, c.pid) << c.path;
        if (c.usb) {
            EXPECT_EQ(port.serialNumber, c.serialNumber) << c.path;
        }
    }
}

}  // namespace
