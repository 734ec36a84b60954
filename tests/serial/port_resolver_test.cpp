#include "serial/port_resolver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/fake_port_facts.h"

namespace {

using Outcome = PortResolution::Outcome;
using Kind = PortProblem::Kind;

// Two identical adapters without serial numbers (cheap clones), one with, an Arduino, a UART.
std::vector<SerialPortInfo> Ports() {
    return {
        Uart("/dev/ttyS0", 4),
        UsbPort("/dev/ttyUSB1", 0x0403, 0x6001, "A50285BI"),
        UsbPort("/dev/ttyUSB2", 0x1a86, 0x7523, ""),
        UsbPort("/dev/ttyUSB3", 0x1a86, 0x7523, ""),
        UsbPort("/dev/ttyACM0", 0x2341, 0x0043, "75833353035351E0A0B1"),
    };
}

TEST(PortResolverTest, NamesMapToDevicePaths) {
    const struct {
        const char* name;
        const char* path;
    } cases[] = {
        {"COM1", "/dev/ttyS0"},       {"COM2", "/dev/ttyS1"},
        {"COM10", "/dev/ttyS9"},      {"com3", "/dev/ttyS2"},  // Windows port names ignore case
        {"COM0", "/dev/COM0"},        {"COM01", "/dev/COM01"},
        {"COMx", "/dev/COMx"},        {"COM", "/dev/COM"},
        {"COM-1", "/dev/COM-1"},      {"COM1 ", "/dev/COM1 "},
        {"ttyUSB0", "/dev/ttyUSB0"},  {"serial/by-id/usb-board", "/dev/serial/by-id/usb-board"},
        {"/dev/pts/7", "/dev/pts/7"}, {"/tmp/COM1", "/tmp/COM1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CPortResolver::DevicePath(c.name), c.path) << c.name;
        const PortResolution resolution = CPortResolver::Resolve(c.name, Ports());
        EXPECT_EQ(resolution.devicePath, c.path) << c.name;
    }
}

TEST(PortResolverTest, ResolvesPatternsAgainstThePortList) {
    const struct {
        const char* text;
        Outcome outcome;
        const char* port;  // the device for kFound, the text itself for kName
        std::vector<std::string> candidates;
    } cases[] = {
        {"COM1", Outcome::kName, "COM1", {}},
        {"/dev/ttyUSB1", Outcome::kName, "/dev/ttyUSB1", {}},
        {"ttyUSB0", Outcome::kName, "ttyUSB0", {}},
        {"usb:0403:6001", Outcome::kFound, "/dev/ttyUSB1", {}},
        {"usb:2341:43", Outcome::kFound, "/dev/ttyACM0", {}},
        {"serial:A50285BI", Outcome::kFound, "/dev/ttyUSB1", {}},
        {"serial:75833353035351E0A0B1", Outcome::kFound, "/dev/ttyACM0", {}},
        // Hex digits in either case, the prefix in any case.
        {"usb:1A86:7523", Outcome::kAmbiguous, "", {"/dev/ttyUSB2", "/dev/ttyUSB3"}},
        {"USB:0403:6001", Outcome::kFound, "/dev/ttyUSB1", {}},
        {"Serial:A50285BI", Outcome::kFound, "/dev/ttyUSB1", {}},
        // A serial number is compared as the adapter reports it.
        {"serial:a50285bi",
         Outcome::kUnknown,
         "",
         {"/dev/ttyUSB1", "/dev/ttyUSB2", "/dev/ttyUSB3", "/dev/ttyACM0"}},
        {"usb:0403:6015",
         Outcome::kUnknown,
         "",
         {"/dev/ttyUSB1", "/dev/ttyUSB2", "/dev/ttyUSB3", "/dev/ttyACM0"}},
        {"usb:0403", Outcome::kMalformed, "", {}},
        {"usb:0403:", Outcome::kMalformed, "", {}},
        {"usb:04031:6001", Outcome::kMalformed, "", {}},
        {"usb:0x403:6001", Outcome::kMalformed, "", {}},
        {"usb:0403:6001:1", Outcome::kMalformed, "", {}},
        {"serial:", Outcome::kMalformed, "", {}},
    };
    const std::vector<SerialPortInfo> ports = Ports();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const PortResolution resolution = CPortResolver::Resolve(c.text, ports);
        EXPECT_EQ(resolution.outcome, c.outcome);
        EXPECT_EQ(resolution.Usable(), c.outcome == Outcome::kName || c.outcome == Outcome::kFound);
        EXPECT_EQ(!resolution.problem.has_value(), resolution.Usable());
        if (resolution.Usable()) {
            EXPECT_EQ(resolution.port, c.port);
        }
        std::vector<std::string> candidates;
        for (const SerialPortInfo& port : resolution.candidates) {
            candidates.push_back(port.device);
        }
        EXPECT_EQ(candidates, c.candidates);
    }
}

// A name that names no device comes with the problem the front ends word: its kind, the name
// as given and the adapters to choose from.
TEST(PortResolverTest, ANameThatNamesNoDeviceCarriesItsProblem) {
    const struct {
        const char* text;
        Kind kind;
        std::vector<std::string> candidates;
    } cases[] = {
        {"usb:0403:6015",
         Kind::kNoMatch,
         {"/dev/ttyUSB1", "/dev/ttyUSB2", "/dev/ttyUSB3", "/dev/ttyACM0"}},
        {"usb:1a86:7523", Kind::kSeveralMatch, {"/dev/ttyUSB2", "/dev/ttyUSB3"}},
        {"usb:6001", Kind::kBadUsbId, {}},
        {"SERIAL:", Kind::kNoSerialNumber, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const PortResolution resolution = CPortResolver::Resolve(c.text, Ports());
        ASSERT_TRUE(resolution.problem.has_value());
        EXPECT_EQ(resolution.problem->kind, c.kind);
        EXPECT_EQ(resolution.problem->portName, c.text);
        EXPECT_EQ(resolution.devicePath, "");
        std::vector<std::string> candidates;
        for (const PortProblem::Adapter& adapter : resolution.problem->candidates) {
            candidates.push_back(adapter.device);
        }
        EXPECT_EQ(candidates, c.candidates);
    }
    const PortResolution unlisted =
        CPortResolver::Resolve("usb:0403:6001", CFakePortFacts({}, false));
    EXPECT_EQ(unlisted.outcome, Outcome::kUnlisted);
    ASSERT_TRUE(unlisted.problem.has_value());
    EXPECT_EQ(unlisted.problem->kind, Kind::kPortsUnlisted);
    // An ordinary name needs no list, so a list that cannot be had is no problem for it.
    EXPECT_TRUE(CPortResolver::Resolve("COM1", CFakePortFacts({}, false)).Usable());
}

TEST(PortResolverTest, OnlyPatternsNeedThePortList) {
    for (const char* text : {"usb:0403:6001", "SERIAL:x", "serial:"}) {
        EXPECT_TRUE(CPortResolver::IsPattern(text)) << text;
    }
    for (const char* text : {"COM1", "/dev/usb:0403:6001", "ttyUSB0", "usb", ""}) {
        EXPECT_FALSE(CPortResolver::IsPattern(text)) << text;
    }
}

TEST(PortResolverTest, AllUsbAdaptersAreTheUsbPortsOnly) {
    EXPECT_EQ(
        CPortResolver::UsbAdapters(Ports()),
        (std::vector<std::string>{"/dev/ttyUSB1", "/dev/ttyUSB2", "/dev/ttyUSB3", "/dev/ttyACM0"}));
}

}  // namespace
