// The line reader: line ends, long lines split or cut, line numbers, lines that straddle two of
// its reads, and the NUL after every line, from memory and from a descriptor.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/line_reader.h"
#include "base/unique_fd.h"

namespace {

using LongLines = CLineReader::LongLines;

// Larger than any case below, and the size of the reader's own reads: filler of this many bytes
// less k puts the boundary between two reads k bytes into a case's text.
constexpr std::size_t kChunk = 1 << 16;

struct Case {
    const char* name;
    std::string input;
    std::size_t maxLength;
    LongLines longLines;
    std::vector<std::string> lines;
};

const std::vector<Case>& Cases() {
    using namespace std::string_literals;
    static const std::vector<Case> cases = {
        {"LF ends a line", "a\nbc\n", 999, LongLines::kSplit, {"a", "bc"}},
        {"CR LF ends a line", "a\r\nbc\r\n", 999, LongLines::kSplit, {"a", "bc"}},
        {"a lone CR ends none", "a\rb\n\r", 999, LongLines::kSplit, {"a\rb", "\r"}},
        {"CR CR LF loses one CR", "a\r\r\n", 999, LongLines::kSplit, {"a\r"}},
        {"last line without a line end", "a\nb", 999, LongLines::kSplit, {"a", "b"}},
        {"empty lines count", "\n\r\n\n", 999, LongLines::kSplit, {"", "", ""}},
        {"nothing at all", "", 999, LongLines::kSplit, {}},
        {"NUL bytes are kept", "a\0b\n"s, 999, LongLines::kSplit, {"a\0b"s}},
        {"split: the limit counts the LF",
         "abc\nabcd\n",
         4,
         LongLines::kSplit,
         {"abc", "abcd", ""}},
        {"split: a long line comes in pieces",
         "abcdefghij\nx\n",
         4,
         LongLines::kSplit,
         {"abcd", "efgh", "ij", "x"}},
        {"split: CR LF within the limit", "ab\r\n", 4, LongLines::kSplit, {"ab"}},
        {"split: the CR kept when the LF did not fit",
         "abc\r\n",
         4,
         LongLines::kSplit,
         {"abc\r", ""}},
        {"split: a full piece at the end", "abcdefgh", 4, LongLines::kSplit, {"abcd", "efgh"}},
        {"cut: the rest of a long line is skipped",
         "abcdefg\nxy\n",
         4,
         LongLines::kTruncate,
         {"abcd", "xy"}},
        {"cut: a line of the limit is whole",
         "abcd\nabcd\r\n",
         4,
         LongLines::kTruncate,
         {"abcd", "abcd"}},
        {"cut: the CR goes with the rest",
         "abcde\r\nab\r\n",
         4,
         LongLines::kTruncate,
         {"abcd", "ab"}},
        {"cut: a long last line", "x\nabcdefg", 4, LongLines::kTruncate, {"x", "abcd"}},
    };
    return cases;
}

// Every line, checking its number and the NUL after it.
std::vector<std::string> ReadAll(CLineReader& reader) {
    std::vector<std::string> lines;
    std::string_view line;
    bool ended = true;
    bool numbered = true;
    while (reader.Next(line)) {
        ended = ended && line.data()[line.size()] == '\0';
        lines.emplace_back(line);
        numbered = numbered && reader.LineNumber() == static_cast<long>(lines.size());
    }
    EXPECT_TRUE(ended) << "a line without a NUL after it";
    EXPECT_TRUE(numbered) << "a line numbered wrong";
    EXPECT_FALSE(reader.Failed());
    return lines;
}

// size bytes of whole lines that each read takes whole, and the lines they make.
std::string Filler(std::size_t size, std::size_t maxLength, std::vector<std::string>& lines) {
    const std::string full(std::min<std::size_t>(maxLength, 80) - 1, 'x');
    std::string text;
    while (text.size() + full.size() + 1 <= size) {
        text += full + '\n';
        lines.push_back(full);
    }
    lines.insert(lines.end(), size - text.size(), std::string());
    return text + std::string(size - text.size(), '\n');
}

// A file holding text, opened for reading.
CUniqueFd FileWith(const std::string& text) {
    std::FILE* file = std::tmpfile();
    if (file == nullptr) {
        return CUniqueFd();
    }
    std::fwrite(text.data(), 1, text.size(), file);
    std::fflush(file);
    CUniqueFd fd(::dup(::fileno(file)));
    std::fclose(file);
    ::lseek(fd.Get(), 0, SEEK_SET);
    return fd;
}

TEST(LineReaderTest, LinesFromMemoryAndFromADescriptor) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        CLineReader fromText(c.input, c.maxLength, c.longLines);
        EXPECT_EQ(ReadAll(fromText), c.lines);
        const CUniqueFd fd = FileWith(c.input);
        ASSERT_TRUE(fd.Valid());
        CLineReader fromFile(fd.Get(), c.maxLength, c.longLines);
        EXPECT_EQ(ReadAll(fromFile), c.lines);
    }
}

// The same lines wherever the boundary between two reads falls in them: after filler lines, the
// case's text starts k bytes before a boundary, for every k.
TEST(LineReaderTest, LinesStraddlingTwoReadsComeOutTheSame) {
    for (const Case& c : Cases()) {
        for (std::size_t k = 1; k <= c.input.size(); ++k) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(k) + " bytes before");
            std::vector<std::string> expected;
            const std::string filler = Filler(kChunk - k, c.maxLength, expected);
            expected.insert(expected.end(), c.lines.begin(), c.lines.end());
            const std::string text = filler + c.input;
            CLineReader reader(text, c.maxLength, c.longLines);
            EXPECT_EQ(ReadAll(reader), expected);
        }
    }
}

TEST(LineReaderTest, AFailedReadEndsTheLinesAndSaysSo) {
    const CUniqueFd directory(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(directory.Valid());
    CLineReader reader(directory.Get(), 999, LongLines::kSplit);
    std::string_view line;
    EXPECT_FALSE(reader.Next(line));
    EXPECT_TRUE(reader.Failed());
    EXPECT_EQ(reader.LineNumber(), 0);
}

}  // namespace
