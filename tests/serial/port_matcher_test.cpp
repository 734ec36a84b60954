/*
 * Checks how the text a user gives for a port is resolved against a list of ports. Plain names
 * pass through untouched, while texts that begin with "usb:" or "serial:" are searched for among
 * the USB adapters. Resolve returns a PortMatch, whose outcome, port and candidates are compared
 * with tables, and whose Problem text must explain a match that cannot be used. The port list is
 * built in memory, so no hardware is needed.
 */
#include "serial/port_matcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/fake_port_facts.h"

namespace {

using Outcome = PortMatch::Outcome;

// Two identical adapters without serial numbers (cheap clones), one with, an Arduino, a UART.
std::vector<SerialPortInfo> Ports() {
    // The order counts, since candidates are expected in list order. The UART comes first and must
    // never show up among them.
    return {
        Uart("/dev/ttyS0", 4),
        UsbPort("/dev/ttyUSB1", 0x0403, 0x6001, "A50285BI"),
        UsbPort("/dev/ttyUSB2", 0x1a86, 0x7523, ""),
        UsbPort("/dev/ttyUSB3", 0x1a86, 0x7523, ""),
        UsbPort("/dev/ttyACM0", 0x2341, 0x0043, "75833353035351E0A0B1"),
    };
}

TEST(PortMatcherTest, ResolvesPatternsAgainstThePortList) {
    // Candidates are expected in two cases only: the adapters that match when several do, and all
    // four USB adapters when none does. An id may have fewer than four digits, so "usb:2341:43"
    // finds product 0x0043, but five digits or a 0x prefix make the pattern malformed.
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
        const PortMatch match = CPortMatcher::Resolve(ports, c.text);
        EXPECT_EQ(match.outcome, c.outcome);
        EXPECT_EQ(match.Usable(), c.outcome == Outcome::kName || c.outcome == Outcome::kFound);
        // Problem must be empty exactly when the match is usable, so a caller may test either one.
        EXPECT_EQ(match.Problem(c.text).empty(), match.Usable());
        // The port is compared for usable matches only; the empty strings in the table's other
        // rows are placeholders.
        if (match.Usable()) {
            EXPECT_EQ(match.port, c.port);
        }
        std::vector<std::string> candidates;
        for (const SerialPortInfo& port : match.candidates) {
            candidates.push_back(port.device);
        }
        EXPECT_EQ(candidates, c.candidates);
    }
}

TEST(PortMatcherTest, ProblemSaysWhyAndWhatThereIs) {
    // The two texts that end in a colon lead into a list. The devices themselves are not in the
    // text; they are found in the match's candidates.
    const struct {
        std::vector<SerialPortInfo> ports;
        const char* text;
        const char* problem;
    } cases[] = {
        {{Uart("/dev/ttyS0", 4)},
         "usb:0403:6001",
         "no serial port matches 'usb:0403:6001'; no USB serial adapter is connected"},
        {Ports(), "usb:0403:6015",
         "no serial port matches 'usb:0403:6015'; the USB serial adapters are:"},
        {Ports(), "usb:1a86:7523",
         "2 serial ports match 'usb:1a86:7523'; name one by its serial number or device:"},
        {Ports(), "usb:6001",
         "'usb:6001' is not a USB id; write usb:VID:PID in hexadecimal, as in usb:0403:6001"},
        {Ports(), "serial:", "'serial:' names no serial number; write serial:NUMBER"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CPortMatcher::Resolve(c.ports, c.text).Problem(c.text), c.problem);
    }
}

TEST(PortMatcherTest, OnlyPatternsNeedThePortList) {
    // IsPattern looks at the prefix alone. "serial:" counts as a pattern although Resolve then
    // calls it malformed, so the user gets an explanation instead of a device named "serial:".
    for (const char* text : {"usb:0403:6001", "SERIAL:x", "serial:"}) {
        EXPECT_TRUE(CPortMatcher::IsPattern(text)) << text;
    }
    // The prefix has to stand at the very start and include its colon, which rules out
    // "/dev/usb:0403:6001" and "usb".
    for (const char* text : {"COM1", "/dev/usb:0403:6001", "ttyUSB0", "usb", ""}) {
        EXPECT_FALSE(CPortMatcher::IsPattern(text)) << text;
    }
}

}  // namespace
