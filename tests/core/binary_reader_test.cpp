#include "download/binary_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/image_check.h"

namespace {

using imagecheck::ByteRun;
using imagecheck::ImageWith;
using imagecheck::SameImage;

std::string Bytes(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

TEST(BinaryReaderTest, PlacesTheFileAtItsOffsetAndCountsWhatDoesNotFit) {
    struct BinaryCase {
        const char* name;
        std::string content;
        int offset;
        std::string output;
        std::vector<ByteRun> runs;
        long long beyond;  // bytes above FFFF
    };
    const std::vector<std::uint8_t> code = {0x02, 0x00, 0x06};
    // Line ends, NUL and ':' are data like any other byte.
    const std::vector<std::uint8_t> texty = {0x0D, 0x0A, 0x00, ':', 'S', '1'};
    const BinaryCase cases[] = {
        {"at 0", Bytes(code), 0, "   Loaded 3 bytes between: 0000 to 0002\n", {{0, code}}, 0},
        {"at an offset",
         Bytes(code),
         0x2010,
         "   Loaded 3 bytes between: 2010 to 2012\n",
         {{0x2010, code}},
         0},
        {"bytes a text reader would treat as line ends",
         Bytes(texty),
         0,
         "   Loaded 6 bytes between: 0000 to 0005\n",
         {{0, texty}},
         0},
        {"empty", "", 0, "   Loaded 0 bytes between: 10000 to 0000\n", {}, 0},
        {"the whole image",
         std::string(0x10000, '\x5A'),
         0,
         "   Loaded 65536 bytes between: 0000 to FFFF\n",
         {{0, std::vector<std::uint8_t>(0x10000, 0x5A)}},
         0},
        // Never written outside the image, never wrapped round to 0000.
        {"one byte too many",
         std::string(0x10001, '\x5A'),
         0,
         "   Loaded 65536 bytes between: 0000 to FFFF\n",
         {{0, std::vector<std::uint8_t>(0x10000, 0x5A)}},
         1},
        {"running past FFFF from an offset",
         Bytes(code),
         0xFFFE,
         "   Loaded 2 bytes between: FFFE to FFFF\n",
         {{0xFFFE, {0x02, 0x00}}},
         1},
        // Larger than the reader's buffer, so that the part that fits ends inside a read.
        {"far beyond",
         std::string(0x30000, '\x11'),
         0x8000,
         "   Loaded 32768 bytes between: 8000 to FFFF\n",
         {{0x8000, std::vector<std::uint8_t>(0x8000, 0x11)}},
         0x30000 - 0x8000},
    };
    for (const BinaryCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = imagecheck::WriteTestFile(c.content, ".bin");
        CHexImage image;
        std::string output;
        const HexLoadResult loaded = CBinaryReader::Load(
            image, path, c.offset, [&output](std::string_view text) { output += text; });
        EXPECT_EQ(output, c.output);
        EXPECT_TRUE(SameImage(image, ImageWith(c.runs)));
        EXPECT_EQ(loaded.format, ImageFormat::kBinary);
        EXPECT_TRUE(loaded.endRecord);
        EXPECT_EQ(loaded.badLineCount, 0);
        EXPECT_EQ(loaded.bytesBeyondImage, c.beyond);
        EXPECT_EQ(loaded.HasProblems(), c.beyond > 0);
    }
}

}  // namespace
