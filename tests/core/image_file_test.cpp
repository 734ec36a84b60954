#include "download/image_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/hex_fixture.h"
#include "support/image_check.h"

namespace {

using imagecheck::ImageWith;
using imagecheck::SameImage;

const std::string kHexEnd = ":00000001FF\n";
const std::string kSrecEnd = "S9030000FC\n";
const std::string kCode = std::string("\x02\x00\x06", 3);

TEST(ImageFileTest, FindsTheFormatFromTheContentThenTheName) {
    struct FindCase {
        const char* name;
        std::string content;
        std::string fileName;
        ImageFormat format;
    };
    const std::string blanks4k(4095, ' ');
    const FindCase cases[] = {
        {"HEX in a .bin", kHexEnd, "program.bin", ImageFormat::kHex},
        {"S-records in a .hex", kSrecEnd, "program.hex", ImageFormat::kSrec},
        {"S-records, no extension", kSrecEnd, "program", ImageFormat::kSrec},
        {"blank lines and spaces before the colon", "\n\r\n \t" + kHexEnd, "p.bin",
         ImageFormat::kHex},
        {"byte-order mark before the colon", "\xEF\xBB\xBF" + kHexEnd, "p.bin", ImageFormat::kHex},
        {"blanks past the first read", blanks4k + kHexEnd, "p.bin", ImageFormat::kHex},
        {"S and its digit in two reads", std::string(4095, '\n') + kSrecEnd, "p.bin",
         ImageFormat::kSrec},
        {"empty", "", "p.bin", ImageFormat::kHex},
        {"blanks alone", " \r\n\t\n", "p.bin", ImageFormat::kHex},
        {"code", kCode, "p.bin", ImageFormat::kBinary},
        {"code, no extension", kCode, "p", ImageFormat::kBinary},
        {"text that is no record", "hello\n", "notes.txt", ImageFormat::kBinary},
        {"S and no digit", "Sx", "p.bin", ImageFormat::kBinary},
        {"S at the end", "S", "p.bin", ImageFormat::kBinary},
        // A name of a text format keeps a damaged or mistaken file with its reader, which
        // reports it, instead of sending its bytes.
        {"code named .hex", kCode, "p.hex", ImageFormat::kHex},
        {"code named .HEX", kCode, "P.HEX", ImageFormat::kHex},
        {"code named .ihx", kCode, "p.ihx", ImageFormat::kHex},
        {"code named .s19", kCode, "p.s19", ImageFormat::kSrec},
        {"code named .SREC", kCode, "p.SREC", ImageFormat::kSrec},
        {"code named .mot", kCode, "p.mot", ImageFormat::kSrec},
        {"a dot in the directory only", kCode, "dir.hex/program", ImageFormat::kBinary},
    };
    for (const FindCase& c : cases) {
        SCOPED_TRACE(c.name);
        hexfixture::TempDir dir;
        const std::string path = dir.File(c.fileName);
        ::mkdir(dir.File("dir.hex").c_str(), 0755);
        std::ofstream(path, std::ios::binary) << c.content;
        EXPECT_EQ(CImageFile::Find(path), c.format);
        EXPECT_EQ(CImageFile(path, std::nullopt).Format(), c.format);
    }
    // Without a name of its own (standard input), content that is no text record stays HEX.
    hexfixture::TempDir dir;
    const std::string copy = dir.File("copy.bin");
    std::ofstream(copy, std::ios::binary) << kCode;
    EXPECT_EQ(CImageFile::Find(copy, nullptr, false), ImageFormat::kHex);
    EXPECT_EQ(CImageFile(copy, ImageFormat::kBinary, false).Format(), ImageFormat::kBinary);
    // A file that cannot be opened goes to the HEX reader, which reports it as it always has.
    EXPECT_EQ(CImageFile::Find(::testing::TempDir() + "z417-no-such-file.bin"), ImageFormat::kHex);
    EXPECT_EQ(CImageFile::Find(""), ImageFormat::kHex);
}

// Each fixture as the loader takes it with no format given: the reader the content chooses, what
// it is when binary but text, and whether it goes to the board without the user's say (found as a
// program, read without problems).
TEST(ImageFileTest, TextIsReadAsRecordsOrRefusedAndNeverSentAsABinary) {
    using Text = CImageFile::TextKind;
    struct FixtureCase {
        const char* file;
        ImageFormat format;
        Text text;
        bool sent;
    };
    const FixtureCase cases[] = {
        {"sound_hex", ImageFormat::kHex, Text::kNone, true},
        // The first record damaged: read as HEX for the records after it, the line reported.
        {"damaged_first_record", ImageFormat::kHex, Text::kNone, false},
        {"cr_only_damaged", ImageFormat::kHex, Text::kNone, false},
        // The line reader ends lines at line feeds: a CR-only file is one line, reported.
        {"cr_only_hex", ImageFormat::kHex, Text::kNone, false},
        {"utf16_hex", ImageFormat::kBinary, Text::kUtf16, false},
        {"notes", ImageFormat::kBinary, Text::kPlain, false},
        {"notes.bin", ImageFormat::kBinary, Text::kPlain, false},
        {"hello.bin", ImageFormat::kBinary, Text::kNone, true},
        // Code whose bytes make a "line" that starts with ':'.
        {"code.bin", ImageFormat::kBinary, Text::kNone, true},
    };
    for (const FixtureCase& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path =
            std::string(Z417_SOURCE_DIR) + "/tests/core/data/formats/" + c.file;
        const CImageFile file(path, std::nullopt);
        EXPECT_EQ(file.Format(), c.format);
        EXPECT_EQ(file.Text(), c.text);
        EXPECT_EQ(file.TextRefusal(c.file).empty(), c.text == Text::kNone);
        CHexImage image;
        const HexLoadResult loaded = file.Load(image, std::nullopt, [](std::string_view) {});
        ASSERT_TRUE(loaded.opened);
        EXPECT_EQ(c.text == Text::kNone && !loaded.HasProblems(), c.sent);
        // Given, the format wins: a text file goes out as its bytes only then.
        EXPECT_EQ(CImageFile(path, ImageFormat::kBinary).Text(), Text::kNone);
    }
}

// The look at the whole file, where its first line is no record.
TEST(ImageFileTest, TellsRecordsAmongOtherLinesFromTextAndBinaries) {
    using Text = CImageFile::TextKind;
    struct ContentCase {
        const char* name;
        std::string content;
        ImageFormat format;
        Text text;
    };
    const std::string record = ":0100000012ED\n";
    const std::string srec = "S104000012E9\n";
    const ContentCase cases[] = {
        {"one damaged line before records", "x1\n" + record + kHexEnd, ImageFormat::kHex,
         Text::kNone},
        {"as many records as other lines", "x1\n" + kHexEnd, ImageFormat::kHex, Text::kNone},
        {"a title over S-records", "my program\n" + srec + kSrecEnd, ImageFormat::kSrec,
         Text::kNone},
        {"indented records after a note", "note\n  " + record + "  " + kHexEnd, ImageFormat::kHex,
         Text::kNone},
        {"notes quoting one record", "see below\nthe end record is\n" + kHexEnd,
         ImageFormat::kBinary, Text::kPlain},
        {"S and no digit", "Sx", ImageFormat::kBinary, Text::kPlain},
        {"a lone S line", "S\nS\n", ImageFormat::kBinary, Text::kPlain},
        {"UTF-8 notes", "caf\xC3\xA9\r\n", ImageFormat::kBinary, Text::kPlain},
        {"Latin-1 bytes are no UTF-8", "caf\xE9\n", ImageFormat::kBinary, Text::kNone},
        {"a cut UTF-8 sequence", "caf\xC3", ImageFormat::kBinary, Text::kNone},
        {"printable bytes on no line", std::string(5000, 'Z'), ImageFormat::kBinary, Text::kNone},
        {"a NUL among notes", std::string("notes\0\n", 7), ImageFormat::kBinary, Text::kNone},
        // Among a binary's bytes a tie is a binary's: its "lines" start with ':' now and then.
        {"code with a line that starts with ':'", std::string("\x02\x00\n:1\n", 7),
         ImageFormat::kBinary, Text::kNone},
        {"UTF-16, big-endian mark",
         std::string("\xFE\xFF\0:\0"
                     "0\0\n",
                     8),
         ImageFormat::kBinary, Text::kUtf16},
        {"UTF-16 without a mark",
         std::string(":\0"
                     "0\0"
                     "1\0\n\0",
                     8),
         ImageFormat::kBinary, Text::kUtf16},
        {"a mark before code", std::string("\xFF\xFE\x02\x00\x06\x00", 6), ImageFormat::kBinary,
         Text::kNone},
    };
    for (const ContentCase& c : cases) {
        SCOPED_TRACE(c.name);
        hexfixture::TempDir dir;
        const std::string path = dir.File("program");
        std::ofstream(path, std::ios::binary) << c.content;
        const CImageFile file(path, std::nullopt);
        EXPECT_EQ(file.Format(), c.format);
        EXPECT_EQ(file.Text(), c.text);
    }
    // A text format's name keeps text with its reader, and standard input stays HEX: both report
    // the lines instead.
    hexfixture::TempDir dir;
    const std::string named = dir.File("notes.hex");
    std::ofstream(named, std::ios::binary) << "buy milk\n";
    EXPECT_EQ(CImageFile(named, std::nullopt).Format(), ImageFormat::kHex);
    EXPECT_EQ(CImageFile(named, std::nullopt).Text(), Text::kNone);
    EXPECT_EQ(CImageFile(named, std::nullopt, false).Text(), Text::kNone);
}

TEST(ImageFileTest, TextRefusalNamesWhatTheFileIs) {
    hexfixture::TempDir dir;
    const std::string notes = dir.File("notes");
    std::ofstream(notes, std::ios::binary) << "buy milk\n";
    const std::string wide = dir.File("wide");
    std::ofstream(wide, std::ios::binary) << std::string("\xFF\xFE:\0\n\0", 6);
    EXPECT_EQ(CImageFile(notes, std::nullopt).TextRefusal("notes"),
              "'notes' is text that holds no HEX records or S-records, not a binary");
    EXPECT_EQ(CImageFile(wide, std::nullopt).TextRefusal("wide"),
              "'wide' is UTF-16 text, which no reader takes (save it as ASCII or UTF-8), not a "
              "binary");
    EXPECT_EQ(CImageFile(notes, std::nullopt).Description(std::nullopt),
              "format: binary at 0000 (from the file's content, which is text but no records)");
}

TEST(ImageFileTest, GivenFormatWinsOverTheContent) {
    hexfixture::TempDir dir;
    const std::string path = dir.WriteHex("p.hex", {":01000000AA55", ":00000001FF"});
    CHexImage image;
    std::string output;
    const HexLoadResult loaded =
        CImageFile(path, ImageFormat::kBinary).Load(image, 0x100, [&](std::string_view t) {
            output += t;
        });
    EXPECT_EQ(loaded.format, ImageFormat::kBinary);
    EXPECT_EQ(output, "   Loaded 26 bytes between: 0100 to 0119\n");
    EXPECT_EQ(image.m_memory[0x100], ':');
}

// What every reader shares with the HEX reader: a file that cannot be opened leaves the image as
// it was and says nothing; a load that opens starts from an empty image.
TEST(ImageFileTest, EachReaderLeavesTheImageAloneOnFailureAndResetsItOnALoad) {
    struct ReaderCase {
        ImageFormat format;
        std::string firstFile;
        std::string secondFile;
        imagecheck::ByteRun secondRun;
    };
    const ReaderCase cases[] = {
        {ImageFormat::kHex,
         ":01000000AA55\n" + kHexEnd,
         ":01004000BB04\n" + kHexEnd,
         {0x0040, {0xBB}}},
        {ImageFormat::kSrec,
         hexfixture::SRecord(1, 0, {0xAA}) + "\n" + kSrecEnd,
         hexfixture::SRecord(1, 0x40, {0xBB}) + "\n" + kSrecEnd,
         {0x0040, {0xBB}}},
        {ImageFormat::kBinary, "\xAA", "\xFF\xBB", {0x0001, {0xBB}}},
    };
    for (const ReaderCase& c : cases) {
        SCOPED_TRACE(CImageFile::Name(c.format));
        hexfixture::TempDir dir;
        const std::string first = dir.File("first");
        const std::string second = dir.File("second");
        std::ofstream(first, std::ios::binary) << c.firstFile;
        std::ofstream(second, std::ios::binary) << c.secondFile;
        CHexImage image;
        std::string output;
        const auto sink = [&output](std::string_view text) { output += text; };
        ASSERT_TRUE(CImageFile(first, c.format).Load(image, std::nullopt, sink).opened);
        ASSERT_TRUE(SameImage(image, ImageWith({{0x0000, {0xAA}}})));

        output.clear();
        const HexLoadResult missing =
            CImageFile(dir.File("missing"), c.format).Load(image, std::nullopt, sink);
        EXPECT_FALSE(missing.opened);
        EXPECT_EQ(missing.openError, ENOENT);
        EXPECT_FALSE(missing.HasProblems());
        EXPECT_EQ(output, "");
        EXPECT_TRUE(SameImage(image, ImageWith({{0x0000, {0xAA}}})));

        const HexLoadResult directory = CImageFile(dir.File("."), c.format).Load(image, 0, sink);
        EXPECT_FALSE(directory.opened);
        EXPECT_TRUE(SameImage(image, ImageWith({{0x0000, {0xAA}}})));

        CImageFile(second, c.format).Load(image, std::nullopt, sink);
        EXPECT_TRUE(SameImage(image, ImageWith({c.secondRun})));

        output.clear();
        CImageFile("", c.format).Load(image, std::nullopt, sink);
        EXPECT_EQ(output, "   Can't load a file without the filename.  '?' for help\n");
    }
}

TEST(ImageFileTest, OffsetOnlyPlacesABinary) {
    hexfixture::TempDir dir;
    const std::string hex = dir.WriteHex("p.bin", {":00000001FF"});
    const std::string bin = dir.File("q.bin");
    std::ofstream(bin, std::ios::binary) << kCode;
    EXPECT_EQ(CImageFile(bin, std::nullopt).OffsetMisuse("q.bin"), "");
    EXPECT_EQ(CImageFile(hex, std::nullopt).OffsetMisuse("p.bin"),
              "--offset places a binary file, and 'p.bin' is read as Intel HEX (from the file's "
              "content); --format bin reads it as binary");
    EXPECT_EQ(CImageFile(bin, ImageFormat::kSrec).OffsetMisuse("q.bin"),
              "--offset places a binary file, and 'q.bin' is read as S-records (--format); "
              "--format bin reads it as binary");
    EXPECT_EQ(CImageFile(dir.File("missing.bin"), std::nullopt).OffsetMisuse("missing.bin"), "");
    EXPECT_EQ(CImageFile("", std::nullopt).OffsetMisuse(""), "");
    EXPECT_EQ(CImageFile(bin, std::nullopt).Description(0x2010),
              "format: binary at 2010 (from the file's content)");
}

TEST(ImageFileTest, ParsesTheCommandLinesKeywords) {
    EXPECT_EQ(CImageFile::ParseKeyword("hex"), ImageFormat::kHex);
    EXPECT_EQ(CImageFile::ParseKeyword("srec"), ImageFormat::kSrec);
    EXPECT_EQ(CImageFile::ParseKeyword("bin"), ImageFormat::kBinary);
    for (const char* wrong : {"", "HEX", "binary", "s19", "ihex"}) {
        EXPECT_EQ(CImageFile::ParseKeyword(wrong), std::nullopt) << wrong;
    }
}

// What the records' digest is made of: every byte of the file as the reader read it, in order,
// the rest after an end or termination record included, whatever the reader and however the
// file falls into reads.
TEST(ImageFileTest, TapHearsEveryByteOfTheFileAsItIsRead) {
    const std::string longHex = std::string(150000, '\n') + ":0100000012ED\n" + kHexEnd;
    const struct {
        const char* name;
        std::string content;
        std::optional<ImageFormat> format;
    } cases[] = {
        {"HEX with text after the end record", ":0100000012ED\n" + kHexEnd + "trailing\xff\n",
         std::nullopt},
        {"HEX over several reads", longHex, std::nullopt},
        {"HEX with reads' worth after the end record",
         ":0100000012ED\n" + kHexEnd + std::string(200000, 'x'), std::nullopt},
        {"S-records after the termination", "S104000012E9\n" + kSrecEnd + std::string(100000, 'j'),
         std::nullopt},
        {"S-records without an end", "S104000012E9\n", std::nullopt},
        {"binary", std::string(70000, '\x5a') + kCode, ImageFormat::kBinary},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hexfixture::TempDir dir;
        const std::string path = dir.File("program");
        {
            std::ofstream out(path, std::ios::binary);
            out << c.content;
        }
        std::string heard;
        const CLineReader::Tap tap = [&heard](std::string_view bytes) { heard.append(bytes); };
        CHexImage image;
        const HexLoadResult result = CImageFile(path, c.format)
                                         .Load(
                                             image, std::nullopt, [](std::string_view) {}, &tap);
        EXPECT_TRUE(result.opened);
        EXPECT_EQ(heard.size(), c.content.size());
        EXPECT_TRUE(heard == c.content);
    }
}

}  // namespace
