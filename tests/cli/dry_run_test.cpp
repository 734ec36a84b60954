#include <gtest/gtest.h>

#include <sys/stat.h>

#include "cli_process.h"
#include "download/hex_image.h"
#include "fakes/recording_user_interface.h"

namespace {

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

struct PlanCase {
    const char* name;
    std::vector<std::string> options;
    std::vector<std::string> lines;  // each must appear on stderr
    bool routine;
};

// The single byte 12 at 0000: the sync byte, one header and one data block, the final header.
TEST(DryRunTest, SingleByteAtZeroGivesOneRunAndTheWireFigures) {
    const PlanCase cases[] = {
        {"sram",
         {},
         {"destination SRAM, 9600 baud", "Runs of the scan, 64 bytes each: 1\n  0000-003F\n",
          "Blocks: 3 (1 header, 1 data, final header with mode byte 02)",
          "Wire: 84 bytes to the target, 4 reply bytes back, 88 bytes in all",
          // 88 bytes of 10 bits at 9600 baud, and the 100 ms stray-byte read
          "Wire time at 9600 baud: 0.092 s + 0.100 s stray-byte read = 0.192 s"},
         false},
        {"eeprom at 19200",
         {"-d", "eeprom", "-b", "19200"},
         {"destination EEPROM, 19200 baud",
          "EEPROM routine: 4 header and data block pairs at FF00 FF40 FF80 FFC0",
          "Blocks: 11 (5 header, 5 data, final header with mode byte 01)",
          "Wire: 384 bytes to the target, 12 reply bytes back, 396 bytes in all",
          "Wire time at 19200 baud: 0.206 s + 0.100 s stray-byte read = 0.306 s"},
         true},
    };
    TempDir config;
    for (const PlanCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"--dry-run", DataFile("one_byte.hex")});
        const ProcessResult r = RunLoader(args, config.Path());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "   Loaded 1 bytes between: 0000 to 0000\n");
        for (const std::string& line : c.lines) {
            EXPECT_TRUE(Contains(r.err, line)) << line << "\n--- stderr:\n" << r.err;
        }
        EXPECT_EQ(Contains(r.err, "EEPROM routine"), c.routine);
        EXPECT_FALSE(Contains(r.err, "warning")) << r.err;
    }
}

TEST(DryRunTest, VerboseShowsEveryBlockInHex) {
    TempDir config;
    const ProcessResult r = RunLoader({"-n", "-v", DataFile("one_byte.hex")}, config.Path());
    EXPECT_EQ(r.status, 0);
    std::string data = "02 40 12";
    for (int i = 0; i < 63; ++i) {
        data += " FF";
    }
    data += " AF";
    EXPECT_TRUE(Contains(r.err, "sync byte        80\n")) << r.err;
    EXPECT_TRUE(Contains(r.err, "00 00 00 00 43 00 00 43\n")) << r.err;
    EXPECT_TRUE(Contains(r.err, data + "\n")) << r.err;
    EXPECT_TRUE(Contains(r.err, "00 02 00 00 00 00 00 02\n")) << r.err;
}

// Standard output carries the reader's texts and nothing else, exactly as the reader writes them.
TEST(DryRunTest, StandardOutputIsExactlyTheReaderText) {
    std::vector<std::string> files = {DataFile("bad_line.hex"), DataFile("at_2040.hex")};
    for (const char* example : {"hello.hex", "blink.hex", "fade.hex"}) {
        const std::string path = std::string(Z417_SOURCE_DIR) + "/examples/" + example;
        if (std::filesystem::exists(path)) {
            files.push_back(path);
        }
    }
    TempDir config;
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        std::string output;
        CHexImage image;
        image.LoadHexFile(file, [&output](std::string_view text) { output.append(text); });
        ASSERT_FALSE(output.empty());

        // --force: a damaged file's dry run succeeds too, so the status still tells a failure.
        const ProcessResult r = RunLoader({"-n", "--force", "-d", "eeprom", file}, config.Path());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, output);
    }
}

struct WarningCase {
    const char* file;
    const char* run;    // a run the scan sends
    const char* range;  // the range named as never sent; nullptr: no warning
};

TEST(DryRunTest, WarnsAboutDataThatNoRunReaches) {
    const WarningCase cases[] = {
        {"at_2040.hex", "  0100-013F\n", "  2040-2040 (1 byte of data)\n"},
        {"at_2010.hex", "Runs of the scan, 64 bytes each: 0\n", "  2010-2011 (2 bytes of data)\n"},
        // The run at 1FC1 carries 2000 but stops short of 2030.
        {"at_1fc1_2030.hex", "  1FC1-2000\n", "  2030-2030 (1 byte of data)\n"},
        // The run at 1FFF reaches up to 203E and so carries 2010 and 2011.
        {"at_1fff_2010.hex", "  1FFF-203E\n", nullptr},
        {"no_data.hex", "Runs of the scan, 64 bytes each: 0\n", nullptr},
        // Data a run's length apart (3007, 3047) is one range, a byte further apart (3088) the
        // next; the image's last byte ends one too.
        {"scattered_above_2040.hex", "  0100-013F\n",
         "  3000-3047 (3 bytes of data)\n  3088-3089 (2 bytes of data)\n"
         "  FFF8-FFFF (2 bytes of data)\n"},
    };
    TempDir config;
    for (const WarningCase& c : cases) {
        SCOPED_TRACE(c.file);
        const ProcessResult r = RunLoader({"-n", DataFile(c.file)}, config.Path());
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(Contains(r.err, c.run)) << r.err;
        if (c.range != nullptr) {
            EXPECT_TRUE(Contains(
                r.err, std::string("warning: the file holds data that a download never sends:\n") +
                           c.range))
                << r.err;
        } else {
            EXPECT_FALSE(Contains(r.err, "never sends")) << r.err;
        }
        // A file without data in the scanned range sends no program at all.
        EXPECT_EQ(Contains(r.err, "warning: the file puts no data at 0000-1FFF"),
                  Contains(c.run, ": 0\n"))
            << r.err;
    }
}

TEST(DryRunTest, ProgramLargerThanTheScanIsSentUpTo1FFFAndTheRestNamed) {
    const std::string fade = std::string(Z417_SOURCE_DIR) + "/examples/fade.hex";
    if (!std::filesystem::exists(fade)) {
        GTEST_SKIP() << "no examples/fade.hex";
    }
    TempDir config;
    const ProcessResult r = RunLoader({"-n", fade}, config.Path());
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(Contains(r.err, "  0000-1FFF  128 runs\n")) << r.err;
    EXPECT_TRUE(Contains(r.err, "never sends:\n  2000-")) << r.err;
}

TEST(DryRunTest, EepromDestinationNamesDataThatTheEepromDoesNotKeep) {
    TempDir config;
    const ProcessResult r =
        RunLoader({"-n", "-d", "1", DataFile("at_1fff_2010.hex")}, config.Path());
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(Contains(r.err, "RAM but not its EEPROM:\n  1FFF-2011 (3 bytes of data)\n"))
        << r.err;
}

struct FileFailureCase {
    const char* name;
    std::string path;
    const char* reason;
};

TEST(DryRunTest, FileThatCannotBeOpenedFailsWithTheMessageAndTheReason) {
    TempDir config;
    const std::string fifo = config.Path() + "/pipe.hex";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const FileFailureCase cases[] = {
        {"missing", config.Path() + "/missing.hex", "there is no file"},
        {"directory", config.Path(), "is a directory"},
        {"fifo", fifo, "is a FIFO"},
    };
    for (const FileFailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ProcessResult r = RunLoader({"-n", c.path}, config.Path());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(Contains(r.err, "Can't open file '" + c.path + "' for reading.\n")) << r.err;
        EXPECT_TRUE(Contains(r.err, c.reason)) << r.err;
        EXPECT_FALSE(Contains(r.err, "Runs of the scan")) << r.err;
    }
}

TEST(DryRunTest, EmptyFileNameGivesTheReaderTextAndFails) {
    TempDir config;
    const ProcessResult r = RunLoader({"-n", ""}, config.Path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "   Can't load a file without the filename.  '?' for help\n");
}

}  // namespace
