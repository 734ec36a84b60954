#pragma once

#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

// Hands out the text of a descriptor or a buffer one line at a time, each without its line end:
// an LF, and a CR right before that LF (a CR alone ends no line). The text goes through one fixed
// buffer, so that a large file costs no more than its bytes; a line is handed out where it lies
// and copied only when it straddles two reads or ends without an LF. Every line handed out is
// followed by a NUL, so that parsers of C strings can read it in place.
class CLineReader {
public:
    // What becomes of a line longer than the limit.
    enum class LongLines {
        // A read takes at most maxLength characters, its LF included; the rest of the line comes
        // as the next line or lines, each counted on its own (as a line read into a buffer of
        // maxLength + 1 characters does). Its line end is removed only when the read took the LF.
        kSplit,
        // The first maxLength characters are kept and the rest, up to the line end, is skipped.
        kTruncate,
    };

    // Hears every byte read from the descriptor, in order, as it is read.
    using Tap = std::function<void(std::string_view bytes)>;

    CLineReader(int fd, std::size_t maxLength, LongLines longLines);
    // The same over text in memory, which must outlive the reader.
    CLineReader(std::string_view text, std::size_t maxLength, LongLines longLines);
    CLineReader(const CLineReader&) = delete;
    CLineReader& operator=(const CLineReader&) = delete;

    // The next line; false at the end of the input or once reading failed. The view stays valid
    // until the next call. Inline, since a big file is millions of calls: most lines lie whole
    // in the buffer and are handed out where they are.
    bool Next(std::string_view& line) {
        if (m_pos < m_end) {
            char* start = m_buffer.get() + m_pos;
            const std::size_t available = m_end - m_pos;
            const std::size_t window = available < m_window ? available : m_window;
            if (char* lf = static_cast<char*>(std::memchr(start, '\n', window))) {
                m_pos += static_cast<std::size_t>(lf - start) + 1;
                line = InPlace(start, static_cast<std::size_t>(lf - start));
                return true;
            }
        }
        return NextPieced(line);
    }
    // From now on every read from the descriptor goes to tap as well (null: to no one); tap must
    // outlive the reader.
    void SetTap(const Tap* tap) { m_tap = tap; }
    // Reads the rest of the descriptor for the tap alone: no further line is handed out.
    void ReadRest();
    // The number of the line handed out last, counted from 1 (0 before the first).
    long LineNumber() const { return m_lineNumber; }
    // Whether reading failed (rather than the input ending).
    bool Failed() const { return m_failed; }

private:
    CLineReader(bool fromText, int fd, std::string_view text, std::size_t bufferSize,
                std::size_t maxLength, LongLines longLines);
    // The line of length characters at start, whose LF follows it in the buffer, ended by a NUL
    // over its line end (a split read never finds its LF beyond the limit).
    std::string_view InPlace(char* start, std::size_t length) {
        if (length > m_maxLength) {
            length = m_maxLength;
        } else if (length > 0 && start[length - 1] == '\r') {
            --length;
        }
        start[length] = '\0';
        ++m_lineNumber;
        return {start, length};
    }
    // A line that straddles two reads, or has no LF within the limit or before the end.
    bool NextPieced(std::string_view& line);
    bool Fill();

    int m_fd;
    bool m_fromText;
    std::string_view m_text;  // the rest of the text in memory
    std::size_t m_maxLength;
    LongLines m_longLines;
    std::size_t m_window;  // how far ahead an LF may end the line: the limit, or no limit
    std::size_t m_bufferSize;
    std::unique_ptr<char[]> m_buffer;
    std::size_t m_pos = 0;
    std::size_t m_end = 0;
    std::string m_line;  // a line copied out of the buffer
    long m_lineNumber = 0;
    bool m_done = false;
    bool m_failed = false;
    const Tap* m_tap = nullptr;
};
