// The JSON and CSV escaper: what each nasty input becomes, and valid UTF-8 out for any bytes in.

#include <gtest/gtest.h>

#include <string>

#include "base/text_escape.h"

namespace {

using namespace std::string_literals;

const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

TEST(TextEscapeTest, NastyInputs) {
    const struct {
        const char* name;
        std::string text;
        std::string json;
        std::string csv;
    } cases[] = {
        {"plain", "ttyUSB0", "\"ttyUSB0\"", "ttyUSB0"},
        {"empty", "", "\"\"", ""},
        {"quotes", "Say \"hi\"", "\"Say \\\"hi\\\"\"", "\"Say \"\"hi\"\"\""},
        {"backslash", "C:\\port", "\"C:\\\\port\"", "C:\\port"},
        {"comma", "a,b", "\"a,b\"", "\"a,b\""},
        {"line breaks", "one\r\ntwo\n", "\"one\\r\\ntwo\\n\"", "\"one\r\ntwo\n\""},
        {"tab, bell, escape, DEL", "\t\x07\x1b[0m\x7f", "\"\\t\\u0007\\u001b[0m\\u007f\"",
         "\t\x07\x1b[0m\x7f"},
        {"NUL", "a\0b"s, "\"a\\u0000b\"", "a\0b"s},
        {"two, three and four bytes", "\xc3\xa4 \xe2\x82\xac \xf0\x9f\x94\x8c",
         "\"\xc3\xa4 \xe2\x82\xac \xf0\x9f\x94\x8c\"", "\xc3\xa4 \xe2\x82\xac \xf0\x9f\x94\x8c"},
        {"highest code point", "\xf4\x8f\xbf\xbf", "\"\xf4\x8f\xbf\xbf\"", "\xf4\x8f\xbf\xbf"},
        {"a byte that starts nothing", "bad \xff byte", "\"bad \\ufffd byte\"",
         "bad " + kReplacement + " byte"},
        {"a stray continuation byte", "\x80x", "\"\\ufffdx\"", kReplacement + "x"},
        {"truncated at the end", "cut \xe2\x82", "\"cut \\ufffd\\ufffd\"",
         "cut " + kReplacement + kReplacement},
        {"truncated before ASCII", "\xf0\x9f\x94,", "\"\\ufffd\\ufffd\\ufffd,\"",
         "\"" + kReplacement + kReplacement + kReplacement + ",\""},
        {"overlong slash", "overlong \xc0\xaf", "\"overlong \\ufffd\\ufffd\"",
         "overlong " + kReplacement + kReplacement},
        {"overlong three bytes", "\xe0\x80\xaf", "\"\\ufffd\\ufffd\\ufffd\"",
         kReplacement + kReplacement + kReplacement},
        {"surrogate", "\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\"",
         kReplacement + kReplacement + kReplacement},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\"",
         kReplacement + kReplacement + kReplacement + kReplacement},
        {"a quote after a bad byte", "\xff\"", "\"\\ufffd\\\"\"", "\"" + kReplacement + "\"\"\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CTextEscape::JsonString(c.text), c.json) << c.name;
        EXPECT_EQ(CTextEscape::CsvField(c.text), c.csv) << c.name;
    }
}

bool ValidUtf8(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = CTextEscape::Utf8Length(text, i);
        if (length == 0) {
            return false;
        }
        i += length;
    }
    return true;
}

// Every string of one and two bytes, and those of three that start with a lead byte and end in
// a byte at a boundary of the continuation range: the output is valid UTF-8, and JSON holds no
// raw control character.
TEST(TextEscapeTest, AnyBytesGiveValidUtf8) {
    const auto check = [](const std::string& text) {
        const std::string json = CTextEscape::JsonString(text);
        const std::string csv = CTextEscape::CsvField(text);
        if (!ValidUtf8(json) || !ValidUtf8(csv)) {
            ADD_FAILURE() << "invalid UTF-8 out of " << ::testing::PrintToString(text);
            return false;
        }
        for (const char c : json) {
            if (static_cast<unsigned char>(c) < 0x20) {
                ADD_FAILURE() << "raw control character in " << ::testing::PrintToString(json);
                return false;
            }
        }
        return true;
    };
    for (int a = 0; a < 256; ++a) {
        ASSERT_TRUE(check(std::string(1, static_cast<char>(a))));
        for (int b = 0; b < 256; ++b) {
            const std::string two{static_cast<char>(a), static_cast<char>(b)};
            ASSERT_TRUE(check(two));
            if (a >= 0xE0) {
                for (const int c :
                     {0x00, 0x22, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF}) {
                    ASSERT_TRUE(check(two + static_cast<char>(c)));
                }
            }
        }
    }
}

}  // namespace
