#include "download/hex_image.h"
#include "download/image_file.h"
#include "session/download_sequence.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fakes/recording_user_interface.h"
#include "support/hex_fixture.h"

namespace {

const std::string kDataDir = Z417_SOURCE_DIR "/tests/core/data/";

struct ByteRun {
    int address;
    std::vector<std::uint8_t> bytes;
};

// The image a load should leave: the fill byte everywhere except the given runs.
std::vector<std::uint8_t> ImageWith(const std::vector<ByteRun>& runs) {
    std::vector<std::uint8_t> image(CHexImage::kImageSize, 0xFF);
    for (const ByteRun& run : runs) {
        for (std::size_t i = 0; i < run.bytes.size(); ++i) {
            image[static_cast<std::size_t>(run.address) + i] = run.bytes[i];
        }
    }
    return image;
}

// Compares whole images but reports only the first differing address.
::testing::AssertionResult SameImage(const CHexImage& image,
                                     const std::vector<std::uint8_t>& expected) {
    for (std::size_t a = 0; a < expected.size(); ++a) {
        if (image.m_memory[a] != expected[a]) {
            return ::testing::AssertionFailure()
                   << "first difference at address " << std::hex << a << ": image holds "
                   << int{image.m_memory[a]} << ", expected " << int{expected[a]};
        }
    }
    return ::testing::AssertionSuccess();
}

std::string ErrorText(const std::string& path, int line) {
    return "   Error: '" + path + "', line: " + std::to_string(line) + "\n";
}

class HexImageTest : public ::testing::Test {
protected:
    // Writes content byte for byte into a file of this test's own, in a folder of this process
    // that goes with the test, and returns its path.
    std::string WriteFile(const std::string& content) {
        std::string path = m_dir.File("file" + std::to_string(m_files++) + ".hex");
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    hexfixture::TempDir m_dir;
    CHexImage m_image;
    RecordingUserInterface m_ui;

private:
    int m_files = 0;
};

const char* const kThreeBytesSummary = "   Loaded 3 bytes between: 0030 to 0032\n";
const ByteRun kThreeBytes = {0x0030, {0x02, 0x33, 0x7A}};

// Fixture files, each showing one rule of the reader; the cross-check against srec_cat reads the
// ones that srec_cat accepts too.
struct FileCase {
    const char* file;
    std::string output;
    std::vector<ByteRun> runs;
};

TEST_F(HexImageTest, LoadsFixtureFiles) {
    const FileCase cases[] = {
        {"three_bytes.hex", kThreeBytesSummary, {kThreeBytes}},
        {"three_bytes_crlf.hex", kThreeBytesSummary, {kThreeBytes}},
        {"lower_case.hex", kThreeBytesSummary, {kThreeBytes}},
        // Characters after the checksum field are ignored.
        {"trailing_text.hex", kThreeBytesSummary, {kThreeBytes}},
        // The end record is the last line and has no line end.
        {"no_final_newline.hex", kThreeBytesSummary, {kThreeBytes}},
        // No end record: everything is stored, and nothing is said about the end of the file.
        {"no_end_record.hex", "", {kThreeBytes, {0x0040, {0xAA}}}},
        // Nothing stored: the summary shows the starting lowest and highest addresses.
        {"end_only.hex", "   Loaded 0 bytes between: 10000 to 0000\n", {}},
        // The later record wins at 0031, and both count toward bytes loaded.
        {"overlap.hex",
         "   Loaded 4 bytes between: 0030 to 0032\n",
         {{0x0030, {0x02, 0xAA, 0x7A}}}},
        // Records and text after the end record are not read.
        {"after_end.hex", kThreeBytesSummary, {kThreeBytes}},
        // A count-0 data record at 0040 is valid, stores nothing and does not widen the range.
        {"count_zero.hex", kThreeBytesSummary, {kThreeBytes}},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.file);
        CHexImage image;
        RecordingUserInterface ui;
        std::string path = kDataDir + c.file;
        CDownloadSequence::LoadHexFile(image, path, ui);
        EXPECT_EQ(ui.output, c.output);
        EXPECT_TRUE(SameImage(image, ImageWith(c.runs)));
        EXPECT_EQ(path, kDataDir + c.file);
        EXPECT_TRUE(ui.boxes.empty());
    }
}

TEST_F(HexImageTest, ReportsEachInvalidLineWithItsNumberAndGoesOn) {
    const std::string path = WriteFile(
        ":01002000AA35\n"        // 1 valid
        ":0000000\n"             // 2 shorter than 11 characters
        "0300400002337A0E\n"     // 3 no colon
        " :0300400002337A0E\n"   // 4 a blank before the colon
        "\n"                     // 5 blank line
        ":0400400002337A0E\n"    // 6 shorter than its byte count asks for
        ":0300400002337A0F\n"    // 7 wrong checksum
        ":03004000G2337A0E\n"    // 8 a field that starts with a character that is not hex
        ":03004000-G337A0E\n"    // 9 no digit after the sign
        ":-10040000000000000\n"  // 10 negative byte count
        ":0300300002337A1E\n"    // 11 valid
        ":00000001FF\n");
    std::string given = path;
    CDownloadSequence::LoadHexFile(m_image, given, m_ui);

    std::string expected;
    for (int line : {2, 3, 4, 5, 6, 7, 8, 9, 10}) {
        expected += ErrorText(path, line);
    }
    expected += "   Loaded 4 bytes between: 0020 to 0032\n";
    EXPECT_EQ(m_ui.output, expected);
    EXPECT_TRUE(SameImage(m_image, ImageWith({{0x0020, {0xAA}}, kThreeBytes})));
}

TEST_F(HexImageTest, ReadsFieldsTheWayFormattedHexInputDoes) {
    struct FieldCase {
        const char* name;
        const char* line;
        std::vector<ByteRun> runs;  // empty: the line is invalid
    };
    const FieldCase cases[] = {
        // White space before a field is skipped and not counted: the checksum reads 1E.
        {"blank before checksum", ":0300300002337A 1E", {kThreeBytes}},
        // A sign counts toward the width: "+5" is 5, and the next field starts at its column.
        {"plus sign", ":02003000+53396", {{0x0030, {0x05, 0x33}}}},
        {"minus sign", ":01003000-2D1", {{0x0030, {0xFE}}}},
        // A 0x prefix is skipped and not counted: the field at column 10 reads the digits at
        // columns 12-13, which the next field reads again.
        {"0x prefix", ":020030000x5A1A", {{0x0030, {0x5A, 0x5A}}}},
        // Digits end at the first character that is not hex.
        {"1G reads 1", ":010030001GCE", {{0x0030, {0x01}}}},
        {"G1 is invalid", ":01003000G1CE", {}},
    };
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.name);
        CHexImage image;
        RecordingUserInterface ui;
        std::string path = WriteFile(std::string(c.line) + "\n");
        CDownloadSequence::LoadHexFile(image, path, ui);
        EXPECT_EQ(ui.output, c.runs.empty() ? ErrorText(path, 1) : std::string());
        EXPECT_TRUE(SameImage(image, ImageWith(c.runs)));
    }
}

TEST_F(HexImageTest, ParseRecordHandsOutTheRecordsFields) {
    HexRecord record;
    ASSERT_EQ(CHexImage::ParseRecord(":03123400-2337A0C", record), RecordCheck::kValid);
    EXPECT_EQ(record.address, 0x1234);
    EXPECT_EQ(record.type, 0x00);
    EXPECT_EQ(record.count, 3);
    EXPECT_EQ(record.data[0], -2);
    EXPECT_EQ(record.data[1], 0x33);
    EXPECT_EQ(record.data[2], 0x7A);

    ASSERT_EQ(CHexImage::ParseRecord(":020000040001F9", record), RecordCheck::kValid);
    EXPECT_EQ(record.type, 0x04);
    EXPECT_EQ(record.count, 2);
}

TEST_F(HexImageTest, LineLongerThan999CharactersIsReadAsSeveralCountedLines) {
    // Line 1: a valid record padded to 999 characters; line 2: 999 characters of padding;
    // line 3: the rest, itself a valid record. Then line 4 is invalid and shows the count.
    std::string first = ":0300300002337A1E";
    first.resize(999, 'x');
    const std::string path =
        WriteFile(first + std::string(999, 'x') + ":01004000AA15\n" + "bad\n" + ":00000001FF\n");
    std::string given = path;
    CDownloadSequence::LoadHexFile(m_image, given, m_ui);
    EXPECT_EQ(m_ui.output, ErrorText(path, 2) + ErrorText(path, 4) +
                               "   Loaded 4 bytes between: 0030 to 0040\n");
    EXPECT_TRUE(SameImage(m_image, ImageWith({kThreeBytes, {0x0040, {0xAA}}})));
}

TEST_F(HexImageTest, OtherRecordTypesHaveNoEffect) {
    std::string path = WriteFile(
        ":020000040001F9\n"      // extended linear address 0001
        ":020000021000EC\n"      // extended segment address 1000
        ":0400000300001234B3\n"  // start segment address
        ":01000000AA55\n"
        ":0200000ABEEF47\n"  // an unknown type with data
        ":0300300002337A1E\n"
        ":00000001FF\n");
    CDownloadSequence::LoadHexFile(m_image, path, m_ui);
    EXPECT_EQ(m_ui.output, "   Loaded 4 bytes between: 0000 to 0032\n");
    EXPECT_TRUE(SameImage(m_image, ImageWith({{0x0000, {0xAA}}, kThreeBytes})));
}

TEST_F(HexImageTest, DataOutsideTheImageMakesTheLineInvalid) {
    struct RangeCase {
        const char* name;
        const char* line;
        std::vector<ByteRun> runs;  // empty: the line is invalid
    };
    const RangeCase cases[] = {
        {"ends at FFFF", ":02FFFE00AABB9C", {{0xFFFE, {0xAA, 0xBB}}}},
        {"runs past FFFF", ":02FFFF00AABB9B", {}},
        {"negative address", ":02-00100AABB9B", {}},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        CHexImage image;
        RecordingUserInterface ui;
        std::string path = WriteFile(std::string(c.line) + "\n:00000001FF\n");
        CDownloadSequence::LoadHexFile(image, path, ui);
        if (c.runs.empty()) {
            // Nothing stored, nothing counted, nothing wrapped round to 0000.
            EXPECT_EQ(ui.output, ErrorText(path, 1) + "   Loaded 0 bytes between: 10000 to 0000\n");
        } else {
            EXPECT_EQ(ui.output, "   Loaded 2 bytes between: FFFE to FFFF\n");
        }
        EXPECT_TRUE(SameImage(image, ImageWith(c.runs)));
    }
}

// Where a problem has a place in the image, the load notes it for the window's memory map: a
// data record refused for its checksum or for reaching past FFFF (the part below it), and data
// stored over low memory after a non-zero upper address. Other problems have no place.
TEST_F(HexImageTest, ProblemsWithAPlaceInTheImageAreNotedThere) {
    using Span = std::pair<int, int>;
    const struct {
        const char* name;
        std::string content;
        std::vector<Span> spans;
    } cases[] = {
        {"data record with a bad checksum", ":0301000011223397\n:00000001FF\n", {{0x100, 0x102}}},
        {"data record past FFFF", ":04FFFE0001020304F5\n:00000001FF\n", {{0xFFFE, 0xFFFF}}},
        {"data after an upper address",
         ":0100000012ED\n:020000040001F9\n:02100000565741\n:00000001FF\n",
         {{0x1000, 0x1001}}},
        {"upper address record with a bad checksum", ":020000040001FA\n:00000001FF\n", {}},
        {"address that is no number", ":01ZZ00003400\n:00000001FF\n", {}},
        {"no end record", ":0100000012ED\n", {}},
        {"S-record with a bad checksum",
         "S1050200AABB94\nS104000012E9\nS9030000FC\n",
         {{0x200, 0x201}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CHexImage image;
        const HexLoadResult result = CImageFile(WriteFile(c.content), std::nullopt)
                                         .Load(image, std::nullopt, [](std::string_view) {});
        EXPECT_TRUE(result.HasProblems());
        std::vector<Span> spans;
        for (const HexLoadResult::Span& span : result.problemSpans) {
            spans.emplace_back(span.first, span.last);
        }
        EXPECT_EQ(spans, c.spans);
    }
}

// The text after a record's checksum is ignored, as the reader's rules say, and its standard
// output does not change; but a record there is never read, and that is a problem of the file,
// noted where the record's data would have gone when it can be read as a data record.
TEST_F(HexImageTest, ARecordAfterTheChecksumIsAProblemButTheReadersTextStaysAsItWas) {
    using Span = std::pair<int, int>;
    const struct {
        const char* name;
        std::string content;
        std::string output;
        std::vector<long> crowded;  // the lines that hold a record after the checksum
        std::vector<Span> spans;
    } cases[] = {
        {"two data records",
         ":0100000001FE:0100400002BD\n:00000001FF\n",
         "   Loaded 1 bytes between: 0000 to 0000\n",
         {1},
         {{0x40, 0x40}}},
        {"three data records",
         ":0000000000\n:0100000001FE:0100400002BD:0100410003BB\n:00000001FF\n",
         "   Loaded 1 bytes between: 0000 to 0000\n",
         {2},
         {{0x40, 0x40}, {0x41, 0x41}}},
        {"the second one damaged",
         ":0100000001FE:01004000020D\n:00000001FF\n",
         "   Loaded 1 bytes between: 0000 to 0000\n",
         {1},
         {}},
        {"a data record after the end record",
         ":00000001FF:0100400002BD\n",
         "   Loaded 0 bytes between: 10000 to 0000\n",
         {1},
         {{0x40, 0x40}}},
        {"a comment, no record",
         ":0300300002337A1E  ; start-up table\n:00000001FF\n",
         "   Loaded 3 bytes between: 0030 to 0032\n",
         {},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CHexImage image;
        std::string output;
        const HexLoadResult result = image.LoadHexFile(
            WriteFile(c.content), [&output](std::string_view text) { output.append(text); });
        EXPECT_EQ(output, c.output);
        EXPECT_EQ(result.crowdedLines, c.crowded);
        EXPECT_EQ(result.crowdedLineCount, static_cast<long>(c.crowded.size()));
        EXPECT_EQ(result.HasProblems(), !c.crowded.empty());
        std::vector<Span> spans;
        for (const HexLoadResult::Span& span : result.problemSpans) {
            spans.emplace_back(span.first, span.last);
        }
        EXPECT_EQ(spans, c.spans);
        EXPECT_EQ(image.m_memory[0x40], 0xFF) << "the second record is not stored";
    }
}

// Upper address records carry two bytes; one with another count is a bad line, whose address
// is not taken. One that is well formed sets where the data records after it are meant to go.
TEST_F(HexImageTest, UpperAddressRecordsCarryTwoBytesAndSetTheBaseOfTheDataAfterThem) {
    const struct {
        const char* name;
        const char* record;
        bool badLine;
        long long base;  // of the data record after it; 0: not counted as meant elsewhere
    } cases[] = {
        {"linear 0001", ":020000040001F9", false, 0x10000},
        {"segment 1000", ":020000021000EC", false, 0x10000},
        {"segment 0001", ":020000020001FB", false, 0x10},
        {"linear 0000", ":020000040000FA", false, 0},
        {"linear with one byte", ":0100000400FB", true, 0},
        {"linear with three bytes", ":03000004000100F8", true, 0},
        {"segment with one byte", ":0100000210ED", true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CHexImage image;
        std::string output;
        const std::string path =
            WriteFile(std::string(c.record) + "\n:0100000012ED\n:00000001FF\n");
        const HexLoadResult result =
            image.LoadHexFile(path, [&output](std::string_view text) { output.append(text); });
        EXPECT_EQ(output, (c.badLine ? ErrorText(path, 1) : std::string()) +
                              "   Loaded 1 bytes between: 0000 to 0000\n");
        ASSERT_EQ(result.badLines.size(), c.badLine ? 1u : 0u);
        if (c.badLine) {
            EXPECT_EQ(result.badLines[0].check, RecordCheck::kBadByteCount);
        }
        EXPECT_EQ(result.upperAddressRecords, c.base != 0 ? 1 : 0);
        if (c.base != 0) {
            EXPECT_EQ(result.UpperAddressBase(), c.base);
        }
        EXPECT_EQ(image.m_memory[0], 0x12) << "stored at its own 16-bit address";
    }
}

TEST_F(HexImageTest, EachLoadStartsFromAnEmptyImage) {
    std::string first = kDataDir + "three_bytes.hex";
    CDownloadSequence::LoadHexFile(m_image, first, m_ui);
    std::string second = WriteFile(":01004000AA15\n:00000001FF\n");
    CDownloadSequence::LoadHexFile(m_image, second, m_ui);
    EXPECT_TRUE(SameImage(m_image, ImageWith({{0x0040, {0xAA}}})));
}

TEST_F(HexImageTest, EmptyPathSaysSoAndLeavesTheImageAlone) {
    std::string first = kDataDir + "three_bytes.hex";
    CDownloadSequence::LoadHexFile(m_image, first, m_ui);
    m_ui.output.clear();

    std::string empty;
    CDownloadSequence::LoadHexFile(m_image, empty, m_ui);
    EXPECT_EQ(m_ui.output, "   Can't load a file without the filename.  '?' for help\n");
    EXPECT_TRUE(empty.empty());
    EXPECT_TRUE(m_ui.boxes.empty());
    EXPECT_TRUE(SameImage(m_image, ImageWith({kThreeBytes})));
}

TEST_F(HexImageTest, UnopenableFileShowsAWarningEmptiesThePathAndLeavesTheImageAlone) {
    // A directory opens on some systems but is no file to read.
    const std::string unopenable[] = {m_dir.File("no_such_file.hex"), kDataDir};
    for (const std::string& name : unopenable) {
        SCOPED_TRACE(name);
        CHexImage image;
        RecordingUserInterface ui;
        std::string first = kDataDir + "three_bytes.hex";
        CDownloadSequence::LoadHexFile(image, first, ui);
        ui.output.clear();

        std::string path = name;
        CDownloadSequence::LoadHexFile(image, path, ui);
        ASSERT_EQ(ui.boxes.size(), 1u);
        EXPECT_EQ(ui.boxes[0].text, "Can't open file '" + name + "' for reading.\n");
        EXPECT_EQ(ui.boxes[0].caption, "");  // the application's name
        EXPECT_EQ(ui.boxes[0].icon, MessageIcon::kWarning);
        EXPECT_EQ(path, "");
        EXPECT_EQ(ui.output, "");
        EXPECT_TRUE(SameImage(image, ImageWith({kThreeBytes})));
    }
}

TEST_F(HexImageTest, OpenFailureReasonSaysWhoMayRead) {
    EXPECT_NE(
        CHexImage::OpenFailureReason("/nowhere/x.hex", EACCES).find("not readable for this user"),
        std::string::npos);
}

}  // namespace
