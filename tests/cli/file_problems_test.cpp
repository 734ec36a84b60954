// A HEX file with problems (bad lines, no end record, data records after an upper address, a
// record after another's checksum) is refused before any port is opened unless --force is given;
// the dry run lists the problems.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "cli_process.h"
#include "download/download_plan.h"
#include "download/hex_image.h"
#include "download/protocol.h"
#include "support/dialogue_match.h"
#include "support/sim_process.h"

namespace {

// A path without a device behind it: an attempt to open it would fail with a message that names
// it, which makes the order of the loader's checks visible.
const std::string kNoSuchPort = "/dev/z417-no-such-port";
// Expected as the very end of stderr, after the list of problems.
const std::string kRefused =
    "z417-load: the file was not sent; give --force to send what was read anyway\n";

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// What the reader writes for the file, as the loader must pass it on.
std::string ReaderText(const std::string& path) {
    // Reads the file with the same CHexImage class in the test process, so the expected text need
    // not be copied into the table.
    std::string text;
    CHexImage image;
    image.LoadHexFile(path, [&text](std::string_view part) { text.append(part); });
    return text;
}

// The entries in lines are searched for, not compared, so one may be just a part of a line where
// the rest, such as a count, is not pinned.
struct ProblemCase {
    const char* file;
    std::vector<std::string> lines;  // problem lines expected on standard error
};

std::vector<ProblemCase> ProblemCases() {
    return {
        {"bad_line.hex",
         {"z417-load: problem: 1 line is not a valid record and was skipped: line 2 (wrong "
          "checksum)\n"}},
        {"many_bad_lines.hex",
         {"z417-load: problem: 8 lines are not valid records and were skipped: line 2 (wrong "
          "checksum), line 3 (wrong checksum), line 4 (wrong checksum), line 5 (wrong checksum), "
          "line 6 (wrong checksum) and 3 more\n"}},
        {"no_end_record.hex", {"z417-load: problem: no end record: the file may be cut short\n"}},
        {"random_bytes.hex",
         {"lines are not valid records and were skipped: line 1 (",
          "z417-load: problem: no end record: the file may be cut short\n"}},
        {"upper_linear_address.hex",
         {"z417-load: problem: 2 data records after line 1 set an upper address and would land "
          "in low memory (data meant above FFFF)\n"}},
        {"upper_segment_address.hex",
         {"z417-load: problem: 1 data record after line 2 set an upper address and would land in "
          "low memory (data meant above FFFF)\n"}},
        // Segment 0001 is base 0010: its data is meant 16 bytes up, not above FFFF.
        {"small_segment_address.hex",
         {"z417-load: problem: 1 data record after line 1 would be stored 0010 below where "
          "segment 0001 puts it (segment addresses are not applied)\n"}},
        {"short_linear_address.hex",
         {"z417-load: problem: 1 line is not a valid record and was skipped: line 1 (byte count "
          "wrong for its type)\n"}},
        // The second record's byte (02 at 0040) would never be sent.
        {"two_records_on_a_line.hex",
         {"z417-load: problem: 1 line holds another record after the checksum, where text is "
          "ignored, so it was not read: line 1\n"}},
    };
}

// Refused: the reader's lines on standard output as always, one line per problem and the way
// out on standard error, exit 1, and the port never opened (a missing device would say so).
TEST(FileProblemsTest, FileWithProblemsIsRefusedBeforeThePortIsOpened) {
    for (const ProblemCase& c : ProblemCases()) {
        SCOPED_TRACE(c.file);
        TempDir config;
        const std::string path = DataFile(c.file);
        const ProcessResult r = RunLoader({"-p", kNoSuchPort, path}, config.Path());
        EXPECT_EQ(r.status, 1);
        // A refusal does not shorten standard output: the reader has already run through the whole
        // file by then.
        EXPECT_EQ(r.out, ReaderText(path));
        for (const std::string& line : c.lines) {
            EXPECT_TRUE(Contains(r.err, line)) << line << "\n--- stderr:\n" << r.err;
        }
        // An ends-with test. The size is compared first because the unsigned subtraction would
        // wrap on a shorter text and compare() would throw for a position past the end.
        EXPECT_TRUE(r.err.size() >= kRefused.size() &&
                    r.err.compare(r.err.size() - kRefused.size(), kRefused.size(), kRefused) == 0)
            << r.err;
        EXPECT_FALSE(Contains(r.err, "Communication Port")) << r.err;
        EXPECT_FALSE(Contains(r.err, kNoSuchPort)) << r.err;
    }
}

TEST(FileProblemsTest, DryRunListsTheProblemsAndFailsUnlessForced) {
    for (const ProblemCase& c : ProblemCases()) {
        SCOPED_TRACE(c.file);
        TempDir config;
        const std::string path = DataFile(c.file);
        const ProcessResult dry = RunLoader({"-n", path}, config.Path());
        // The dry run's status mirrors what a download would do, so a script can use it as a check
        // beforehand; the plan is still printed.
        EXPECT_EQ(dry.status, 1);
        EXPECT_EQ(dry.out, ReaderText(path));
        EXPECT_TRUE(Contains(dry.err, "Dry run of '" + path + "'")) << dry.err;
        for (const std::string& line : c.lines) {
            EXPECT_TRUE(Contains(dry.err, line)) << line << "\n--- stderr:\n" << dry.err;
        }
        EXPECT_TRUE(Contains(dry.err, "a download would refuse this file; give --force"))
            << dry.err;

        // The same file with --force: the problems are still listed, but the status becomes 0 and
        // the closing remark changes.
        const ProcessResult forced = RunLoader({"-n", "--force", path}, config.Path());
        EXPECT_EQ(forced.status, 0) << forced.err;
        EXPECT_TRUE(Contains(forced.err, c.lines.front())) << forced.err;
        EXPECT_TRUE(Contains(forced.err, "--force: a download would send what was read"))
            << forced.err;
    }
}

// This file holds data at 2040 that a download leaves out. That calls for a warning but is not a
// problem with the file, so neither a refusal nor a hint at --force may appear.
TEST(FileProblemsTest, FileWithoutProblemsIsNeitherRefusedNorWarnedAbout) {
    TempDir config;
    const ProcessResult r = RunLoader({"-n", DataFile("at_2040.hex")}, config.Path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(Contains(r.err, "problem")) << r.err;
    EXPECT_FALSE(Contains(r.err, "--force")) << r.err;
}

// Unformatted binary reading, because the capture holds arbitrary byte values.
std::vector<unsigned char> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// --force sends what was read exactly as a download of that image always did: the sync byte and
// every block of the plan, byte for byte, in order.
TEST(FileProblemsTest, ForcedFileIsSentAsReadByteForByte) {
    for (const char* file :
         {"bad_line.hex", "no_end_record.hex", "upper_linear_address.hex", "random_bytes.hex"}) {
        SCOPED_TRACE(file);
        TempDir config;
        const std::string path = DataFile(file);
        const std::string capture = config.Path() + "/wire.bin";
        SimProcess board(Z417_SIM_PATH, {"--once", "--capture", capture});
        ASSERT_FALSE(board.Device().empty());

        const ProcessResult r = RunLoader({"--force", "-p", board.Device(), path}, config.Path());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, ReaderText(path));
        EXPECT_TRUE(Contains(r.err, "z417-load: problem: ")) << r.err;
        EXPECT_TRUE(Contains(r.err,
                             "z417-load: --force: sending what was read despite these "
                             "problems\n"))
            << r.err;
        EXPECT_TRUE(Contains(r.err, "z417-load: sent '" + path + "'")) << r.err;

        CHexImage image;
        image.LoadHexFile(path, [](std::string_view) {});
        const CDownloadPlan plan = CDownloadPlan::Make(image, kSramDestination, 64);
        std::vector<unsigned char> expected = {kSyncByte};
        for (const CDownloadPlan::Block& block : plan.Blocks()) {
            expected.insert(expected.end(), block.bytes.begin(), block.bytes.end());
        }
        EXPECT_EQ(board.WaitForExit(5000), 0);
        // Every block of the plan in order; one may have gone again after a late reply.
        EXPECT_EQ(DialogueMatch(ReadBytes(capture), expected).Problem(), "");
    }
}

}  // namespace
