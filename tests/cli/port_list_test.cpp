#include "cli/port_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli_port_problem_text.h"
#include "cli_process.h"
#include "fakes/fake_port_facts.h"
#include "serial/port_diagnosis.h"
#include "serial/pseudo_terminal.h"

namespace {

// The machine a user with an adapter has, through the catalog as --list-ports sees it: stubs
// gone, COM aliases set, sorted.
std::vector<SerialPortInfo> Machine() {
    SerialPortInfo ftdi =
        UsbPort("/dev/ttyUSB0", 0x0403, 0x6001, "A50285BI", "FT232R USB UART", "FTDI");
    ftdi.busLocation = "1-1.4";
    ftdi.driver = "ftdi_sio";
    std::vector<SerialPortInfo> ports;
    CPortCatalog::List(CFakePortFacts({ftdi, Uart("/dev/ttyS1", 0), Uart("/dev/ttyS0", 4)}), ports);
    return ports;
}

TEST(PortListTest, TextGivesOnePortALineWithItsAliasAndFacts) {
    EXPECT_EQ(CPortList::Text(Machine()),
              "/dev/ttyS0    COM1  built-in UART 16550A, driver serial8250\n"
              "/dev/ttyUSB0        USB 0403:6001 FTDI FT232R USB UART, serial A50285BI, "
              "bus 1-1.4, driver ftdi_sio\n");
    // Without any COM port there is no alias column; a port the system knows nothing of still
    // gets its line, without trailing blanks.
    SerialPortInfo bare;
    bare.device = "/dev/rfcomm0";
    EXPECT_EQ(CPortList::Text({bare, UsbPort("/dev/ttyACM0", 0x2341, 0x43, "")}),
              "/dev/rfcomm0\n"
              "/dev/ttyACM0  USB 2341:0043\n");
    EXPECT_EQ(CPortList::Text({}), "");
    // A pseudo-terminal says it is one; a simulated board's says whose it is as well.
    SerialPortInfo terminal;
    terminal.device = "/dev/pts/3";
    terminal.kind = SerialPortInfo::Kind::kPseudoTerminal;
    terminal.description = "pseudo-terminal";
    SerialPortInfo board = terminal;
    board.device = "/dev/pts/4";
    board.description = "simulated board (z417-sim 4242)";
    EXPECT_EQ(CPortList::Text({terminal, board}),
              "/dev/pts/3  pseudo-terminal\n"
              "/dev/pts/4  pseudo-terminal, simulated board (z417-sim 4242)\n");
}

TEST(PortListTest, JsonHasTheSameKeysForEveryPortAndNullForTheUnknown) {
    EXPECT_EQ(CPortList::Json(Machine()),
              "[\n"
              "  {\"device\": \"/dev/ttyS0\", \"name\": \"ttyS0\", \"kind\": \"built-in\", "
              "\"com_alias\": \"COM1\", \"description\": \"UART 16550A\", \"driver\": "
              "\"serial8250\", \"vid\": null, \"pid\": null, \"manufacturer\": null, \"product\": "
              "null, \"serial_number\": null, \"bus_location\": null},\n"
              "  {\"device\": \"/dev/ttyUSB0\", \"name\": \"ttyUSB0\", \"kind\": \"usb\", "
              "\"com_alias\": null, \"description\": \"FT232R USB UART\", \"driver\": "
              "\"ftdi_sio\", \"vid\": \"0403\", \"pid\": \"6001\", \"manufacturer\": \"FTDI\", "
              "\"product\": \"FT232R USB UART\", \"serial_number\": \"A50285BI\", "
              "\"bus_location\": \"1-1.4\"}\n"
              "]\n");
    EXPECT_EQ(CPortList::Json({}), "[]\n");
}

TEST(PortListTest, JsonEscapesWhatADeviceMayReport) {
    const struct {
        const char* product;
        const char* json;
    } cases[] = {
        {"Say \"hi\"", "\"Say \\\"hi\\\"\""},
        {"C:\\port", "\"C:\\\\port\""},
        {"line\nbreak\ttab", "\"line\\nbreak\\ttab\""},
        {"bell\x07", "\"bell\\u0007\""},
        {"Ger\xc3\xa4t \xe2\x82\xac", "\"Ger\xc3\xa4t \xe2\x82\xac\""},  // UTF-8 as it is
        {"bad \xff byte", "\"bad \\ufffd byte\""},
        {"cut \xe2\x82", "\"cut \\ufffd\\ufffd\""},
        {"overlong \xc0\xaf", "\"overlong \\ufffd\\ufffd\""},
        {"surrogate \xed\xa0\x80", "\"surrogate \\ufffd\\ufffd\\ufffd\""},
    };
    for (const auto& c : cases) {
        const std::string json =
            CPortList::Json({UsbPort("/dev/ttyUSB0", 1, 2, "", c.product, "")});
        const std::string key = "\"product\": ";
        const std::size_t start = json.find(key) + key.size();
        EXPECT_EQ(json.substr(start, json.find(", \"serial_number\"") - start), c.json)
            << c.product;
    }
}

TEST(PortListTest, MatchErrorListsTheCandidates) {
    std::vector<SerialPortInfo> ports = {
        UsbPort("/dev/ttyUSB0", 0x1a86, 0x7523, "", "USB Serial"),
        UsbPort("/dev/ttyUSB1", 0x1a86, 0x7523, "", "USB Serial"),
        Uart("/dev/ttyS0", 4),
    };
    EXPECT_EQ(CPortList::MatchError(CPortResolver::Resolve("usb:1a86:7523", ports)),
              "2 serial ports match 'usb:1a86:7523'; name one by its serial number or device:\n"
              "  /dev/ttyUSB0  USB 1a86:7523 USB Serial\n"
              "  /dev/ttyUSB1  USB 1a86:7523 USB Serial\n");
    EXPECT_EQ(CPortList::MatchError(CPortResolver::Resolve("serial:X1", ports)),
              "no serial port matches 'serial:X1'; the USB serial adapters are:\n"
              "  /dev/ttyUSB0  USB 1a86:7523 USB Serial\n"
              "  /dev/ttyUSB1  USB 1a86:7523 USB Serial\n");
}

TEST(PortListTest, MissingPortNamesTheOnlyAdapter) {
    const std::string list = "'z417-load --list-ports' lists the serial ports of this machine.";
    const struct {
        const char* name;
        std::optional<SerialPortInfo> only;
        const char* port;
        const char* device;
        std::string reason;
    } cases[] = {
        {"no adapter", std::nullopt, "COM1", "/dev/ttyS0",
         "there is no device /dev/ttyS0 (port 'COM1'); " + list},
        {"adapter with a serial number",
         UsbPort("/dev/ttyUSB1", 0x0403, 0x6001, "A50285BI", "FT232R USB UART"), "/dev/ttyUSB0",
         "/dev/ttyUSB0",
         "there is no device /dev/ttyUSB0; the only USB serial adapter connected is ttyUSB1 - "
         "FT232R USB UART (0403:6001) A50285BI: '-p /dev/ttyUSB1', or '-p serial:A50285BI' under "
         "any name, opens it."},
        {"adapter without one", UsbPort("/dev/ttyACM0", 0x2341, 0x43, ""), "ttyUSB0",
         "/dev/ttyUSB0",
         "there is no device /dev/ttyUSB0 (port 'ttyUSB0'); the only USB serial adapter "
         "connected is ttyACM0 (2341:0043): '-p /dev/ttyACM0', or '-p usb:2341:0043' under any "
         "name, opens it."},
        // The adapter is the missing device itself (it went away while the list was taken).
        {"the adapter is the port", UsbPort("/dev/ttyUSB0", 0x0403, 0x6001, "A"), "/dev/ttyUSB0",
         "/dev/ttyUSB0", "there is no device /dev/ttyUSB0; " + list},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(
            CCliPortProblemText().Reason(CPortDiagnosis::MissingPort(c.port, c.device, c.only)),
            c.reason)
            << c.name;
    }
}

TEST(PortListTest, ListPortsDescribesTheOnePortThatPNames) {
    TempDir config;
    PseudoTerminal pty;
    ASSERT_TRUE(pty.Ready());
    const std::string name = pty.Path().substr(5);

    ProcessResult r = RunLoader({"--list-ports", "-p", pty.Path()}, config.Path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, pty.Path() + "  pseudo-terminal\n");

    r = RunLoader({"--list-ports", "--json", "-p", pty.Path()}, config.Path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "[\n  {\"device\": \"" + pty.Path() + "\", \"name\": \"" + name +
                         "\", \"kind\": \"pseudo-terminal\", \"com_alias\": null, "
                         "\"description\": \"pseudo-terminal\", \"driver\": null, \"vid\": null, "
                         "\"pid\": null, \"manufacturer\": null, \"product\": null, "
                         "\"serial_number\": null, \"bus_location\": null}\n]\n");

    r = RunLoader({"--list-ports", "-p", "/dev/z417-no-such-port"}, config.Path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "z417-load: there is no device /dev/z417-no-such-port\n");
}

// A board that is not there is a failed download however it is named; only a pattern written
// wrong is a usage error.
TEST(PortListTest, PatternsThatMatchNoPortFailAndMalformedOnesAreUsageErrors) {
    TempDir config;
    // No adapter has the id ffff:ffff; a download, a dry run, several boards and the list all
    // refuse it before anything else happens, as a port name that names no device fails.
    const std::vector<std::vector<std::string>> runs = {
        {"-p", "usb:ffff:ffff", DataFile("one_byte.hex")},
        {"-n", "-p", "usb:FFFF:FFFF", DataFile("one_byte.hex")},
        {"--list-ports", "-p", "usb:ffff:ffff"},
        {"--ports", "usb:ffff:ffff,/dev/z417-no-such-port", DataFile("one_byte.hex")},
    };
    for (const auto& args : runs) {
        const ProcessResult r = RunLoader(args, config.Path());
        EXPECT_EQ(r.status, 1) << args[1];
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("z417-load: no serial port matches 'usb:", 0), 0u) << r.err;
    }
    const ProcessResult missing =
        RunLoader({"-p", "/dev/z417-no-such-port", DataFile("one_byte.hex")}, config.Path());
    EXPECT_EQ(missing.status, 1) << missing.err;
    const ProcessResult malformed = RunLoader({"-p", "usb:0403", "x.hex"}, config.Path());
    EXPECT_EQ(malformed.status, 2);
    EXPECT_NE(malformed.err.find("'usb:0403' is not a USB id"), std::string::npos);

    // --json alone is a download's record; a dry run has none to give.
    const ProcessResult json = RunLoader({"--json", "-n", "x.hex"}, config.Path());
    EXPECT_EQ(json.status, 2);
    EXPECT_NE(json.err.find("--json needs a download, not a dry run"), std::string::npos)
        << json.err;
}

}  // namespace
