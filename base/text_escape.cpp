#include "base/text_escape.h"

#include <cstdio>

namespace {

constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";  // U+FFFD

// Calls take(valid sequence) for each well-formed sequence of text and bad() for each byte that
// belongs to none.
template <typename Take, typename Bad>
void ForEachSequence(std::string_view text, Take take, Bad bad) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = CTextEscape::Utf8Length(text, i);
        if (length == 0) {
            bad();
            ++i;
        } else {
            take(text.substr(i, length));
            i += length;
        }
    }
}

}  // namespace

std::size_t CTextEscape::Utf8Length(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    unsigned int low = 0x80;
    unsigned int high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;   // no overlong forms
        high = lead == 0xED ? 0x9F : 0xBF;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;   // no overlong forms
        high = lead == 0xF4 ? 0x8F : 0xBF;  // nothing above U+10FFFF
    } else {
        return 0;  // a continuation byte, an overlong lead (C0, C1) or one beyond F4
    }
    if (i + length > text.size() || byte(i + 1) < low || byte(i + 1) > high) {
        return 0;
    }
    for (std::size_t k = 2; k < length; ++k) {
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) {
            return 0;
        }
    }
    return length;
}

std::string CTextEscape::JsonString(std::string_view text) {
    std::string json;
    json.reserve(text.size() + 2);
    json += '"';
    ForEachSequence(
        text,
        [&json](std::string_view sequence) {
            const unsigned char c = static_cast<unsigned char>(sequence.front());
            switch (c) {
                case '"':
                    json += "\\\"";
                    break;
                case '\\':
                    json += "\\\\";
                    break;
                case '\n':
                    json += "\\n";
                    break;
                case '\r':
                    json += "\\r";
                    break;
                case '\t':
                    json += "\\t";
                    break;
                default:
                    if (c < 0x20 || c == 0x7F) {
                        char escape[8];
                        std::snprintf(escape, sizeof escape, "\\u%04x", c);
                        json += escape;
                    } else {
                        json += sequence;
                    }
            }
        },
        [&json] { json += "\\ufffd"; });
    json += '"';
    return json;
}

std::string CTextEscape::CsvField(std::string_view text) {
    std::string field;
    field.reserve(text.size());
    ForEachSequence(
        text, [&field](std::string_view sequence) { field += sequence; },
        [&field] { field += kReplacementUtf8; });
    if (field.find_first_of(",\"\r\n") == std::string::npos) {
        return field;
    }
    std::string quoted = "\"";
    for (const char c : field) {
        if (c == '"') {
            quoted += '"';
        }
        quoted += c;
    }
    return quoted + '"';
}

std::string CTextEscape::CsvCell(std::string_view text) {
    static constexpr std::string_view kFormulaStarts = "=+-@\t\r";
    if (!text.empty() && kFormulaStarts.find(text.front()) != std::string_view::npos) {
        return CsvField("'" + std::string(text));
    }
    return CsvField(text);
}
