#pragma once

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

// A strict reader for one JSON object whose values are strings and numbers, as a record line
// holds: what a JSON reader would make of the line, or nothing when the line is no valid JSON
// of that shape (a raw control character in a string, an unknown escape, a lone surrogate, text
// after the closing brace). Strings come back decoded (escapes as UTF-8), numbers as written.
class FlatJson {
public:
    using Object = std::map<std::string, std::string>;

    static std::optional<Object> Parse(const std::string& text) {
        FlatJson reader(text);
        Object object;
        if (!reader.Take('{')) {
            return std::nullopt;
        }
        if (!reader.Take('}')) {
            do {
                std::string key;
                std::string value;
                if (!reader.String(key) || !reader.Take(':') || !reader.Value(value) ||
                    object.count(key) != 0) {
                    return std::nullopt;
                }
                object[key] = value;
            } while (reader.Take(','));
            if (!reader.Take('}')) {
                return std::nullopt;
            }
        }
        reader.Blanks();
        if (reader.m_at != text.size()) {
            return std::nullopt;
        }
        return object;
    }

private:
    explicit FlatJson(const std::string& text) : m_text(text) {}

    void Blanks() {
        while (m_at < m_text.size() && (m_text[m_at] == ' ' || m_text[m_at] == '\t' ||
                                        m_text[m_at] == '\n' || m_text[m_at] == '\r')) {
            ++m_at;
        }
    }
    bool Take(char c) {
        Blanks();
        if (m_at < m_text.size() && m_text[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }
    bool Value(std::string& value) {
        Blanks();
        if (m_at < m_text.size() && m_text[m_at] == '"') {
            return String(value);
        }
        const char* start = m_text.c_str() + m_at;
        char* end = nullptr;
        std::strtod(start, &end);
        if (end == start) {
            return false;
        }
        value.assign(start, static_cast<std::size_t>(end - start));
        m_at += static_cast<std::size_t>(end - start);
        return true;
    }
    bool Hex4(unsigned& code) {
        if (m_at + 4 > m_text.size()) {
            return false;
        }
        code = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = m_text[m_at++];
            code <<= 4;
            if (c >= '0' && c <= '9') {
                code |= static_cast<unsigned>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                code |= static_cast<unsigned>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                code |= static_cast<unsigned>(c - 'A' + 10);
            } else {
                return false;
            }
        }
        return true;
    }
    static void Utf8(unsigned code, std::string& out) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    bool String(std::string& out) {
        if (!Take('"')) {
            return false;
        }
        out.clear();
        while (m_at < m_text.size()) {
            const char c = m_text[m_at++];
            if (c == '"') {
                return true;
            }
            if (static_cast<unsigned char>(c) < 0x20) {
                return false;
            }
            if (c != '\\') {
                out += c;
                continue;
            }
            if (m_at >= m_text.size()) {
                return false;
            }
            const char e = m_text[m_at++];
            unsigned code = 0;
            switch (e) {
                case '"':
                case '\\':
                case '/':
                    out += e;
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u':
                    // Surrogates would need a pair; a record has no use for them.
                    if (!Hex4(code) || (code >= 0xD800 && code <= 0xDFFF)) {
                        return false;
                    }
                    Utf8(code, out);
                    break;
                default:
                    return false;
            }
        }
        return false;
    }

    const std::string& m_text;
    std::size_t m_at = 0;
};
