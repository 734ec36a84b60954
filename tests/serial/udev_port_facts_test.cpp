#include "serial/udev_port_facts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "serial/port_catalog.h"
#include "serial/udev_device_monitor.h"
#include "serial/udev_library.h"
#include "serial/udev_tty_devices.h"

namespace {

// What this machine's sysfs says about its serial core ports: name and UART type, read directly.
std::map<std::string, int> SysfsUartTypes() {
    std::map<std::string, int> types;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/sys/class/tty", error)) {
        std::ifstream file(entry.path() / "type");
        int type = -1;
        if (file >> type) {
            types[entry.path().filename().string()] = type;
        }
    }
    return types;
}

// No adapter is plugged in here, but the UARTs the kernel registers are: udev must report each
// with the type sysfs shows, and the catalog must keep exactly those whose UART answers.
TEST(UdevPortFactsTest, ReportsTheUartTypeThatSysfsShows) {
    const std::map<std::string, int> expected = SysfsUartTypes();
    if (expected.empty()) {
        GTEST_SKIP() << "this machine has no serial core ports";
    }
    std::vector<SerialPortInfo> facts;
    ASSERT_TRUE(CUdevPortFacts().Ports(facts));
    std::map<std::string, int> reported;
    for (const SerialPortInfo& port : facts) {
        EXPECT_EQ(port.device.rfind("/dev/", 0), 0u) << port.device;
        if (port.uartType >= 0) {
            reported[port.name] = port.uartType;
            EXPECT_EQ(port.kind, SerialPortInfo::Kind::kBuiltIn) << port.name;
        }
    }
    EXPECT_EQ(reported, expected);

    std::vector<SerialPortInfo> listed;
    ASSERT_TRUE(CPortCatalog::List(listed));
    for (const auto& [name, type] : expected) {
        // Named in an init-capture: clang 14 cannot capture a structured binding itself.
        const bool kept = std::any_of(
            listed.begin(), listed.end(),
            [&wanted = name](const SerialPortInfo& port) { return port.name == wanted; });
        EXPECT_EQ(kept, type != 0) << name;
    }
}

// The hot-plug monitor sees the ports the way the port facts do: each port of the facts is
// among the devices it reports present, and a USB adapter is one to it too.
TEST(UdevPortFactsTest, TheMonitorSeesThePortsOfTheFacts) {
    CUdevDeviceMonitor monitor;
    std::string reason;
    if (!monitor.Start(reason)) {
        GTEST_SKIP() << reason;
    }
    std::vector<SerialPortInfo> facts;
    ASSERT_TRUE(CUdevPortFacts().Ports(facts));
    const std::vector<DeviceEvent> present = monitor.Present();
    for (const SerialPortInfo& port : facts) {
        const auto seen = std::find_if(present.begin(), present.end(), [&](const DeviceEvent& e) {
            return e.device == port.device;
        });
        ASSERT_NE(seen, present.end()) << port.device;
        EXPECT_EQ(seen->action, DeviceEvent::Action::kAdded);
        if (port.kind == SerialPortInfo::Kind::kUsb) {
            EXPECT_TRUE(seen->usb) << port.device;
        }
    }
}

// The port facts look only at the ttys with hardware behind them, without udev's look at each
// virtual one: they must find exactly the devices of udev's own enumeration that have a parent,
// with the same device nodes, and none that udev does not list.
TEST(UdevPortFactsTest, TheHardwareWalkFindsTheDevicesOfUdevsEnumerationThatHaveAParent) {
    const CUdevTtyDevices::Context context = CUdevTtyDevices::NewContext();
    if (!context) {
        GTEST_SKIP() << "udev is not available";
    }
    const CUdevLibrary& udev = CUdevLibrary::Loaded();
    const auto collect = [&udev](std::map<std::string, std::string>& found) {
        return [&udev, &found](udev_device* device) {
            if (udev.deviceGetParent(device) != nullptr) {
                const char* node = udev.deviceGetDevnode(device);
                found[udev.deviceGetSysname(device)] = node != nullptr ? node : "";
            }
        };
    };
    std::map<std::string, std::string> enumerated;
    ASSERT_TRUE(CUdevTtyDevices::ForEach(context.get(), collect(enumerated)));
    std::map<std::string, std::string> walked;
    ASSERT_TRUE(CUdevTtyDevices::ForEachWithHardware(context.get(), collect(walked)));
    EXPECT_EQ(walked, enumerated);
}

}  // namespace
