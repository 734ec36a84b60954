// The problems the port finds behind a failure: the kind from the failing call and its error, and
// the facts that go with it. The words for them are the front ends' (tests/cli, tests/ui).

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "serial/own_terminal.h"
#include "serial/port_diagnosis.h"
#include "support/hex_fixture.h"

namespace {

using hexfixture::TempDir;
using Kind = PortProblem::Kind;

TEST(PortDiagnosisTest, EachFailingCallAndErrorGivesItsKind) {
    const struct {
        bool open;
        int error;
        Kind kind;
    } cases[] = {
        {true, EACCES, Kind::kPermission},
        {true, EPERM, Kind::kPermission},
        {true, EBUSY, Kind::kHeldByProcess},
        {true, ENOENT, Kind::kNoSuchDevice},
        {true, ENODEV, Kind::kNoSuchDevice},
        {true, ENXIO, Kind::kNoSuchDevice},
        {true, ENOTTY, Kind::kNotSerial},
        {true, EISDIR, Kind::kNotSerial},
        {true, COwnTerminal::kError, Kind::kOwnTerminal},
        {true, EIO, Kind::kOther},
        {false, ENOTTY, Kind::kNotSerial},
        {false, EINVAL, Kind::kSettingsRefused},
        {false, EIO, Kind::kGone},
        {false, ENXIO, Kind::kGone},
        {false, ENODEV, Kind::kGone},
        {false, ETIMEDOUT, Kind::kOther},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.open ? "open, " : "use, ") + std::strerror(c.error));
        const PortProblem problem =
            c.open ? CPortDiagnosis::OpenProblem("COM99", "/dev/z417-no-such-port", c.error)
                   : CPortDiagnosis::UseProblem("COM99", "/dev/z417-no-such-port", c.error, 123);
        EXPECT_EQ(problem.kind, c.kind);
        EXPECT_EQ(problem.error, c.error);
        EXPECT_EQ(problem.portName, "COM99");
        EXPECT_EQ(problem.devicePath, "/dev/z417-no-such-port");
        EXPECT_EQ(problem.baudRate, c.kind == Kind::kSettingsRefused ? 123 : 0);
    }
}

// Who may open the device, read off the device itself: its owner, group and mode, and whether
// this process already runs with that group.
TEST(PortDiagnosisTest, PermissionProblemCarriesOwnerGroupAndMode) {
    TempDir dir;
    const std::string device = dir.File("ttyFAKE0");
    std::ofstream(device) << "";
    ASSERT_EQ(::chmod(device.c_str(), 0640), 0);
    const struct group* group = ::getgrgid(::getegid());
    const struct passwd* user = ::getpwuid(::geteuid());
    ASSERT_NE(group, nullptr);
    ASSERT_NE(user, nullptr);

    const PortProblem problem = CPortDiagnosis::OpenProblem("ttyFAKE0", device, EACCES);
    ASSERT_TRUE(problem.access.has_value());
    EXPECT_EQ(problem.access->group, group->gr_name);
    EXPECT_EQ(problem.access->gid, ::getegid());
    EXPECT_EQ(problem.access->owner, user->pw_name);
    EXPECT_EQ(problem.access->uid, ::geteuid());
    EXPECT_EQ(problem.access->mode, 0640u);
    EXPECT_TRUE(problem.access->processInGroup);
    EXPECT_EQ(CPortDiagnosis::OwningGroup(device), group->gr_name);

    // A device that cannot be looked at carries no facts, rather than made-up ones.
    EXPECT_FALSE(CPortDiagnosis::OpenProblem("x", dir.File("gone"), EACCES).access);
}

TEST(PortDiagnosisTest, MissingPortNamesTheOnlyAdapterUnlessItIsThePortItself) {
    SerialPortInfo adapter;
    adapter.device = "/dev/ttyUSB1";
    adapter.name = "ttyUSB1";
    adapter.kind = SerialPortInfo::Kind::kUsb;
    adapter.vid = 0x0403;
    adapter.pid = 0x6001;
    adapter.serialNumber = "A50285BI";
    adapter.product = "FT232R USB UART";
    adapter.description = adapter.product;

    const PortProblem other = CPortDiagnosis::MissingPort("COM1", "/dev/ttyS0", adapter);
    EXPECT_EQ(other.kind, Kind::kNoSuchDevice);
    ASSERT_TRUE(other.onlyAdapter.has_value());
    EXPECT_EQ(other.onlyAdapter->device, "/dev/ttyUSB1");
    EXPECT_EQ(other.onlyAdapter->label, adapter.Label());
    EXPECT_EQ(other.onlyAdapter->serialNumber, "A50285BI");
    EXPECT_EQ(other.onlyAdapter->vidPid, "0403:6001");

    EXPECT_FALSE(CPortDiagnosis::MissingPort("x", "/dev/ttyUSB1", adapter).onlyAdapter);
    EXPECT_FALSE(CPortDiagnosis::MissingPort("x", "/dev/ttyS0", std::nullopt).onlyAdapter);
}

}  // namespace
