/*
 * Checks how a list of serial ports is filtered, sorted, named and described. The listing tests
 * hand a scripted source to CPortCatalog::List and compare the list that comes back, while
 * ComAlias, OnlyUsbAdapter and Label are tried on names and ports built by hand. Describe is the
 * exception: it is given real device nodes, so that test opens a pseudo-terminal and makes a
 * symbolic link to it.
 */
#include "serial/port_catalog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fakes/fake_port_facts.h"
#include "serial/pseudo_terminal.h"

namespace {

std::vector<std::string> Devices(const std::vector<SerialPortInfo>& ports) {
    std::vector<std::string> devices;
    for (const SerialPortInfo& port : ports) {
        devices.push_back(port.device);
    }
    return devices;
}

// A PC: 32 legacy ttyS stubs of which only ttyS0 and ttyS4 have a UART, two USB adapters and a
// port whose driver is no serial core driver.
std::vector<SerialPortInfo> PcPorts() {
    std::vector<SerialPortInfo> ports;
    // Counting down hands the ttyS ports over in falling order, so the ascending list expected
    // later shows that List sorts them.
    for (int line = 31; line >= 0; --line) {
        ports.push_back(Uart("/dev/ttyS" + std::to_string(line), line == 0 || line == 4 ? 4 : 0));
    }
    ports.push_back(UsbPort("/dev/ttyUSB0", 0x0403, 0x6001, "A50285BI", "FT232R USB UART"));
    ports.push_back(UsbPort("/dev/ttyACM0", 0x2341, 0x0043, "", "Uno"));
    SerialPortInfo bluetooth;
    bluetooth.device = "/dev/rfcomm0";
    bluetooth.driver = "rfcomm";
    ports.push_back(bluetooth);
    return ports;
}

TEST(PortCatalogTest, LeavesOutStubsWithoutUartSortsAndNamesComAliases) {
    std::vector<SerialPortInfo> ports;
    // PcPorts gives 35 ports, 32 ttyS lines and three others. The 30 lines built with 0 drop out,
    // which leaves the five below.
    ASSERT_TRUE(CPortCatalog::List(CFakePortFacts(PcPorts()), ports));
    EXPECT_EQ(Devices(ports),
              (std::vector<std::string>{"/dev/rfcomm0", "/dev/ttyACM0", "/dev/ttyS0", "/dev/ttyS4",
                                        "/dev/ttyUSB0"}));
    EXPECT_EQ(ports[0].name, "rfcomm0");  // filled in from the path when the source gave none
    EXPECT_EQ(ports[2].comAlias, "COM1");
    EXPECT_EQ(ports[3].comAlias, "COM5");
    EXPECT_EQ(ports[4].comAlias, "");
}

TEST(PortCatalogTest, FailingSourceGivesNoPorts) {
    // The list starts out filled, so finding it empty afterwards proves that a failing List clears
    // what the caller passed in.
    std::vector<SerialPortInfo> ports = PcPorts();
    EXPECT_FALSE(CPortCatalog::List(CFakePortFacts(PcPorts(), false), ports));
    EXPECT_TRUE(ports.empty());
}

TEST(PortCatalogTest, ComAliasOnlyForTtySAndANumber) {
    // The alias is the line number plus one, so ttyS9 becomes COM10. A missing number, a sign or a
    // trailing letter gives an empty alias, and so does a name that merely begins with "tty".
    const struct {
        const char* name;
        const char* alias;
    } cases[] = {
        {"ttyS0", "COM1"}, {"ttyS9", "COM10"}, {"ttyS31", "COM32"}, {"ttyS", ""},
        {"ttyS1a", ""},    {"ttyS-1", ""},     {"ttyUSB0", ""},     {"ttySAC0", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CPortCatalog::ComAlias(c.name), c.alias) << c.name;
    }
}

TEST(PortCatalogTest, OnlyUsbAdapterWhenExactlyOne) {
    const SerialPortInfo usb0 = UsbPort("/dev/ttyUSB0", 0x0403, 0x6001, "A50285BI");
    const SerialPortInfo acm0 = UsbPort("/dev/ttyACM0", 0x2341, 0x0043, "");
    const SerialPortInfo uart = Uart("/dev/ttyS0", 4);
    const struct {
        const char* name;
        std::vector<SerialPortInfo> ports;
        const char* only;  // nullptr: none
    } cases[] = {
        {"no port", {}, nullptr},
        {"only a UART", {uart}, nullptr},
        {"one adapter beside a UART", {uart, usb0}, "/dev/ttyUSB0"},
        {"two adapters", {usb0, acm0}, nullptr},
    };
    for (const auto& c : cases) {
        const auto only = CPortCatalog::OnlyUsbAdapter(c.ports);
        if (c.only == nullptr) {
            EXPECT_FALSE(only) << c.name;
        } else {
            // This has to be an ASSERT, because the next line dereferences the result.
            ASSERT_TRUE(only) << c.name;
            EXPECT_EQ(only->device, c.only) << c.name;
        }
    }
}

TEST(PortCatalogTest, LabelTellsUsbAdaptersApart) {
    EXPECT_EQ(UsbPort("/dev/ttyUSB0", 0x0403, 0x6001, "A50285BI", "FT232R USB UART").Label(),
              "ttyUSB0 - FT232R USB UART (0403:6001) A50285BI");
    // The product id is passed as 0x43 and still has to appear as 0043, padded to four digits.
    // Without a product text or serial number, their places in the label vanish altogether.
    EXPECT_EQ(UsbPort("/dev/ttyACM0", 0x2341, 0x43, "").Label(), "ttyACM0 (2341:0043)");
    EXPECT_EQ(Uart("/dev/ttyS0", 4).Label(), "ttyS0 - UART 16550A");
}

TEST(PortCatalogTest, DescribesListedPortsByPathOrLinkAndPseudoTerminalsByTheirNode) {
    PseudoTerminal pty;
    ASSERT_TRUE(pty.Ready());
    std::vector<SerialPortInfo> ports = {UsbPort(pty.Path(), 0x0403, 0x6001, "A50285BI")};

    // A link such as /dev/serial/by-id/... reaches the listed port it points to.
    const std::filesystem::path link =
        std::filesystem::temp_directory_path() / ("z417-port-link-" + std::to_string(getpid()));
    // A link left by an earlier run with the same process id would make create_symlink throw.
    std::filesystem::remove(link);
    std::filesystem::create_symlink(pty.Path(), link);
    const auto linked = CPortCatalog::Describe(ports, link.string());
    // Removed before the result is checked, since a failing ASSERT leaves the test at once and
    // would leave the link behind.
    std::filesystem::remove(link);
    ASSERT_TRUE(linked);
    EXPECT_EQ(linked->serialNumber, "A50285BI");

    // Not in the list: the device node shows a pseudo-terminal.
    const auto pseudo = CPortCatalog::Describe({}, pty.Path());
    ASSERT_TRUE(pseudo);
    EXPECT_EQ(pseudo->kind, SerialPortInfo::Kind::kPseudoTerminal);
    // Dropping five characters takes off "/dev/", so "/dev/pts/7" is expected under the name
    // "pts/7".
    EXPECT_EQ(pseudo->name, pty.Path().substr(5));

    const auto null = CPortCatalog::Describe({}, "/dev/null");
    ASSERT_TRUE(null);
    EXPECT_EQ(null->kind, SerialPortInfo::Kind::kOther);

    EXPECT_FALSE(CPortCatalog::Describe(ports, "/dev/z417-no-such-port"));
}

}  // namespace
