#include "download/srec_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "support/hex_fixture.h"
#include "support/image_check.h"

namespace {

using hexfixture::SRecord;
using imagecheck::ByteRun;
using imagecheck::ErrorText;
using imagecheck::ImageWith;
using imagecheck::SameImage;

const std::vector<std::uint8_t> kThreeBytes = {0x02, 0x33, 0x7A};
const std::string kS1 = SRecord(1, 0x0030, kThreeBytes);  // S106003002337A1A
const std::string kS9 = SRecord(9, 0x0000, {});           // S9030000FC
const char* const kThreeBytesSummary = "   Loaded 3 bytes between: 0030 to 0032\n";

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return "S" + text.substr(1);
}

// The line with the character at index replaced.
std::string With(std::string line, std::size_t index, char c) {
    line[index] = c;
    return line;
}

TEST(SrecReaderTest, ParseRecordChecksEachRuleInTurn) {
    ASSERT_EQ(kS1, "S106003002337A1A");
    struct RecordCase {
        const char* name;
        std::string line;
        RecordCheck check;
    };
    const RecordCase cases[] = {
        {"data record", kS1, RecordCheck::kValid},
        {"lower-case digits", Lower(kS1), RecordCheck::kValid},
        {"blanks after the checksum", kS1 + " \t ", RecordCheck::kValid},
        {"header with text", SRecord(0, 0, {'h', 'i'}), RecordCheck::kValid},
        {"count record as srec_cat writes it", "S5030009F3", RecordCheck::kValid},
        {"termination", kS9, RecordCheck::kValid},
        {"blank line", "", RecordCheck::kNoRecordMark},
        {"a HEX record", ":0300300002337A1E", RecordCheck::kNoRecordMark},
        {"a blank before the S", " " + kS1, RecordCheck::kNoRecordMark},
        {"lower-case s", "s" + kS1.substr(1), RecordCheck::kNoRecordMark},
        {"S4 does not exist", "S4030000FC", RecordCheck::kUnknownType},
        {"letter for a type", "SA030000FC", RecordCheck::kUnknownType},
        {"S alone", "S", RecordCheck::kUnknownType},
        {"no byte count", "S1", RecordCheck::kTooShort},
        {"half a byte count", "S10", RecordCheck::kTooShort},
        {"shorter than its byte count", kS1.substr(0, kS1.size() - 1), RecordCheck::kTooShort},
        {"count without room for the address", "S1020030CD", RecordCheck::kBadByteCount},
        {"count record with data", SRecord(5, 1, {0xAA}), RecordCheck::kBadByteCount},
        {"termination with data", SRecord(9, 0, {0x00}), RecordCheck::kBadByteCount},
        {"byte count not hex", With(kS1, 2, 'G'), RecordCheck::kBadField},
        {"data digit not hex", With(kS1, 9, 'G'), RecordCheck::kBadField},
        {"blank inside a field", With(kS1, 2, ' '), RecordCheck::kBadField},
        {"sign in a field", With(kS1, 8, '+'), RecordCheck::kBadField},
        {"wrong checksum", With(kS1, kS1.size() - 1, 'C'), RecordCheck::kBadChecksum},
        {"text after the checksum", kS1 + "x", RecordCheck::kTrailingText},
        {"two records on one line", kS1 + kS9, RecordCheck::kTrailingText},
    };
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.name);
        SrecRecord record;
        EXPECT_EQ(CSrecReader::ParseRecord(c.line.c_str(), record), c.check) << c.line;
    }
}

TEST(SrecReaderTest, ParseRecordReadsEachAddressWidth) {
    struct WidthCase {
        int type;
        std::uint32_t address;
    };
    for (const WidthCase& c :
         {WidthCase{1, 0xBEEF}, WidthCase{2, 0x123456}, WidthCase{3, 0x89ABCDEF},
          WidthCase{6, 0x010203}, WidthCase{7, 0xFFFFFFFF}, WidthCase{8, 0xABCDEF}}) {
        SCOPED_TRACE(c.type);
        const std::vector<std::uint8_t> data =
            c.type <= 3 ? std::vector<std::uint8_t>{0x00, 0xFF, 0x5A} : std::vector<std::uint8_t>{};
        SrecRecord record;
        ASSERT_EQ(CSrecReader::ParseRecord(SRecord(c.type, c.address, data).c_str(), record),
                  RecordCheck::kValid);
        EXPECT_EQ(record.type, c.type);
        EXPECT_EQ(record.address, c.address);
        ASSERT_EQ(record.count, static_cast<int>(data.size()));
        EXPECT_TRUE(std::equal(data.begin(), data.end(), record.data));
    }
    // The longest record: 252 data bytes behind a 16-bit address.
    SrecRecord record;
    const std::vector<std::uint8_t> full(252, 0xA5);
    ASSERT_EQ(CSrecReader::ParseRecord(SRecord(1, 0x1000, full).c_str(), record),
              RecordCheck::kValid);
    EXPECT_EQ(record.count, 252);
}

struct FileCase {
    const char* name;
    std::string content;
    std::string output;  // "@" stands for the file's path in the error lines
    std::vector<ByteRun> runs;
    bool whole;  // read to its termination or closing count record
    std::vector<std::pair<long, RecordCheck>> badLines;
};

std::string Lines(const std::vector<std::string>& lines, const char* end = "\n") {
    std::string text;
    for (const std::string& line : lines) {
        text += line + end;
    }
    return text;
}

std::string Errors(std::initializer_list<long> lines) {
    std::string text;
    for (long line : lines) {
        text += ErrorText("@", line);
    }
    return text;
}

std::string Substitute(std::string text, const std::string& path) {
    for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at)) {
        text.replace(at, 1, path);
        at += path.size();
    }
    return text;
}

TEST(SrecReaderTest, LoadsFilesAndReportsWhatIsWrongWithThem) {
    const ByteRun three = {0x0030, kThreeBytes};
    const std::string s5One = SRecord(5, 1, {});
    const FileCase cases[] = {
        {"header, S1, S9",
         Lines({SRecord(0, 0, {'x'}), kS1, kS9}),
         kThreeBytesSummary,
         {three},
         true,
         {}},
        {"S2 and S8",
         Lines({SRecord(2, 0x30, kThreeBytes), SRecord(8, 0, {})}),
         kThreeBytesSummary,
         {three},
         true,
         {}},
        {"S3 and S7",
         Lines({SRecord(3, 0x30, kThreeBytes), SRecord(7, 0, {})}),
         kThreeBytesSummary,
         {three},
         true,
         {}},
        {"CR LF line ends", Lines({kS1, kS9}, "\r\n"), kThreeBytesSummary, {three}, true, {}},
        {"no line end after the last record",
         Lines({kS1}) + kS9,
         kThreeBytesSummary,
         {three},
         true,
         {}},
        // srec_cat writes no termination record for a file without a start address; a count
        // record at the end shows that no data record is missing.
        {"closed by S5", Lines({kS1, s5One}), kThreeBytesSummary, {three}, true, {}},
        {"closed by S6", Lines({kS1, SRecord(6, 1, {})}), kThreeBytesSummary, {three}, true, {}},
        {"no termination", Lines({kS1}), "", {three}, false, {}},
        {"data after the count record",
         Lines({kS1, s5One, SRecord(1, 0x40, {0xAA})}),
         "",
         {three, {0x0040, {0xAA}}},
         false,
         {}},
        {"count too high",
         Lines({kS1, SRecord(5, 2, {}), kS9}),
         Errors({2}) + kThreeBytesSummary,
         {three},
         true,
         {{2, RecordCheck::kCountMismatch}}},
        {"count record is no closing one when it does not match",
         Lines({kS1, SRecord(5, 0, {})}),
         Errors({2}),
         {three},
         false,
         {{2, RecordCheck::kCountMismatch}}},
        // A damaged data line is still a data record to the count, so it is reported once.
        {"count includes a damaged data line",
         Lines({kS1, With(kS1, kS1.size() - 1, 'C'), SRecord(5, 2, {})}),
         Errors({2}) + kThreeBytesSummary,
         {three},
         true,
         {{2, RecordCheck::kBadChecksum}}},
        {"lines after the termination are not read",
         Lines({kS1, kS9, "garbage", kS1 + "x"}),
         kThreeBytesSummary,
         {three},
         true,
         {}},
        {"later record wins, both count",
         Lines({kS1, SRecord(1, 0x0031, {0xAA}), kS9}),
         "   Loaded 4 bytes between: 0030 to 0032\n",
         {{0x0030, {0x02, 0xAA, 0x7A}}},
         true,
         {}},
        {"termination alone",
         Lines({kS9}),
         "   Loaded 0 bytes between: 10000 to 0000\n",
         {},
         true,
         {}},
        {"blank lines are bad lines",
         Lines({"", kS1, "  ", kS9}),
         Errors({1, 3}) + kThreeBytesSummary,
         {three},
         true,
         {{1, RecordCheck::kNoRecordMark}, {3, RecordCheck::kNoRecordMark}}},
        // Records beyond FFFF are refused whole; nothing wraps round to 0000.
        {"data beyond the image",
         Lines({SRecord(1, 0xFFFE, {0xAA, 0xBB}), SRecord(2, 0xFFFF, {0xAA, 0xBB}),
                SRecord(3, 0x10000, {0xCC}), SRecord(2, 0x010030, kThreeBytes),
                SRecord(3, 0xFFFFFFFF, {0xDD}), kS9}),
         Errors({2, 3, 4, 5}) + "   Loaded 2 bytes between: FFFE to FFFF\n",
         {{0xFFFE, {0xAA, 0xBB}}},
         true,
         {{2, RecordCheck::kOutsideImage},
          {3, RecordCheck::kOutsideImage},
          {4, RecordCheck::kOutsideImage},
          {5, RecordCheck::kOutsideImage}}},
        {"each bad line numbered, the load goes on",
         Lines({"S4030000FC", kS1.substr(0, 6), ":00000001FF", With(kS1, 9, 'G'),
                SRecord(1, 0x40, {0xAA}), kS9}),
         Errors({1, 2, 3, 4}) + "   Loaded 1 bytes between: 0040 to 0040\n",
         {{0x0040, {0xAA}}},
         true,
         {{1, RecordCheck::kUnknownType},
          {2, RecordCheck::kTooShort},
          {3, RecordCheck::kNoRecordMark},
          {4, RecordCheck::kBadField}}},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = imagecheck::WriteTestFile(c.content, ".s19");
        CHexImage image;
        std::string output;
        const HexLoadResult loaded =
            CSrecReader::Load(image, path, [&output](std::string_view text) { output += text; });
        EXPECT_EQ(output, Substitute(c.output, path));
        EXPECT_TRUE(SameImage(image, ImageWith(c.runs)));
        EXPECT_EQ(loaded.format, ImageFormat::kSrec);
        EXPECT_TRUE(loaded.opened);
        EXPECT_EQ(loaded.endRecord, c.whole);
        std::vector<std::pair<long, RecordCheck>> badLines;
        for (const HexLoadResult::BadLine& line : loaded.badLines) {
            badLines.emplace_back(line.number, line.check);
        }
        EXPECT_EQ(badLines, c.badLines);
        EXPECT_EQ(loaded.badLineCount, static_cast<long>(c.badLines.size()));
        EXPECT_EQ(loaded.HasProblems(), !c.whole || !c.badLines.empty());
    }
}

TEST(SrecReaderTest, LineLongerThan999CharactersIsReadAsSeveralCountedLines) {
    // Line 1: a record padded with blanks to 999 characters; line 2: 999 blanks; line 3: the
    // record that follows them on the same line in the file. Line 4 is bad and shows the count.
    std::string first = kS1;
    first.resize(999, ' ');
    const std::string content =
        first + std::string(999, ' ') + SRecord(1, 0x40, {0xAA}) + "\nbad\n" + kS9 + "\n";
    const std::string path = imagecheck::WriteTestFile(content, ".s19");
    CHexImage image;
    std::string output;
    CSrecReader::Load(image, path, [&output](std::string_view text) { output += text; });
    EXPECT_EQ(output, ErrorText(path, 2) + ErrorText(path, 4) +
                          "   Loaded 4 bytes between: 0030 to 0040\n");
    EXPECT_TRUE(SameImage(image, ImageWith({{0x0030, kThreeBytes}, {0x0040, {0xAA}}})));
}

}  // namespace
