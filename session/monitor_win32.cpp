// The monitor on Windows: the same engine as on POSIX, but Windows cannot wait on a serial
// port, the console and a pipe at once, so each is looked at in turn, a few milliseconds apart:
// the serial port by its driver's count of bytes waiting, the console by its key events, the
// stop's pipe by what it holds. Input that is no console (a pipe, a file) is read on a thread of
// its own, since not every pipe says how much it holds.
#include "session/monitor.h"

#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/system_io.h"

namespace {

// The board's bytes kept for the expected text and the report; older ones are let go.
constexpr std::size_t kKeptBytes = 64 * 1024;
// Input is not read while this much still waits to go out on the line.
constexpr std::size_t kPendingLimit = 4096;
// How long one round waits when nothing came: short enough that keys and bytes show at once.
constexpr DWORD kRoundMs = 10;

HANDLE HandleOf(int fd) {
    return fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

int ErrnoFor(DWORD error) {
    switch (error) {
        case ERROR_BROKEN_PIPE:
        case ERROR_NO_DATA:
            return EPIPE;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        default:
            return EIO;
    }
}

// Writes all of bytes to the system handle behind fd, past the C runtime's line-end
// translation: the board's bytes reach a file as they came.
bool WriteAllRaw(int fd, std::string_view bytes, int& error) {
    const HANDLE handle = HandleOf(fd);
    while (!bytes.empty()) {
        DWORD written = 0;
        if (!WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
            error = ErrnoFor(GetLastError());
            return false;
        }
        bytes.remove_prefix(written);
    }
    return true;
}

// The keys typed on the console since the last look, as the characters they make; false when
// the console cannot be read.
bool TakeKeys(HANDLE console, std::string& keys) {
    for (;;) {
        DWORD waiting = 0;
        if (!GetNumberOfConsoleInputEvents(console, &waiting)) {
            return false;
        }
        if (waiting == 0) {
            return true;
        }
        INPUT_RECORD records[64];
        DWORD got = 0;
        if (!ReadConsoleInputA(console, records, 64, &got)) {
            return false;
        }
        for (DWORD i = 0; i < got; ++i) {
            const KEY_EVENT_RECORD& key = records[i].Event.KeyEvent;
            if (records[i].EventType == KEY_EVENT && key.bKeyDown && key.uChar.AsciiChar != 0) {
                keys.append(key.wRepeatCount, key.uChar.AsciiChar);
            }
        }
    }
}

// Standard input that is no console, read on a thread of its own: a read of it may wait for as
// long as its writer likes, and nothing says beforehand whether it would. The thread ends at the
// input's end; otherwise it goes with the program, which reads standard input no more after the
// monitor.
class CInputReader {
public:
    // Reads the system handle behind fd, past the C runtime: its bytes as they come (no line-end
    // translation, which would wait for the byte after a CR), and no lock on the descriptor held
    // while the read waits.
    explicit CInputReader(int fd) : m_state(std::make_shared<State>()) {
        std::thread([input = HandleOf(fd), state = m_state] {
            char buffer[1024];
            for (;;) {
                DWORD got = 0;
                const bool read = ReadFile(input, buffer, sizeof buffer, &got, nullptr) != 0;
                const std::lock_guard held(state->lock);
                if (!read || got == 0) {
                    state->ended = true;
                    return;
                }
                state->bytes.append(buffer, got);
            }
        }).detach();
    }

    // What has come since the last call; false once the input has ended and all was taken.
    bool Take(std::string& bytes) {
        const std::lock_guard held(m_state->lock);
        bytes.append(m_state->bytes);
        m_state->bytes.clear();
        return !m_state->ended || !bytes.empty();
    }

private:
    struct State {
        std::mutex lock;
        std::string bytes;
        bool ended = false;
    };
    std::shared_ptr<State> m_state;
};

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
    const HANDLE line = HandleOf(m_line);
    for (;;) {
        // The driver's count of bytes waiting; the read then takes them without waiting. The
        // look also clears a line error, after which the driver would refuse every read: a
        // terminal shows what comes after a damaged byte, as one on POSIX does.
        DWORD errors = 0;
        COMSTAT status{};
        if (!ClearCommError(line, &errors, &status)) {
            return Taken::kHungUp;
        }
        if (status.cbInQue == 0) {
            return Taken::kMore;
        }
        char buffer[4096];
        DWORD got = 0;
        const DWORD wanted = std::min<DWORD>(status.cbInQue, sizeof buffer);
        if (!ReadFile(line, buffer, wanted, &got, nullptr)) {
            return Taken::kHungUp;
        }
        if (got == 0) {
            return Taken::kMore;
        }
        const std::string_view bytes(buffer, got);
        if (!WriteAllRaw(m_output, Show(bytes, m_settings.raw), m_outputError)) {
            return Taken::kOutputFailed;
        }
        m_total += bytes.size();
        m_received.append(bytes);
        if (m_received.size() > kKeptBytes) {
            const std::size_t dropped = m_received.size() - kKeptBytes;
            m_received.erase(0, dropped);
            m_searchFrom = m_searchFrom > dropped ? m_searchFrom - dropped : 0;
        }
    }
}

void CMonitor::Flush(std::string& pending) {
    // The port's writes have no time limit and wait until the driver has taken the bytes.
    DWORD written = 0;
    if (!pending.empty() && WriteFile(HandleOf(m_line), pending.data(),
                                      static_cast<DWORD>(pending.size()), &written, nullptr)) {
        pending.erase(0, written);
    }
}

MonitorEnd CMonitor::Run(bool keys) {
    bool inputOpen = true;
    std::string pending;  // input not yet taken by the line
    const auto deadline = std::chrono::steady_clock::now() +
                          m_settings.timeout.value_or(std::chrono::milliseconds(0));
    const MonitorEnd expected{MonitorEnd::Kind::kExpected, 0, {}, 0};
    const HANDLE console = keys ? HandleOf(m_input) : INVALID_HANDLE_VALUE;
    std::unique_ptr<CInputReader> reader;
    if (!keys) {
        reader = std::make_unique<CInputReader>(m_input);
    }
    for (;;) {
        if (Expected()) {
            return expected;
        }
        // Only the part that can still hold the start of the text is searched again.
        if (m_settings.expect && m_received.size() >= m_settings.expect->size()) {
            m_searchFrom = m_received.size() - m_settings.expect->size() + 1;
        }
        if (m_settings.timeout && std::chrono::steady_clock::now() >= deadline) {
            if (!m_settings.expect) {
                return {MonitorEnd::Kind::kTimeUp, 0, {}, 0};
            }
            char limit[32];
            std::snprintf(limit, sizeof limit, "%g",
                          static_cast<double>(m_settings.timeout->count()) / 1000.0);
            return Unmet(std::string("not within ") + limit + " s");
        }
        if (m_stop >= 0 && CSystemIo::Readable(m_stop)) {
            return {MonitorEnd::Kind::kStopped, 1, {}, 0};
        }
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
        Flush(pending);
        if (inputOpen && pending.size() < kPendingLimit) {
            std::string typed;
            // The input's end ends nothing; the board may still speak.
            inputOpen = keys ? TakeKeys(console, typed) : reader->Take(typed);
            const std::size_t end =
                keys ? typed.find(static_cast<char>(kEndKey)) : std::string::npos;
            pending.append(typed.substr(0, end));
            if (end != std::string::npos) {
                // What was typed before the end key still goes out.
                Flush(pending);
                if (m_settings.expect) {
                    return Unmet("ended by Ctrl-]");
                }
                return {MonitorEnd::Kind::kEndKey, 0, {}, 0};
            }
            if (!typed.empty()) {
                continue;  // more may follow at once
            }
        }
        if (console != INVALID_HANDLE_VALUE && inputOpen) {
            WaitForSingleObject(console, kRoundMs);
        } else {
            Sleep(kRoundMs);
        }
    }
}
