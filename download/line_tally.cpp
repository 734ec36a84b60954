#include "download/line_tally.h"

#include <algorithm>

namespace {

// Longer than a record or a line of notes: such "lines" are a binary's.
constexpr std::size_t kLongestTextLine = 4096;

}  // namespace

bool CLineTally::IsBinaryByte(unsigned char c) {
    const bool blank = c == ' ' || c == '\t' || c == '\r' || c == '\n';
    return (c < 0x20 && !blank && c != '\f' && c != '\v' && c != 0x1A) || c == 0x7F;
}

void CLineTally::Add(unsigned char c) {
    m_binary = m_binary || IsBinaryByte(c) || !Utf8(c);
    if (c == '\n' || c == '\r') {
        EndLine();
        return;
    }
    if (++m_length > kLongestTextLine) {
        m_binary = true;
    }
    if (m_column == 0 && (c == ' ' || c == '\t')) {
        return;  // indentation: the line starts at its first other character
    }
    if (m_column == 0) {
        m_start = c;
        if (c == ':') {
            Count(FileContent::kHex);
        } else if (c != 'S') {
            Count(FileContent::kText);
        }
    } else if (m_column == 1 && m_start == 'S') {
        Count(c >= '0' && c <= '9' ? FileContent::kSrec : FileContent::kText);
    }
    m_column = m_column < 2 ? m_column + 1 : 2;
}

FileContent CLineTally::Verdict() {
    EndLine();
    if (Decided()) {
        return m_first;
    }
    // As many records as other lines at least: a damaged line among records, not notes. Among
    // bytes no text holds, more: a binary's bytes now and then make a "line" that starts like a
    // record.
    const int records = std::max(m_hex, m_srec);
    if (records > 0 && (m_binary ? records > m_other : records >= m_other)) {
        return m_hex >= m_srec ? FileContent::kHex : FileContent::kSrec;
    }
    if (m_binary || m_continuations > 0) {
        return FileContent::kBinary;
    }
    return m_other > 0 ? FileContent::kText : FileContent::kEmpty;
}

void CLineTally::EndLine() {
    if (m_column == 1 && m_start == 'S') {
        Count(FileContent::kText);  // a lone 'S' is no record
    }
    m_column = 0;
    m_length = 0;
}

bool CLineTally::Utf8(unsigned char c) {
    // A continuation byte only where one is owed; no overlong or out-of-range lead byte.
    if (m_continuations > 0) {
        --m_continuations;
        return (c & 0xC0) == 0x80;
    }
    if (c < 0x80) {
        return true;
    }
    if (c >= 0xC2 && c <= 0xDF) {
        m_continuations = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
        m_continuations = 2;
    } else if (c >= 0xF0 && c <= 0xF4) {
        m_continuations = 3;
    } else {
        return false;
    }
    return true;
}

void CLineTally::Count(FileContent line) {
    if (m_first == FileContent::kEmpty) {
        m_first = line;
    }
    (line == FileContent::kHex ? m_hex : line == FileContent::kSrec ? m_srec : m_other) += 1;
}
