// The port's problems as the command line words them: each kind's text, and the texts of the
// problems the port finds on real paths.

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "cli/cli_port_problem_text.h"
#include "fakes/fake_port_facts.h"
#include "serial/port_diagnosis.h"
#include "serial/port_resolver.h"
#include "support/hex_fixture.h"

namespace {

using hexfixture::TempDir;
using Kind = PortProblem::Kind;

const std::string kListHint = "'z417-load --list-ports' lists the serial ports of this machine.";

PortProblem Problem(Kind kind, int error = 0) {
    PortProblem problem;
    problem.kind = kind;
    problem.error = error;
    problem.portName = "ttyUSB0";
    problem.devicePath = "/dev/ttyUSB0";
    return problem;
}

PortProblem WithAccess(unsigned mode, bool inGroup, bool listed, std::string group = "dialout") {
    PortProblem problem = Problem(Kind::kPermission, EACCES);
    problem.access = PortProblem::Access{0, "root", 20, std::move(group), mode, inGroup, listed};
    return problem;
}

PortProblem Held(std::vector<PortProblem::Process> holders,
                 std::optional<PortProblem::LockFile> lockFile, Kind kind = Kind::kHeldByProcess) {
    PortProblem problem = Problem(kind, EBUSY);
    problem.holders = std::move(holders);
    problem.lockFile = std::move(lockFile);
    return problem;
}

TEST(CliPortProblemTextTest, EachKindInTheCommandLinesTerms) {
    PortProblem refused = Problem(Kind::kSettingsRefused, EINVAL);
    refused.baudRate = 123;
    const PortProblem::LockFile minicomLock{"/run/lock/LCK..ttyUSB0", {77, "minicom"}};
    const struct {
        const char* name;
        PortProblem problem;
        std::string text;
    } cases[] = {
        {"no such device", Problem(Kind::kNoSuchDevice, ENOENT),
         "there is no device /dev/ttyUSB0 (port 'ttyUSB0'); " + kListHint},
        {"permission, not in the group", WithAccess(0660, false, false),
         "permission denied on /dev/ttyUSB0, which belongs to group 'dialout'; add your user to "
         "it (sudo usermod -aG dialout $USER) and log out and in again."},
        {"permission, in the group from the next login on", WithAccess(0660, false, true),
         "permission denied on /dev/ttyUSB0, which belongs to group 'dialout'; you are a member "
         "of 'dialout', but not yet in this session: log out and in again (or run 'newgrp "
         "dialout')."},
        {"permission, in the group already", WithAccess(0660, true, true),
         "permission denied on /dev/ttyUSB0, which belongs to group 'dialout', and this process "
         "is in that group already: something else refuses it (an access control list or a "
         "security module); ask the administrator."},
        {"permission, owner only", WithAccess(0600, true, true),
         "permission denied on /dev/ttyUSB0, which belongs to group 'dialout', but only its owner "
         "'root' may open it (mode 0600); ask the administrator for access to it."},
        {"permission, group without a name", WithAccess(0660, false, false, ""),
         "permission denied on /dev/ttyUSB0, which belongs to group 20; ask for access to it."},
        {"permission, device not looked at", Problem(Kind::kPermission, EACCES),
         "permission denied on /dev/ttyUSB0."},
        {"held by one process", Held({{42, "screen"}}, std::nullopt),
         "/dev/ttyUSB0 is in use by process 42 (screen); end it or close the port there, then try "
         "again."},
        {"held by two, the lock file's owner among them",
         Held({{42, "screen"}, {77, "minicom"}}, minicomLock),
         "/dev/ttyUSB0 is in use by processes 42 (screen), 77 (minicom); end it or close the port "
         "there, then try again."},
        {"held by one, locked by another", Held({{42, "screen"}}, minicomLock),
         "/dev/ttyUSB0 is in use by processes 42 (screen), 77 (minicom); end it or close the port "
         "there, then try again."},
        {"lock file only", Held({}, minicomLock, Kind::kLockFile),
         "/dev/ttyUSB0 is in use by process 77 (minicom); end it or close the port there, then "
         "try again."},
        {"held by someone unseen", Held({}, std::nullopt),
         "/dev/ttyUSB0 is in use by another program, which this user cannot see; 'sudo fuser -v "
         "/dev/ttyUSB0' names it."},
        {"not a serial device", Problem(Kind::kNotSerial, ENOTTY),
         "/dev/ttyUSB0 is not a serial device. " + kListHint},
        {"own terminal", Problem(Kind::kOwnTerminal, EDEADLK),
         "/dev/ttyUSB0 is the terminal this program runs in, not a line to the board; name the "
         "board's serial port with -p. " +
             kListHint},
        {"settings refused", refused,
         "the driver of /dev/ttyUSB0 refused the line settings (123 baud, 8 data bits, no "
         "parity, 1 stop bit)."},
        {"gone", Problem(Kind::kGone, EIO),
         "/dev/ttyUSB0: Input/output error; the device went away or hung up (was it "
         "unplugged?)."},
        {"other", Problem(Kind::kOther, ETIMEDOUT), "/dev/ttyUSB0: Connection timed out."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CCliPortProblemText().Reason(c.problem), c.text) << c.name;
    }
}

TEST(CliPortProblemTextTest, PatternProblemSaysWhyAndWhatThereIs) {
    const std::vector<SerialPortInfo> ports = {
        Uart("/dev/ttyS0", 4),
        UsbPort("/dev/ttyUSB1", 0x0403, 0x6001, "A50285BI"),
        UsbPort("/dev/ttyUSB2", 0x1a86, 0x7523, ""),
        UsbPort("/dev/ttyUSB3", 0x1a86, 0x7523, ""),
    };
    const struct {
        std::vector<SerialPortInfo> ports;
        const char* text;
        const char* problem;
    } cases[] = {
        {{Uart("/dev/ttyS0", 4)},
         "usb:0403:6001",
         "no serial port matches 'usb:0403:6001'; no USB serial adapter is connected"},
        {ports, "usb:0403:6015",
         "no serial port matches 'usb:0403:6015'; the USB serial adapters are:"},
        {ports, "usb:1a86:7523",
         "2 serial ports match 'usb:1a86:7523'; name one by its serial number or device:"},
        {ports, "usb:6001",
         "'usb:6001' is not a USB id; write usb:VID:PID in hexadecimal, as in usb:0403:6001"},
        {ports, "serial:", "'serial:' names no serial number; write serial:NUMBER"},
    };
    for (const auto& c : cases) {
        const PortResolution resolution = CPortResolver::Resolve(c.text, c.ports);
        ASSERT_TRUE(resolution.problem.has_value()) << c.text;
        EXPECT_EQ(CCliPortProblemText().Reason(*resolution.problem), c.problem);
    }
    const PortResolution unlisted = CPortResolver::Resolve("serial:A1", CFakePortFacts({}, false));
    ASSERT_TRUE(unlisted.problem.has_value());
    EXPECT_EQ(CCliPortProblemText().Reason(*unlisted.problem),
              "the serial ports could not be listed to find 'serial:A1'");
}

TEST(CliPortProblemTextTest, PermissionDeniedNamesTheGroupThatOwnsTheDevice) {
    TempDir dir;
    const std::string device = dir.File("ttyFAKE0");
    std::ofstream(device) << "";
    const struct group* owner = ::getgrgid(::getegid());
    ASSERT_NE(owner, nullptr);
    const std::string name = owner->gr_name;

    const std::string reason =
        CCliPortProblemText().Reason(CPortDiagnosis::OpenProblem("ttyFAKE0", device, EACCES));
    EXPECT_NE(
        reason.find("permission denied on " + device + ", which belongs to group '" + name + "'"),
        std::string::npos)
        << reason;
    EXPECT_EQ(CPortDiagnosis::OwningGroup(device), name);
}

TEST(CliPortProblemTextTest, OtherCausesEachGetTheirOwnAdvice) {
    struct Case {
        int error;
        const char* part;
    };
    const Case cases[] = {
        {ENOENT, "there is no device /dev/ttyS5 (port 'COM6')"},
        {ENOTTY, "/dev/ttyS5 is not a serial device."},
        {EIO, "/dev/ttyS5: Input/output error"},
    };
    const CCliPortProblemText wording;
    for (const Case& c : cases) {
        const std::string reason =
            wording.Reason(CPortDiagnosis::OpenProblem("COM6", "/dev/ttyS5", c.error));
        EXPECT_NE(reason.find(c.part), std::string::npos) << reason;
    }
    EXPECT_NE(wording.Reason(CPortDiagnosis::UseProblem("COM6", "/dev/ttyS5", EINVAL, 123))
                  .find("123 baud"),
              std::string::npos);
}

}  // namespace
