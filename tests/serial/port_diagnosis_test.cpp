#include <gtest/gtest.h>

#include <grp.h>

#include <fstream>

#include "download/hex_image.h"
#include "serial/port_diagnosis.h"
#include "support/hex_fixture.h"

namespace {

using hexfixture::TempDir;

TEST(PortDiagnosisTest, PermissionDeniedNamesTheGroupThatOwnsTheDevice) {
    TempDir dir;
    const std::string device = dir.File("ttyFAKE0");
    std::ofstream(device) << "";
    const struct group* owner = ::getgrgid(::getegid());
    ASSERT_NE(owner, nullptr);
    const std::string name = owner->gr_name;

    const std::string reason = CPortDiagnosis::PortOpen("ttyFAKE0", device, EACCES);
    EXPECT_NE(
        reason.find("permission denied on " + device + ", which belongs to group '" + name + "'"),
        std::string::npos)
        << reason;
    EXPECT_EQ(CPortDiagnosis::OwningGroup(device), name);
}

TEST(PortDiagnosisTest, OtherCausesEachGetTheirOwnAdvice) {
    struct Case {
        int error;
        const char* part;
    };
    const Case cases[] = {
        {ENOENT, "there is no device /dev/ttyS5 (port 'COM6')"},
        {ENOTTY, "/dev/ttyS5 is not a serial device."},
        {EIO, "/dev/ttyS5: Input/output error"},
    };
    for (const Case& c : cases) {
        const std::string reason = CPortDiagnosis::PortOpen("COM6", "/dev/ttyS5", c.error);
        EXPECT_NE(reason.find(c.part), std::string::npos) << reason;
    }
    EXPECT_NE(CPortDiagnosis::PortUse("/dev/ttyS5", EINVAL, 123).find("123 baud"),
              std::string::npos);
    EXPECT_NE(
        CHexImage::OpenFailureReason("/nowhere/x.hex", EACCES).find("not readable for this user"),
        std::string::npos);
}

}  // namespace
