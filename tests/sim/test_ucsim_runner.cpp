// The pieces of the bridge to s51 that need no s51: reading its replies, writing the program
// file, the P1 report's pace, and finding s51.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/port_report.h"
#include "sim/ucsim_runner.h"

namespace {

// s51's console text for "expr /x P1;expr uart0_check_often=1;step 60000" on its first slice,
// banner and load messages included.
const std::string kFirstReply =
    "uCsim 0.6.4, Copyright (C) 1997 Daniel Drotos.\n"
    "Warning: serial input interface connected to a non-terminal file.\n"
    "expr /x P1;expr uart0_check_often=1;step 60000\n"
    "fe\n"
    "1\n"
    "Loading from /tmp/z417-sim-program-abc123.hex\n"
    "16387 words read from /tmp/z417-sim-program-abc123.hex\n"
    "\n"
    "Stop at 0x000079: (109) stepped 1009032 ticks\n"
    "     R0 R1 R2 R3 R4 R5 R6 R7\n"
    "     00 00 00 00 c7 82 c6 00\n"
    "@R0 00 .  ACC= 0x82 130 .  B= 0x00\n"
    "SP 0x09 -> 00 85 00 c6 82 c7 00 00\n"
    "0x0079    00       NOP\n"
    "F 0x000079\n"
    "Simulated 1009032 ticks (9.124e-02 sec)\n"
    "Host usage: 0.011857 sec, rate=7.695094\n";

TEST(UcsimReply, TicksAndThePortComeFromTheirOwnLines) {
    const CUcsimRunner::Reply reply = CUcsimRunner::ParseReply(kFirstReply);
    EXPECT_EQ(reply.ticks, 1009032u);
    ASSERT_TRUE(reply.p1.has_value());
    // "1" (the reply to the check setting) and the register dump's "00" come later.
    EXPECT_EQ(*reply.p1, 0xFE);
    EXPECT_FALSE(reply.stop.has_value());
}

TEST(UcsimReply, AStopOtherThanTheSliceEndIsReported) {
    const CUcsimRunner::Reply reply = CUcsimRunner::ParseReply(
        "expr /x P1;step 60000\n7f\n\nStop at 0x0001a3: (3) Invalid instruction 0x00a5\n"
        "F 0x0001a3\nSimulated 3504 ticks (3.168e-04 sec)\nHost usage: 0.000101 sec, rate=3\n");
    EXPECT_EQ(reply.ticks, 3504u);
    EXPECT_EQ(reply.p1, std::optional<std::uint8_t>(0x7F));
    EXPECT_EQ(reply.stop, std::optional<std::string>("Invalid instruction 0x00a5"));
}

TEST(UcsimHex, RecordsCarryEveryByteWithTheirChecksums) {
    std::vector<std::uint8_t> image(18, 0xFF);
    image[0] = 0x02;
    image[17] = 0x12;
    EXPECT_EQ(CUcsimRunner::HexText(image),
              ":1000000002FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFD\n"  // 0x10 + 0x02 + 15 * 0xFF
              ":02001000FF12DD\n"
              ":00000001FF\n");
    // The full 64 KiB: 4096 records and the end record.
    const std::string whole = CUcsimRunner::HexText(std::vector<std::uint8_t>(0x10000, 0));
    EXPECT_EQ(std::count(whole.begin(), whole.end(), '\n'), 4097);
    EXPECT_NE(whole.find(":10FFF0000000000000000000000000000000000001\n"), std::string::npos);
}

struct PortCase {
    const char* name;
    bool verbose;
    std::vector<std::pair<double, std::uint8_t>> samples;
    std::vector<std::string> lines;
};

class PortReportTest : public ::testing::TestWithParam<PortCase> {};

TEST_P(PortReportTest, ReportsChangesAtAFewLinesASecond) {
    CPortReport report(GetParam().verbose);
    std::vector<std::string> lines;
    for (const auto& [seconds, value] : GetParam().samples) {
        if (const auto line = report.Sample(seconds, value)) {
            lines.push_back(*line);
        }
    }
    EXPECT_EQ(lines, GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PortReportTest,
    ::testing::Values(PortCase{"FirstSampleThenOnlyChanges",
                               false,
                               {{0.0, 0xFF}, {0.1, 0xFF}, {0.4, 0xFE}, {0.5, 0xFE}, {0.9, 0xFF}},
                               {"P1 = FF at 0.000 s", "P1 = FE at 0.400 s", "P1 = FF at 0.900 s"}},
                      // A fast toggling port: the first change shows at once; later changes inside
                      // the quiet interval wait, and the value at its end is reported only when it
                      // differs from the last line.
                      PortCase{"FastChangesAreThinned",
                               false,
                               {{0.0, 0xFF},
                                {0.1, 0xFE},
                                {0.2, 0xFF},
                                {0.3, 0xFF},
                                {0.4, 0xFE},
                                {0.5, 0xFF},
                                {0.6, 0xFE},
                                {0.7, 0xFF}},
                               {"P1 = FF at 0.000 s", "P1 = FE at 0.100 s", "P1 = FF at 0.500 s"}},
                      PortCase{"VerboseShowsEveryChange",
                               true,
                               {{0.0, 0xFF}, {0.1, 0xFE}, {0.2, 0xFF}, {0.3, 0xFF}},
                               {"P1 = FF at 0.000 s", "P1 = FE at 0.100 s", "P1 = FF at 0.200 s"}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(PortReport, ResetReportsTheNextProgramFromItsFirstSample) {
    CPortReport report;
    EXPECT_TRUE(report.Sample(0.0, 0xFE).has_value());
    report.Reset();
    EXPECT_EQ(report.Sample(0.0, 0xFE), std::optional<std::string>("P1 = FE at 0.000 s"));
}

TEST(UcsimRunner, FindOnPathLooksOnlyWherePathSays) {
    EXPECT_TRUE(CUcsimRunner::FindOnPath("sh").has_value());
    EXPECT_FALSE(CUcsimRunner::FindOnPath("z417-no-such-program").has_value());
}

}  // namespace
