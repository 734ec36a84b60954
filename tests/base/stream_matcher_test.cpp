#include "base/stream_matcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The text is found however the bytes that carry it are cut, also where a false start inside
// the text overlaps the real one, and only once all of it has come.

namespace {

struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> pieces;
    int foundAt;  // the piece after which the text has been found; -1: never
};

TEST(StreamMatcher, FindsTheTextAcrossPieces) {
    const Case cases[] = {
        {"in one piece", "READY", {"boot READY\r\n"}, 0},
        {"cut in three", "READY", {"..RE", "AD", "Y.."}, 2},
        {"one byte at a time", "READY", {"R", "E", "A", "D", "Y"}, 4},
        {"a false start that overlaps the text", "aab", {"a", "a", "a", "b"}, 3},
        {"a repeated start cut in the middle", "abcabd", {"abcab", "cabd"}, 1},
        {"a partial match broken off", "abab", {"xaba", "c", "abab"}, 2},
        {"the text's start without its end", "READY", {"REA", "xDY", "READ"}, -1},
        {"nothing to look for is found at once", "", {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CStreamMatcher matcher(c.text);
        EXPECT_EQ(matcher.Found(), c.text.empty());
        int foundAt = -1;
        for (std::size_t i = 0; i < c.pieces.size(); ++i) {
            if (matcher.Feed(c.pieces[i]) && foundAt < 0) {
                foundAt = static_cast<int>(i);
            }
        }
        EXPECT_EQ(foundAt, c.foundAt);
    }
}

}  // namespace
