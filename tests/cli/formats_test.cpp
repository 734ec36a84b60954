// S-record and binary files made by srec_cat from a HEX file load into the same image and so put
// the same bytes on the wire as the HEX file itself.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "cli_process.h"
#include "simulated_board.h"

namespace {

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::vector<unsigned char> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The program's path on PATH, empty when it is not installed.
std::string FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::string candidate = dir + "/" + name;
        if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

// Runs srec_cat with args; the test fails when it does.
void SrecCat(const std::string& srecCat, const std::vector<std::string>& args,
             const std::string& configHome) {
    std::vector<std::string> all = {"-disable-sequence-warnings"};
    all.insert(all.end(), args.begin(), args.end());
    const ProcessResult r = RunProcess(srecCat, all, configHome);
    ASSERT_EQ(r.status, 0) << r.err;
}

// The dry run's account of the plan, from the runs of the scan to the last block's bytes: what
// a download puts on the wire, without the lines that name the file.
std::string Plan(const std::string& err) {
    const std::size_t start = err.find("Runs of the scan");
    return start == std::string::npos ? std::string("no plan in: ") + err : err.substr(start);
}

class FormatsTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_srecCat = FindProgram("srec_cat");
        if (m_srecCat.empty()) {
            GTEST_SKIP() << "srec_cat (Debian package srecord) is not installed";
        }
    }

    std::string m_srecCat;
    TempDir m_dir;
};

TEST_F(FormatsTest, SrecordsAndBinaryMadeFromAHexFileGiveTheSamePlan) {
    struct Example {
        std::string hex;
        int offset;  // where the binary starts: the file's lowest address
    };
    const Example examples[] = {
        {std::string(Z417_SOURCE_DIR) + "/examples/hello.hex", 0},
        {std::string(Z417_SOURCE_DIR) + "/examples/fade.hex", 0},
        {DataFile("at_2010.hex"), 0x2010},
    };
    for (const Example& e : examples) {
        SCOPED_TRACE(e.hex);
        const std::string s19 = m_dir.Path() + "/program.s19";
        const std::string bin = m_dir.Path() + "/program.bin";
        SrecCat(m_srecCat, {e.hex, "-intel", "-o", s19, "-motorola"}, m_dir.Path());
        char offset[16];
        std::snprintf(offset, sizeof offset, "0x%X", e.offset);
        if (e.offset == 0) {
            // The whole image, unused addresses holding the fill byte as in the loader's image.
            SrecCat(m_srecCat,
                    {e.hex, "-intel", "-fill", "0xFF", "0x0000", "0x10000", "-o", bin, "-binary"},
                    m_dir.Path());
        } else {
            SrecCat(m_srecCat,
                    {e.hex, "-intel", "-offset", "-" + std::string(offset), "-o", bin, "-binary"},
                    m_dir.Path());
        }
        for (const char* destination : {"sram", "eeprom"}) {
            SCOPED_TRACE(destination);
            const std::vector<std::string> common = {"-n", "-v", "-d", destination};
            auto run = [&](std::vector<std::string> extra) {
                std::vector<std::string> args = common;
                args.insert(args.end(), extra.begin(), extra.end());
                return RunLoader(args, m_dir.Path());
            };
            const ProcessResult hex = run({e.hex});
            const ProcessResult srec = run({s19});
            const ProcessResult binary = run({"--offset", offset, bin});
            ASSERT_EQ(hex.status, 0) << hex.err;
            EXPECT_EQ(srec.status, 0) << srec.err;
            EXPECT_EQ(binary.status, 0) << binary.err;
            EXPECT_EQ(Plan(srec.err), Plan(hex.err));
            EXPECT_EQ(Plan(binary.err), Plan(hex.err));
            // The same data records: the same reader line, byte count and range.
            EXPECT_EQ(srec.out, hex.out);
            EXPECT_TRUE(Contains(srec.err, "format: S-records (from the file's content)"))
                << srec.err;
            char format[64];
            std::snprintf(format, sizeof format, "format: binary at %04X (from the file's content)",
                          static_cast<unsigned>(e.offset));
            EXPECT_TRUE(Contains(binary.err, format)) << binary.err;
        }
    }
}

// The bytes that reach the simulated board's RAM, whatever the file's format.
TEST_F(FormatsTest, SrecordAndBinaryDownloadsLeaveTheBoardsRamAsTheHexFileDoes) {
    const std::string hex = std::string(Z417_SOURCE_DIR) + "/examples/hello.hex";
    const std::string s19 = m_dir.Path() + "/hello.s19";
    const std::string bin = m_dir.Path() + "/hello.bin";
    SrecCat(m_srecCat, {hex, "-intel", "-o", s19, "-motorola"}, m_dir.Path());
    SrecCat(m_srecCat, {hex, "-intel", "-o", bin, "-binary"}, m_dir.Path());

    std::vector<std::vector<unsigned char>> rams;
    for (const std::string& file : {hex, s19, bin}) {
        SCOPED_TRACE(file);
        const std::string ram = m_dir.Path() + "/ram.bin";
        std::remove(ram.c_str());
        SimulatedBoard board({"--once", "--ram", ram});
        ASSERT_FALSE(board.Device().empty());
        const ProcessResult r =
            RunLoader({"-p", board.Device(), "-b", "57600", file}, m_dir.Path());
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(Contains(board.ReadLine(), "dialogue complete"));
        rams.push_back(ReadBytes(ram));
        ASSERT_EQ(rams.back().size(), 65536u);
    }
    EXPECT_EQ(rams[1], rams[0]);
    EXPECT_EQ(rams[2], rams[0]);
    EXPECT_EQ(rams[0][0], 0x02);  // the program's first instruction arrived
}

// A file with problems is refused in every format, its problems named in the format's terms.
TEST(FormatProblemsTest, ProblemsOfTheOtherFormatsAreNamedInTheirTerms) {
    TempDir dir;
    struct ProblemCase {
        const char* name;
        std::string file;
        std::string content;
        std::vector<std::string> options;
        std::vector<std::string> problems;
    };
    const std::string s1 = "S106003002337A1A\n";
    const ProblemCase cases[] = {
        {"S-record with a bad checksum and a blank line",
         "bad.s19",
         s1 + "S106004002337A0B\n\nS9030000FC\n",
         {},
         {"z417-load: problem: 2 lines are not valid records and were skipped: line 2 (wrong "
          "checksum), line 3 (no 'S' at its start)\n"}},
        {"S-records cut short",
         "cut.s19",
         "S0030000FC\n" + s1,
         {},
         {"z417-load: problem: no termination record (S7, S8, S9) and no count record (S5, S6) "
          "at its end: the file may be cut short\n"}},
        {"binary beyond the image",
         "big.bin",
         std::string(0x100, '\x02'),
         {"--offset", "0xFF80"},
         {"z417-load: problem: 128 bytes of the file would lie beyond FFFF and were not loaded "
          "(data beyond FFFF)\n"}},
    };
    for (const ProblemCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Path() + "/" + c.file;
        std::ofstream(path, std::ios::binary) << c.content;
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"-n", path});
        const ProcessResult r = RunLoader(args, dir.Path());
        EXPECT_EQ(r.status, 1) << r.err;
        for (const std::string& problem : c.problems) {
            EXPECT_TRUE(Contains(r.err, problem)) << problem << "\n--- stderr:\n" << r.err;
        }
        EXPECT_TRUE(Contains(r.err, "a download would refuse this file")) << r.err;
    }
}

// Without --format, text goes to the board only as records: a damaged record among records is
// refused as any damaged file is (--force sends what was read), other text and UTF-16 text are
// refused naming --format bin, which alone sends their bytes; a binary image goes as before.
TEST(FormatProblemsTest, TextIsNeverSentAsABinaryUnlessTheFormatIsGiven) {
    TempDir dir;
    struct TextCase {
        const char* file;
        std::vector<std::string> options;
        int status;
        std::string said;  // a part of what it writes
    };
    const std::string wouldRefuse = "a download would refuse this file; give --format bin";
    const TextCase cases[] = {
        {"damaged_first_record",
         {},
         1,
         "problem: 1 line is not a valid record and was skipped: line 1 (no ':' at its start)"},
        {"damaged_first_record", {"--force"}, 0, "--force: a download would send"},
        {"cr_only_damaged", {}, 1, "give --force to send what was read anyway"},
        {"utf16_hex", {}, 1, "is UTF-16 text, which no reader takes"},
        {"utf16_hex", {"--force"}, 1, wouldRefuse},
        {"notes",
         {},
         1,
         "is text that holds no HEX records or S-records, not a binary; " + wouldRefuse},
        {"notes.bin", {}, 1, wouldRefuse},
        {"notes", {"--format", "bin"}, 0, "Loaded 86 bytes between: 0000 to 0055"},
        {"hello.bin", {}, 0, "Runs of the scan, 64 bytes each: 5"},
        {"sound_hex", {}, 0, "Runs of the scan, 64 bytes each: 2"},
    };
    for (const TextCase& c : cases) {
        const std::string path =
            std::string(Z417_SOURCE_DIR) + "/tests/core/data/formats/" + c.file;
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"-n", "-p", "COM1", path});
        SCOPED_TRACE(std::string(c.file) + (c.options.empty() ? "" : " " + c.options[0]));
        const ProcessResult r = RunLoader(args, dir.Path());
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_TRUE(Contains(r.out + r.err, c.said)) << c.said << "\n--- stderr:\n"
                                                     << r.out << r.err;
        if (c.status != 0) {
            EXPECT_FALSE(Contains(r.out + r.err, "a download would send")) << r.err;
        }
    }
}

}  // namespace
