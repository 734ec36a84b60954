#include "serial/line_settings.h"
#include "serial/port_driver.h"

#include <gtest/gtest.h>

#include "serial/serial_port.h"

namespace {

// The line of the given framing at 9600 baud.
bool MakeRawLine(termios& settings, std::uint8_t byteSize, std::uint32_t parityCheck,
                 std::uint8_t parity, std::uint8_t stopBits) {
    return ::MakeRawLine(settings, Line(9600, byteSize, parityCheck, parity, stopBits));
}

// Settings as a terminal may come: cooked, echoing, with both kinds of flow control.
termios CookedLine() {
    termios line{};
    line.c_iflag = ICRNL | IXON | IXOFF | IXANY | ISTRIP | INLCR | IGNCR | BRKINT | PARMRK | IGNPAR;
    line.c_oflag = OPOST | ONLCR;
    line.c_cflag = CS7 | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | HUPCL;
    line.c_lflag = ICANON | ECHO | ECHOE | ISIG | IEXTEN;
    return line;
}

TEST(LineSettings, FramingCodesMapToControlFlags) {
    const struct {
        std::uint8_t byteSize, parity, stopBits;
        tcflag_t flags;  // size, parity and stop bits expected
    } cases[] = {
        {8, kNoParity, kOneStopBit, CS8},
        {7, kOddParity, kOneStopBit, CS7 | PARENB | PARODD},
        {7, kEvenParity, kOneStopBit, CS7 | PARENB},
        {8, kMarkParity, kOneStopBit, CS8 | PARENB | PARODD | CMSPAR},
        {8, kSpaceParity, kOneStopBit, CS8 | PARENB | CMSPAR},
        {5, kNoParity, kOne5StopBits, CS5 | CSTOPB},
        {6, kNoParity, kTwoStopBits, CS6 | CSTOPB},
    };
    constexpr tcflag_t kFraming = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << int{c.byteSize} << " " << int{c.parity} << " " << int{c.stopBits});
        termios line = CookedLine();
        ASSERT_TRUE(MakeRawLine(line, c.byteSize, 0, c.parity, c.stopBits));
        EXPECT_EQ(line.c_cflag & kFraming, c.flags);
        EXPECT_EQ(line.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
        EXPECT_EQ(line.c_cflag & CRTSCTS, 0U);
        EXPECT_EQ(line.c_cflag & HUPCL, static_cast<tcflag_t>(HUPCL));  // left as it was
        EXPECT_EQ(line.c_iflag, 0U);
        EXPECT_EQ(line.c_oflag & OPOST, 0U);
        EXPECT_EQ(line.c_lflag & (ICANON | ECHO | ECHOE | ISIG | IEXTEN), 0U);
        EXPECT_EQ(line.c_cc[VMIN], 1);
        EXPECT_EQ(line.c_cc[VTIME], 0);
    }
}

TEST(LineSettings, OnlyBitZeroOfParityCheckTurnsCheckingOn) {
    for (std::uint32_t check : {0U, 1U, 2U, 3U, 0xFFFFFFFEU}) {
        termios line = CookedLine();
        ASSERT_TRUE(MakeRawLine(line, 8, check, kEvenParity, kOneStopBit));
        EXPECT_EQ(line.c_iflag, (check & 1U) != 0 ? static_cast<tcflag_t>(INPCK) : 0U) << check;
    }
}

TEST(LineSettings, FramingWithoutACodeIsRefused) {
    termios line = CookedLine();
    EXPECT_FALSE(MakeRawLine(line, 4, 0, kNoParity, kOneStopBit));
    EXPECT_FALSE(MakeRawLine(line, 9, 0, kNoParity, kOneStopBit));
    EXPECT_FALSE(MakeRawLine(line, 8, 0, 5, kOneStopBit));
    EXPECT_FALSE(MakeRawLine(line, 8, 0, kNoParity, 3));
}

TEST(LineSettings, OnlyListedRatesHaveSpeedCodes) {
    speed_t code = B0;
    EXPECT_TRUE(StandardSpeedCode(19200, code));
    EXPECT_EQ(code, static_cast<speed_t>(B19200));
    EXPECT_TRUE(StandardSpeedCode(115200, code));
    EXPECT_EQ(code, static_cast<speed_t>(B115200));
    EXPECT_FALSE(StandardSpeedCode(250000, code));
    EXPECT_FALSE(StandardSpeedCode(0, code));
}

}  // namespace
