#include "cli/monitor.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <vector>

#include "base/signal_watch.h"
#include "base/terminal_mode.h"
#include "cli/cli_port_problem_text.h"
#include "cli/command_line.h"
#include "download/transfer.h"
#include "serial/serial_port.h"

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

CMonitor::CMonitor(int line, int input, std::FILE* out, std::FILE* err, MonitorSettings settings)
    : m_line(line), m_input(input), m_out(out), m_err(err), m_settings(std::move(settings)) {}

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

MonitorEnd CMonitor::Unmet(const std::string& why) {
    std::fflush(m_out);  // what came first stays first when both streams share a file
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
    std::fprintf(m_err, "z417-load: %s%s; %s\n", expected.c_str(), why.c_str(), what.c_str());
    return {1, 0};
}

bool CMonitor::TakeFromLine() {
    for (;;) {
        char buffer[4096];
        const ssize_t got = ::read(m_line, buffer, sizeof buffer);
        if (got > 0) {
            const std::string_view bytes(buffer, static_cast<std::size_t>(got));
            const std::string shown = Show(bytes, m_settings.raw);
            std::fwrite(shown.data(), 1, shown.size(), m_out);
            std::fflush(m_out);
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
        return got < 0 && errno == EAGAIN;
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

MonitorEnd CMonitor::Run(CSignalWatch& signals, bool inputIsTerminal) {
    CTerminalMode mode;
    const bool keys = inputIsTerminal && mode.EnterRaw(m_input);
    bool inputOpen = true;
    std::string pending;  // input not yet taken by the line
    const auto deadline = std::chrono::steady_clock::now() +
                          m_settings.timeout.value_or(std::chrono::milliseconds(0));
    for (;;) {
        if (Expected()) {
            return {0, 0};
        }
        // Only the part that can still hold the start of the text is searched again.
        if (m_settings.expect && m_received.size() >= m_settings.expect->size()) {
            m_searchFrom = m_received.size() - m_settings.expect->size() + 1;
        }
        if (std::ferror(m_out) != 0) {
            return {1, 0};  // the caller reports the failed standard output
        }
        int waitMs = -1;
        if (m_settings.timeout) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                if (!m_settings.expect) {
                    return {0, 0};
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
            {signals.Descriptor(), POLLIN, 0},
        };
        const int ready = ::poll(watched, 3, waitMs);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Unmet(std::string("waiting for the line failed: ") + std::strerror(errno));
        }
        if ((watched[2].revents & POLLIN) != 0) {
            if (const int signal = signals.Take(); signal != 0) {
                return {1, signal};
            }
        }
        if (watched[0].revents != 0) {
            const bool lineUp = TakeFromLine();
            if (Expected()) {
                return {0, 0};
            }
            if (!lineUp) {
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
                    return {0, 0};
                }
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                inputOpen = false;  // its end ends nothing; the board may still speak
            }
        }
    }
}

int CMonitor::Attend(CSerialPort& port, std::int32_t downloadBaud, const LoadOptions& options,
                     std::FILE* out, std::FILE* err) {
    // Watched from here on, so that a signal ends the program only after the terminal and the
    // port have been put back as they were found.
    CSignalWatch signals({SIGINT, SIGTERM, SIGHUP});
    if (!signals.Valid()) {
        std::fprintf(err, "z417-load: the monitor cannot watch for signals: %s\n",
                     std::strerror(errno));
        port.Close();
        return 1;
    }
    const std::int32_t rate = options.monitorBaud.value_or(downloadBaud);
    if (rate != downloadBaud) {
        const LinkStatus set = port.Configure(CTransfer::DownloadLine(rate));
        if (!set.Ok()) {
            const std::string reason =
                set.problem ? CCliPortProblemText().Reason(*set.problem) : std::strerror(set.error);
            std::fprintf(err, "z417-load: %s cannot be set to %d baud for the monitor: %s\n",
                         port.DevicePath().c_str(), rate, reason.c_str());
            port.Close();
            return 1;
        }
    }
    const bool terminal = ::isatty(STDIN_FILENO) != 0;
    if (!options.quiet) {
        std::fprintf(err, "z417-load: monitoring %s at %d baud%s\n", port.DevicePath().c_str(),
                     rate, terminal ? "; Ctrl-] ends" : "");
    }
    MonitorSettings settings;
    settings.expect = options.expect;
    settings.raw = options.raw;
    if (options.timeoutSeconds) {
        settings.timeout =
            std::chrono::milliseconds(std::llround(*options.timeoutSeconds * 1000.0));
    }
    const MonitorEnd end =
        CMonitor(port.Descriptor(), STDIN_FILENO, out, err, settings).Run(signals, terminal);
    port.Close();
    if (end.signal != 0) {
        std::fflush(out);
        std::fflush(err);
        CSignalWatch::Reraise(end.signal);
    }
    return end.status;
}
