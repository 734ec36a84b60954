#include "settings/profile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/line_reader.h"
#include "base/system_io.h"
#include "base/unique_fd.h"
#include "settings/profile_file.h"

namespace {

constexpr std::size_t kReadChunkSize = 1 << 16;
// A read keeps at most this much of one line: room for any sane key name with its blanks and a
// full value, while a file made of one endless line costs no more memory than this.
constexpr std::size_t kMaxReadLineLength = 1 << 16;
// A write has to copy every byte of the old file, so it holds the file in memory; anything this
// large is no profile, and the write is refused rather than the file rewritten.
constexpr std::size_t kMaxWriteFileSize = std::size_t{16} << 20;
// What is read is kept for the questions that follow, up to this many bytes of names and values;
// a key beyond that (in a file that large, no profile Setup wrote) is looked for in the file.
constexpr std::size_t kMaxKeptBytes = std::size_t{1} << 20;
constexpr char kCommentMark = ';';
constexpr char kSectionOpen = '[';
constexpr char kSectionClose = ']';
constexpr char kKeySeparator = '=';
constexpr std::string_view kProfileExtension = ".INI";

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view TrimLeft(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    return text;
}

std::string_view Trim(std::string_view text) {
    text = TrimLeft(text);
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return LowerAscii(x) == LowerAscii(y);
           });
}

enum class LineKind { kOther, kSection, kKey };

struct ParsedLine {
    LineKind kind = LineKind::kOther;
    std::string_view name;   // section or key name, trimmed
    std::string_view value;  // a key's value, trimmed
};

// Classifies one line given without its line end. Blank lines, comments, a "[" without its "]",
// a line without "=" and one with nothing before its "=" are kept in the file but mean nothing.
ParsedLine ParseLine(std::string_view content) {
    ParsedLine parsed;
    // An editor that saves UTF-8 may put a byte order mark before the first line; it is no
    // part of the section or key that follows it.
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (content.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        content.remove_prefix(kByteOrderMark.size());
    }
    const std::string_view text = Trim(content);
    if (text.empty() || text.front() == kCommentMark) {
        return parsed;
    }
    if (text.front() == kSectionOpen) {
        const std::size_t close = text.find(kSectionClose);
        if (close != std::string_view::npos) {
            parsed.kind = LineKind::kSection;
            parsed.name = Trim(text.substr(1, close - 1));
        }
        return parsed;
    }
    const std::size_t separator = text.find(kKeySeparator);
    if (separator == std::string_view::npos) {
        return parsed;
    }
    parsed.name = Trim(text.substr(0, separator));
    if (parsed.name.empty()) {
        return parsed;
    }
    parsed.kind = LineKind::kKey;
    parsed.value = TrimLeft(text.substr(separator + 1));
    return parsed;
}

// A stored value as the caller gets it: text after a NUL byte does not count, as in a C string,
// and at most kMaxValueLength characters are kept.
std::string StoredText(std::string_view value) {
    value = value.substr(0, value.find('\0'));
    value = Trim(value);
    return std::string(value.substr(0, CProfile::kMaxValueLength));
}

// The value of the first key of that name in any section of that name. Sections that appear
// more than once are read as one section continued.
std::optional<std::string> FindValue(const std::string& path, std::string_view section,
                                     std::string_view key) {
    struct stat info {};
    int error = 0;
    const CUniqueFd fd = CUniqueFd::OpenRegularFile(path, info, error);
    if (!fd.Valid()) {
        return std::nullopt;
    }
    // At most kMaxReadLineLength bytes of a line count; the rest of a longer one is skipped.
    CLineReader reader(fd.Get(), kMaxReadLineLength, CLineReader::LongLines::kTruncate);
    std::string_view line;
    bool inSection = false;
    while (reader.Next(line)) {
        const ParsedLine parsed = ParseLine(line);
        if (parsed.kind == LineKind::kSection) {
            inSection = EqualNoCase(parsed.name, section);
        } else if (parsed.kind == LineKind::kKey && inSection && EqualNoCase(parsed.name, key)) {
            return StoredText(parsed.value);
        }
    }
    return std::nullopt;
}

std::string LowerAscii(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return LowerAscii(c); });
    return lower;
}

// The leading decimal number of text: an optional sign, then digits. Values beyond the range of
// int saturate at its limits. Nothing when no digit follows the sign.
std::optional<int> LeadingInteger(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text.front() < '0' || text.front() > '9') {
        return std::nullopt;
    }
    // Accumulate toward the sign's own limit so that INT_MIN itself is reachable.
    const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
    long long magnitude = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            break;
        }
        magnitude = std::min(limit, magnitude * 10 + (c - '0'));
    }
    return static_cast<int>(negative ? -magnitude : magnitude);
}

bool HasLineBreakOrNul(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Names and values that would not read back as written, or that would add lines of their own,
// are refused.
bool IsWritableSection(std::string_view section) {
    return !section.empty() && Trim(section) == section && !HasLineBreakOrNul(section) &&
           section.find(kSectionClose) == std::string_view::npos;
}

bool IsWritableKey(std::string_view key) {
    return !key.empty() && Trim(key) == key && !HasLineBreakOrNul(key) &&
           key.find(kKeySeparator) == std::string_view::npos && key.front() != kCommentMark &&
           key.front() != kSectionOpen;
}

struct Line {
    std::string_view content;  // without its line end
    std::string_view end;      // "\n", "\r\n", or empty for a last line without one
};

std::vector<Line> SplitLines(std::string_view text) {
    std::vector<Line> lines;
    while (!text.empty()) {
        const std::size_t lf = text.find('\n');
        if (lf == std::string_view::npos) {
            lines.push_back({text, {}});
            break;
        }
        const bool crlf = lf > 0 && text[lf - 1] == '\r';
        const std::size_t contentLength = crlf ? lf - 1 : lf;
        lines.push_back(
            {text.substr(0, contentLength), text.substr(contentLength, lf + 1 - contentLength)});
        text.remove_prefix(lf + 1);
    }
    return lines;
}

// The profile's text with key set to value in section: the key's first line is rewritten in
// place, keeping everything up to its value (the key's own spelling and blanks included);
// a new key goes after the last key line of the section's first occurrence, ahead of the blank
// lines and comments that lead to the next section; a missing section is added at the end.
// Every other byte is kept. New lines take the file's own line end, LF for a new file.
std::string EditedText(std::string_view text, std::string_view section, std::string_view key,
                       std::string_view value) {
    const std::vector<Line> lines = SplitLines(text);
    std::string_view newline = "\n";
    for (const Line& line : lines) {
        if (!line.end.empty()) {
            newline = line.end;
            break;
        }
    }

    std::optional<std::size_t> keyLine;
    std::optional<std::size_t> insertAfter;
    bool inSection = false;
    bool inFirstSection = false;
    for (std::size_t i = 0; i < lines.size() && !keyLine; ++i) {
        const ParsedLine parsed = ParseLine(lines[i].content);
        if (parsed.kind == LineKind::kSection) {
            inSection = EqualNoCase(parsed.name, section);
            inFirstSection = inSection && !insertAfter;
            if (inFirstSection) {
                insertAfter = i;
            }
        } else if (parsed.kind == LineKind::kKey && inSection) {
            if (EqualNoCase(parsed.name, key)) {
                keyLine = i;
            } else if (inFirstSection) {
                insertAfter = i;
            }
        }
    }

    std::string keyValueLine;
    keyValueLine.append(key).append(1, kKeySeparator).append(value).append(newline);

    std::string result;
    result.reserve(text.size() + keyValueLine.size() + section.size() + 2 * newline.size() + 2);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        if (keyLine == i) {
            const std::size_t separator = line.content.find(kKeySeparator);
            std::size_t valueStart = separator + 1;
            while (valueStart < line.content.size() &&
                   (line.content[valueStart] == ' ' || line.content[valueStart] == '\t')) {
                ++valueStart;
            }
            result.append(line.content.substr(0, valueStart)).append(value).append(line.end);
            continue;
        }
        result.append(line.content).append(line.end);
        if (!keyLine && insertAfter == i) {
            if (line.end.empty()) {
                result.append(newline);
            }
            result.append(keyValueLine);
        }
    }
    if (!keyLine && !insertAfter) {
        if (!lines.empty() && lines.back().end.empty()) {
            result.append(newline);
        }
        result.append(1, kSectionOpen).append(section).append(1, kSectionClose).append(newline);
        result.append(keyValueLine);
    }
    return result;
}

// The old profile's bytes; an empty text and no metadata when there is no file yet. False when
// a file is there but cannot be read whole, so that a write never replaces what it could not keep.
bool ReadWholeProfile(const std::string& path, std::string& text,
                      std::optional<struct stat>& metadata) {
    struct stat info {};
    int error = 0;
    const CUniqueFd fd = CUniqueFd::OpenRegularFile(path, info, error);
    if (!fd.Valid()) {
        return error == ENOENT;
    }
    if (info.st_size < 0 || static_cast<std::size_t>(info.st_size) > kMaxWriteFileSize) {
        return false;
    }
    text.reserve(static_cast<std::size_t>(info.st_size));
    std::vector<char> chunk(kReadChunkSize);
    for (;;) {
        const ssize_t got = CSystemIo::Read(fd.Get(), chunk.data(), chunk.size());
        if (got == 0) {
            break;
        }
        if (got < 0) {
            return false;
        }
        if (text.size() + static_cast<std::size_t>(got) > kMaxWriteFileSize) {
            return false;
        }
        text.append(chunk.data(), static_cast<std::size_t>(got));
    }
    metadata = info;
    return true;
}

}  // namespace

// The keys of the file as it was read: the first value of each key in each section, by their
// names in lower case (sections that appear more than once are read as one continued).
struct CProfile::Contents {
    std::string stamp;  // the file's state when it was read
    int readError = 0;
    std::map<std::pair<std::string, std::string>, std::string> values;
    bool complete = true;  // every key is in values

    std::optional<std::string> Find(const std::string& path, std::string_view section,
                                    std::string_view key) const {
        const auto found = values.find({LowerAscii(section), LowerAscii(key)});
        if (found != values.end()) {
            return found->second;
        }
        if (complete) {
            return std::nullopt;
        }
        return FindValue(path, section, key);
    }
};

CProfile::CProfile(std::string path) : m_path(std::move(path)) {}

const CProfile::Contents& CProfile::Read() const {
    // Taken before the file is opened: a change after it makes the next question read again.
    std::string stamp = CProfileFile::Stamp(m_path);
    if (m_contents && m_contents->stamp == stamp) {
        return *m_contents;
    }
    auto contents = std::make_shared<Contents>();
    contents->stamp = std::move(stamp);
    struct stat info {};
    const CUniqueFd fd = CUniqueFd::OpenRegularFile(m_path, info, contents->readError);
    if (fd.Valid()) {
        // At most kMaxReadLineLength bytes of a line count; the rest of a longer one is skipped.
        CLineReader reader(fd.Get(), kMaxReadLineLength, CLineReader::LongLines::kTruncate);
        std::string_view line;
        std::string section;
        bool sectionSeen = false;  // keys before any section belong to none
        std::size_t kept = 0;
        while (contents->complete && reader.Next(line)) {
            const ParsedLine parsed = ParseLine(line);
            if (parsed.kind == LineKind::kSection) {
                section = LowerAscii(parsed.name);
                sectionSeen = true;
            } else if (parsed.kind == LineKind::kKey && sectionSeen) {
                std::string value = StoredText(parsed.value);
                kept += section.size() + parsed.name.size() + value.size();
                contents->complete = kept <= kMaxKeptBytes;
                contents->values.try_emplace({section, LowerAscii(parsed.name)}, std::move(value));
            }
        }
    }
    m_contents = std::move(contents);
    return *m_contents;
}

int CProfile::ReadError() const {
    return Read().readError;
}

std::string CProfile::DefaultPath(const std::string& appName) {
    return CProfileFile::DefaultPath(appName + std::string(kProfileExtension));
}

int CProfile::GetProfileInt(const std::string& section, const std::string& key,
                            int defaultValue) const {
    const std::optional<std::string> text = Read().Find(m_path, section, key);
    if (!text) {
        return defaultValue;
    }
    return LeadingInteger(*text).value_or(defaultValue);
}

std::string CProfile::GetProfileString(const std::string& section, const std::string& key,
                                       const std::string& defaultValue) const {
    std::optional<std::string> text = Read().Find(m_path, section, key);
    if (!text) {
        return defaultValue.substr(0, kMaxValueLength);
    }
    return std::move(*text);
}

bool CProfile::WriteProfileInt(const std::string& section, const std::string& key, int value) {
    return WriteProfileString(section, key, std::to_string(value));
}

bool CProfile::WriteProfileString(const std::string& section, const std::string& key,
                                  const std::string& value) {
    if (!IsWritableSection(section) || !IsWritableKey(key) || HasLineBreakOrNul(value)) {
        return false;
    }
    const std::optional<std::string> target = CProfileFile::WriteTarget(m_path);
    if (!target) {
        return false;
    }
    std::string text;
    std::optional<struct stat> metadata;
    if (!ReadWholeProfile(*target, text, metadata)) {
        return false;
    }
    // The new file takes the old one's place by a rename, which the directory alone permits: a
    // profile that its user may not write (one made read-only to keep its settings) stays.
    if (metadata && !CProfileFile::MayReplace(*target)) {
        return false;
    }
    // The next question reads the file as this write left it.
    m_contents.reset();
    return CProfileFile::Replace(*target, EditedText(text, section, key, value), metadata);
}
