#include "session/monitor.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/system_io.h"

namespace {

// The board's bytes kept for the expected text and the report; older ones are let go.
constexpr std::size_t kKeptBytes = 64 * 1024;
// Input is not read while this much still waits to go out on the line.
constexpr std::size_t kPendingLimit = 4096;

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

CMonitor::CMonitor(int line, int input, int output, int stop, MonitorSettings settings)
    : m_line(line),
      m_input(input),
      m_output(output),
      m_stop(stop),
      m_settings(std::move(settings)) {}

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

bool CMonitor::Expected() const {
    return m_settings.expect &&
           m_received.find(*m_settings.expect, m_searchFrom) != std::string::npos;
}

MonitorEnd CMonitor::Unmet(const std::string& why) const {
    std::string what = "nothing arrived";
    if (m_total > 0) {
        what = std::to_string(m_total) + (m_total == 1 ? " byte" : " bytes") + " arrived";
        what += m_total > m_received.size() ? ", the last: \"" : ": \"";
        what += Shorten(m_received, kShownLimit) + "\"";
    }
    std::string expected;
    if (m_settings.expect) {
        expected = "\"" + Shorten(*m_settings.expect, kShownLimit) + "\" did not arrive; ";
    }
    return {MonitorEnd::Kind::kUnmet, 1, expected + why + "; " + what, 0};
}

CMonitor::Taken CMonitor::TakeFromLine() {
    for (;;) {
        char buffer[4096];
        const ssize_t got = ::read(m_line, buffer, sizeof buffer);
        if (got > 0) {
            const std::string_view bytes(buffer, static_cast<std::size_t>(got));
            if (!CSystemIo::WriteAll(m_output, Show(bytes, m_settings.raw))) {
                m_outputError = errno;
                return Taken::kOutputFailed;
            }
            m_total += bytes.size();
            m_received.append(bytes);
            if (m_received.size() > kKeptBytes) {
                const std::size_t dropped = m_received.size() - kKeptBytes;
                m_received.erase(0, dropped);
                m_searchFrom = m_searchFrom > dropped ? m_searchFrom - dropped : 0;
            }
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // Nothing more for now; an end of file or another error is a line that has hung up.
        return got < 0 && errno == EAGAIN ? Taken::kMore : Taken::kHungUp;
    }
}

void CMonitor::Flush(std::string& pending) {
    constexpr int kFlushWaitMs = 1000;
    while (!pending.empty()) {
        pollfd watched{m_line, POLLOUT, 0};
        if (::poll(&watched, 1, kFlushWaitMs) <= 0 || (watched.revents & POLLOUT) == 0) {
            return;
        }
        const ssize_t sent = ::write(m_line, pending.data(), pending.size());
        if (sent < 0 && errno != EAGAIN && errno != EINTR) {
            return;
        }
        if (sent > 0) {
            pending.erase(0, static_cast<std::size_t>(sent));
        }
    }
}

MonitorEnd CMonitor::Run(bool keys) {
    bool inputOpen = true;
    std::string pending;  // input not yet taken by the line
    const auto deadline = std::chrono::steady_clock::now() +
                          m_settings.timeout.value_or(std::chrono::milliseconds(0));
    const MonitorEnd expected{MonitorEnd::Kind::kExpected, 0, {}, 0};
    for (;;) {
        if (Expected()) {
            return expected;
        }
        // Only the part that can still hold the start of the text is searched again.
        if (m_settings.expect && m_received.size() >= m_settings.expect->size()) {
            m_searchFrom = m_received.size() - m_settings.expect->size() + 1;
        }
        int waitMs = -1;
        if (m_settings.timeout) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                if (!m_settings.expect) {
                    return {MonitorEnd::Kind::kTimeUp, 0, {}, 0};
                }
                char limit[32];
                std::snprintf(limit, sizeof limit, "%g",
                              static_cast<double>(m_settings.timeout->count()) / 1000.0);
                return Unmet(std::string("not within ") + limit + " s");
            }
            waitMs = static_cast<int>(left.count());
        }
        const bool readInput = inputOpen && pending.size() < kPendingLimit;
        pollfd watched[3] = {
            {m_line, static_cast<short>(POLLIN | (pending.empty() ? 0 : POLLOUT)), 0},
            {readInput ? m_input : -1, POLLIN, 0},
            {m_stop, POLLIN, 0},
        };
        const int ready = ::poll(watched, 3, waitMs);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Unmet(std::string("waiting for the line failed: ") + std::strerror(errno));
        }
        if (watched[2].revents != 0) {
            return {MonitorEnd::Kind::kStopped, 1, {}, 0};
        }
        if (watched[0].revents != 0) {
            const Taken taken = TakeFromLine();
            if (taken == Taken::kOutputFailed) {
                return {MonitorEnd::Kind::kOutputFailed, 1, {}, m_outputError};
            }
            if (Expected()) {
                return expected;
            }
            if (taken == Taken::kHungUp) {
                return Unmet("the line hung up");
            }
            if ((watched[0].revents & POLLOUT) != 0 && !pending.empty()) {
                const ssize_t sent = ::write(m_line, pending.data(), pending.size());
                if (sent > 0) {
                    pending.erase(0, static_cast<std::size_t>(sent));
                } else if (sent < 0 && errno != EAGAIN && errno != EINTR) {
                    return Unmet("the line hung up");
                }
            }
        }
        if (watched[1].revents != 0) {
            char buffer[1024];
            const ssize_t got = ::read(m_input, buffer, sizeof buffer);
            if (got > 0) {
                std::string_view bytes(buffer, static_cast<std::size_t>(got));
                const std::size_t end =
                    keys ? bytes.find(static_cast<char>(kEndKey)) : std::string_view::npos;
                pending.append(bytes.substr(0, end));
                if (end != std::string_view::npos) {
                    // What was typed before the end key still goes out, without waiting long.
                    Flush(pending);
                    if (m_settings.expect) {
                        return Unmet("ended by Ctrl-]");
                    }
                    return {MonitorEnd::Kind::kEndKey, 0, {}, 0};
                }
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                inputOpen = false;  // its end ends nothing; the board may still speak
            }
        }
    }
}
