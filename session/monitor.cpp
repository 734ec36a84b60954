// What the monitor's engine is on every system: how the board's bytes are shown and reported,
// the output written as far as it takes bytes, and the ending. How the line, the input and the
// stop are waited for and read is each system's own (monitor_posix.cpp, monitor_win32.cpp).
#include "session/monitor.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <vector>

namespace {

bool Printable(unsigned char c) {
    return (c >= 0x20 && c < 0x7F) || c == '\r' || c == '\n' || c == '\t';
}

// One byte as Show gives it.
std::string ShowByte(unsigned char c) {
    if (Printable(c)) {
        return std::string(1, static_cast<char>(c));
    }
    static constexpr char kDigits[] = "0123456789ABCDEF";
    return std::string("\\x") + kDigits[c >> 4] + kDigits[c & 0x0F];
}

// For a report on one line: line ends shown as escapes too.
std::string ShowInLine(unsigned char c) {
    switch (c) {
        case '\r':
            return "\\r";
        case '\n':
            return "\\n";
        case '\t':
            return "\\t";
        default:
            return ShowByte(c);
    }
}

}  // namespace

std::string CMonitor::Show(std::string_view bytes, bool raw) {
    if (raw) {
        return std::string(bytes);
    }
    std::string shown;
    shown.reserve(bytes.size());
    for (const char c : bytes) {
        shown += ShowByte(static_cast<unsigned char>(c));
    }
    return shown;
}

std::string CMonitor::Shorten(std::string_view bytes, std::size_t limit) {
    std::vector<std::string> pieces;
    std::size_t length = 0;
    for (const char c : bytes) {
        pieces.push_back(ShowInLine(static_cast<unsigned char>(c)));
        length += pieces.back().size();
    }
    std::string shown;
    if (length <= limit) {
        for (const auto& piece : pieces) {
            shown += piece;
        }
        return shown;
    }
    // The start and the end, each about half the limit, whole escapes only.
    const std::size_t half = limit / 2;
    std::size_t first = 0;
    for (std::size_t used = 0; first < pieces.size() && used + pieces[first].size() <= half;
         ++first) {
        used += pieces[first].size();
        shown += pieces[first];
    }
    std::size_t last = pieces.size();
    std::string tail;
    for (std::size_t used = 0; last > first && used + pieces[last - 1].size() <= half; --last) {
        used += pieces[last - 1].size();
        tail.insert(0, pieces[last - 1]);
    }
    return shown + "..." + tail;
}

CMonitor::CMonitor(int line, int input, int output, int stop, MonitorSettings settings)
    : m_line(line),
      m_input(input),
      m_stop(stop),
      m_output(output),
      m_settings(std::move(settings)),
      m_matcher(m_settings.expect.value_or(std::string())) {}

std::string CMonitor::Seconds(std::chrono::duration<double> seconds) {
    // The shortest digits that read back as the same number: the user's own, less any
    // needless zeros.
    char text[64];
    const auto [end, error] =
        std::to_chars(text, text + sizeof text, seconds.count(), std::chars_format::fixed);
    return error == std::errc() ? std::string(text, end) : std::to_string(seconds.count());
}

MonitorEnd CMonitor::TimeUp() const {
    if (!m_settings.expect) {
        return {MonitorEnd::Kind::kTimeUp, 0, {}, 0};
    }
    return Unmet("not within " + Seconds(*m_settings.timeout) + " s");
}

MonitorEnd CMonitor::Unmet(const std::string& why) const {
    std::string what = "nothing arrived";
    if (m_total > 0) {
        // The report shows the start and the end of the latest bytes kept.
        const std::string_view kept =
            std::string_view(m_received)
                .substr(m_received.size() > kKeptBytes ? m_received.size() - kKeptBytes : 0);
        what = std::to_string(m_total) + (m_total == 1 ? " byte" : " bytes") + " arrived";
        what += m_total > kept.size() ? ", the last: \"" : ": \"";
        what += Shorten(kept, kShownLimit) + "\"";
    }
    std::string expected;
    if (m_settings.expect) {
        expected = "\"" + Shorten(*m_settings.expect, kShownLimit) + "\" did not arrive; ";
    }
    return {MonitorEnd::Kind::kUnmet, 1, expected + why + "; " + what, 0};
}

CMonitor::Step CMonitor::WriteOutput() {
    while (!m_toOutput.empty()) {
        const ssize_t written = m_output.Write(m_toOutput);
        if (written < 0) {
            return errno == EAGAIN || errno == EWOULDBLOCK ? Step::kMore : Step::kFailed;
        }
        if (written == 0) {
            return Step::kMore;
        }
        m_lastShown = m_toOutput[static_cast<std::size_t>(written) - 1];
        m_toOutput.erase(0, static_cast<std::size_t>(written));
    }
    return Step::kMore;
}

void CMonitor::TookFromLine(std::string_view bytes) {
    m_toOutput += Show(bytes, m_settings.raw);
    m_total += bytes.size();
    m_received.append(bytes);
    if (m_received.size() > 2 * kKeptBytes) {
        m_received.erase(0, m_received.size() - kKeptBytes);
    }
    // Looked at as it comes, so that what follows the text cannot hide it; the rest of this
    // piece is shown all the same, since it has been taken from the line.
    if (m_settings.expect && m_matcher.Feed(bytes)) {
        m_end = MonitorEnd{MonitorEnd::Kind::kExpected, 0, {}, 0};
    }
}

bool CMonitor::Typed(std::string_view bytes, bool keys) {
    const std::size_t room = kLineLimit > m_toLine.size() ? kLineLimit - m_toLine.size() : 0;
    const std::size_t endKey =
        keys ? bytes.find(static_cast<char>(kEndKey)) : std::string_view::npos;
    bytes = bytes.substr(0, endKey);
    if (m_end) {
        m_dropped += bytes.size();  // the end is decided: nothing more goes out
    } else {
        const std::size_t kept = std::min(bytes.size(), room);
        m_toLine.append(bytes.substr(0, kept));
        m_dropped += bytes.size() - kept;
    }
    return endKey != std::string_view::npos;
}

MonitorEnd CMonitor::UserLeft(bool endKey) {
    if (m_end) {
        return Finish(*m_end);
    }
    return Finish(m_settings.expect ? Unmet(endKey ? "ended by Ctrl-]" : "the terminal went away")
                                    : MonitorEnd{MonitorEnd::Kind::kEndKey, 0, {}, 0});
}

MonitorEnd CMonitor::Finish(MonitorEnd end) {
    // What the line and the output take now still goes; nothing more is waited for.
    if (!m_lineDown) {
        SendToLine();
    }
    WriteOutput();
    end.unshown = m_toOutput.size();
    end.unsent = m_dropped + m_toLine.size();
    end.openLine = m_lastShown != '\n';
    return end;
}
