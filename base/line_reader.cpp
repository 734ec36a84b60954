#include "base/line_reader.h"

#include <algorithm>
#include <cstring>

#include "base/system_io.h"

namespace {

// One read's worth: large enough that nearly every line of a big file lies whole inside it and
// is handed out without a copy.
constexpr std::size_t kChunkSize = std::size_t{1} << 16;

}  // namespace

CLineReader::CLineReader(int fd, std::size_t maxLength, LongLines longLines)
    : CLineReader(false, fd, std::string_view(), kChunkSize, maxLength, longLines) {}

CLineReader::CLineReader(std::string_view text, std::size_t maxLength, LongLines longLines)
    : CLineReader(true, -1, text, std::clamp<std::size_t>(text.size(), 1, kChunkSize), maxLength,
                  longLines) {}

CLineReader::CLineReader(bool fromText, int fd, std::string_view text, std::size_t bufferSize,
                         std::size_t maxLength, LongLines longLines)
    : m_fd(fd),
      m_fromText(fromText),
      m_text(text),
      m_maxLength(std::max<std::size_t>(maxLength, 1)),
      m_longLines(longLines),
      m_window(longLines == LongLines::kSplit ? m_maxLength : static_cast<std::size_t>(-1)),
      m_bufferSize(bufferSize),
      m_buffer(std::make_unique_for_overwrite<char[]>(bufferSize)) {}

bool CLineReader::Fill() {
    if (m_done) {
        return false;
    }
    ssize_t got = 0;
    if (!m_fromText) {
        got = CSystemIo::Read(m_fd, m_buffer.get(), m_bufferSize);
    } else {
        // Text in memory is copied a chunk at a time, so that lines can be ended in place.
        got = static_cast<ssize_t>(std::min(m_text.size(), m_bufferSize));
        std::memcpy(m_buffer.get(), m_text.data(), static_cast<std::size_t>(got));
        m_text.remove_prefix(static_cast<std::size_t>(got));
    }
    if (got > 0) {
        m_pos = 0;
        m_end = static_cast<std::size_t>(got);
        if (m_tap != nullptr && !m_fromText) {
            (*m_tap)(std::string_view(m_buffer.get(), m_end));
        }
        return true;
    }
    m_done = true;
    m_failed = got < 0;
    return false;
}

void CLineReader::ReadRest() {
    m_pos = m_end;
    while (Fill()) {
        m_pos = m_end;
    }
}

bool CLineReader::NextPieced(std::string_view& line) {
    const bool split = m_longLines == LongLines::kSplit;
    m_line.clear();
    bool any = false;
    bool dropped = false;  // characters of an over-long line were skipped
    for (;;) {
        if (m_pos == m_end && !Fill()) {
            if (!any) {
                return false;
            }
            break;  // a last line without a line end
        }
        any = true;
        char* start = m_buffer.get() + m_pos;
        const std::size_t available = m_end - m_pos;
        const std::size_t room = m_maxLength - m_line.size();
        const std::size_t window = split ? std::min(available, room) : available;
        char* lf = static_cast<char*>(std::memchr(start, '\n', window));
        if (lf == nullptr) {
            m_pos += window;
            m_line.append(start, std::min(window, room));
            dropped = dropped || window > room;
            if (split && m_line.size() == m_maxLength) {
                break;  // the read is full; the rest of the line comes next
            }
            continue;
        }
        const std::size_t length = static_cast<std::size_t>(lf - start);
        m_pos += length + 1;
        if (m_line.empty() && !dropped) {
            line = InPlace(start, length);  // the line's start came with this read after all
            return true;
        }
        m_line.append(start, std::min(length, room));
        dropped = dropped || length > room;
        // A CR LF split across two reads; a cut line has lost its CR with the rest.
        if (!dropped && !m_line.empty() && m_line.back() == '\r') {
            m_line.pop_back();
        }
        break;
    }
    line = m_line;
    ++m_lineNumber;
    return true;
}
