// The monitor's engine on Windows. Windows cannot wait on a serial port, the console and a pipe at
// once, so each is looked at in turn, a few milliseconds apart: the serial port by its driver's
// count of bytes waiting, the console by its key events, the stop's pipe by what it holds. Input
// that is no console (a pipe, a file) is read on a thread of its own, since not every pipe says
// how much it holds and a read of one may wait for as long as its writer likes.
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/system_io.h"
#include "base/wide_text.h"
#include "session/monitor.h"

namespace {

// How long one round waits when nothing came: short enough that keys and bytes show at once.
constexpr DWORD kRoundMs = 10;

HANDLE HandleOf(int fd) {
    return fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

// The keys typed on the console since the last look, as the characters they make, in UTF-8 as
// a terminal on Linux sends them (the console's own code page would give one byte of its own
// for a key such as é); false when the console cannot be read.
bool TakeKeys(HANDLE console, std::string& keys) {
    std::wstring typed;
    for (;;) {
        DWORD waiting = 0;
        if (!GetNumberOfConsoleInputEvents(console, &waiting)) {
            return false;
        }
        if (waiting == 0) {
            keys += CWideText::ToUtf8(typed);
            return true;
        }
        INPUT_RECORD records[64];
        DWORD got = 0;
        if (!ReadConsoleInputW(console, records, 64, &got)) {
            return false;
        }
        for (DWORD i = 0; i < got; ++i) {
            const KEY_EVENT_RECORD& key = records[i].Event.KeyEvent;
            if (records[i].EventType == KEY_EVENT && key.bKeyDown && key.uChar.UnicodeChar != 0) {
                typed.append(key.wRepeatCount, key.uChar.UnicodeChar);
            }
        }
    }
}

}  // namespace

// Piped input, read by a thread of its own into a buffer that the engine empties. The thread
// reads only while the buffer has room, so input is taken no faster than the line takes it. It
// ends at the input's end; otherwise it goes with the program, which reads standard input no
// more after the monitor, and it keeps this state alive as long as it runs.
struct CMonitor::SystemState {
    std::mutex lock;
    std::condition_variable room;
    std::string bytes;
    bool ended = false;

    // Starts the thread on the system handle behind fd, past the C runtime: its bytes as they
    // come (no line-end translation, which would wait for the byte after a CR), and no lock on
    // the descriptor held while the read waits.
    static std::shared_ptr<SystemState> Reading(int fd, std::size_t limit) {
        auto state = std::make_shared<SystemState>();
        std::thread([input = HandleOf(fd), state, limit] {
            char buffer[4096];
            for (;;) {
                {
                    std::unique_lock held(state->lock);
                    state->room.wait(held, [&] { return state->bytes.size() < limit; });
                }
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
        return state;
    }

    // Takes at most most bytes of what has come; false once the input has ended and all was
    // taken.
    bool Take(std::string& taken, std::size_t most) {
        const std::lock_guard held(lock);
        const std::size_t count = std::min(most, bytes.size());
        taken.append(bytes, 0, count);
        bytes.erase(0, count);
        room.notify_one();
        return !ended || !bytes.empty() || count > 0;
    }
};

void CMonitor::TakeFromLine() {
    const HANDLE line = HandleOf(m_line);
    while (!m_end && m_toOutput.size() < kOutputLimit) {
        // The driver's count of bytes waiting; the read then takes them without waiting. The
        // look also clears a line error, after which the driver would refuse every read: the
        // monitor shows what comes after a damaged byte, as it does on POSIX.
        DWORD errors = 0;
        COMSTAT status{};
        char buffer[4096];
        DWORD got = 0;
        if (!ClearCommError(line, &errors, &status) ||
            (status.cbInQue > 0 &&
             !ReadFile(line, buffer, std::min<DWORD>(status.cbInQue, sizeof buffer), &got,
                       nullptr))) {
            m_lineDown = true;
            m_end = Unmet("the line hung up");
            return;
        }
        if (got == 0) {
            return;
        }
        TookFromLine(std::string_view(buffer, got));
    }
}

bool CMonitor::SendToLine() {
    // The port's writes have no time limit: they return once the driver has taken the bytes.
    DWORD sent = 0;
    if (!WriteFile(HandleOf(m_line), m_toLine.data(), static_cast<DWORD>(m_toLine.size()), &sent,
                   nullptr)) {
        return false;
    }
    m_toLine.erase(0, sent);
    return true;
}

bool CMonitor::TakeInput(bool keys) {
    std::string typed;
    if (keys) {
        m_inputOpen = TakeKeys(HandleOf(m_input), typed);
    } else {
        // Piped input is taken only as far as the line has room.
        const std::size_t room = kLineLimit > m_toLine.size() ? kLineLimit - m_toLine.size() : 0;
        m_inputOpen = m_system->Take(typed, room);  // its end ends nothing
    }
    return !typed.empty() && Typed(typed, keys);
}

MonitorEnd CMonitor::Run(bool keys) {
    if (!m_started) {
        m_started = true;
        if (m_settings.timeout) {
            m_deadline =
                std::chrono::steady_clock::now() +
                std::chrono::ceil<std::chrono::steady_clock::duration>(*m_settings.timeout);
        }
        if (m_settings.expect && m_matcher.Found()) {
            m_end = MonitorEnd{MonitorEnd::Kind::kExpected, 0, {}, 0};  // nothing to wait for
        }
        if (!keys) {
            m_system = SystemState::Reading(m_input, kLineLimit);
        }
    }
    const HANDLE console = keys ? HandleOf(m_input) : INVALID_HANDLE_VALUE;
    for (;;) {
        if (WriteOutput() == Step::kFailed) {
            return {MonitorEnd::Kind::kOutputFailed, 1, {}, errno};
        }
        if (m_end && m_toOutput.empty()) {
            return Finish(*m_end);
        }
        if (m_deadline && std::chrono::steady_clock::now() >= *m_deadline) {
            return Finish(m_end ? *m_end : TimeUp());
        }
        if (m_stop >= 0 && CSystemIo::Readable(m_stop)) {
            return {MonitorEnd::Kind::kStopped, 1, {}, 0};
        }
        const std::uint64_t shownBefore = m_total;
        const std::size_t typedBefore = m_toLine.size() + m_dropped;
        if (!m_lineDown && !m_toLine.empty() && !SendToLine()) {
            m_lineDown = true;
            if (!m_end) {
                m_end = Unmet("the line hung up");
            }
        }
        if (!m_end && m_toOutput.size() < kOutputLimit) {
            TakeFromLine();
        }
        // Keys are read while the end is decided too, for the end key; piped input only while
        // the line has room for it.
        const bool readInput = m_inputOpen && (keys || (!m_end && m_toLine.size() < kLineLimit));
        const bool endKey = readInput && TakeInput(keys);
        // A console that can no longer be read has lost its user, who left as with the end key.
        const bool left = readInput && keys && !m_inputOpen;
        if (endKey || left) {
            return UserLeft(endKey);
        }
        if (m_total != shownBefore || m_toLine.size() + m_dropped != typedBefore) {
            continue;  // more may follow at once
        }
        if (console != INVALID_HANDLE_VALUE && m_inputOpen) {
            WaitForSingleObject(console, kRoundMs);
        } else {
            Sleep(kRoundMs);
        }
    }
}
