// The monitor's engine on POSIX: the line, the input, the output and the stop waited for
// together with poll(), the line and the input read without blocking.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "session/monitor.h"

void CMonitor::TakeFromLine() {
    while (!m_end && m_toOutput.size() < kOutputLimit) {
        char buffer[4096];
        const ssize_t got = ::read(m_line, buffer, sizeof buffer);
        if (got > 0) {
            TookFromLine(std::string_view(buffer, static_cast<std::size_t>(got)));
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        }
        // An end of file or another error is a line that has hung up.
        m_lineDown = true;
        m_end = Unmet("the line hung up");
    }
}

bool CMonitor::SendToLine() {
    while (!m_toLine.empty()) {
        const ssize_t sent = ::write(m_line, m_toLine.data(), m_toLine.size());
        if (sent < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        m_toLine.erase(0, static_cast<std::size_t>(sent));
    }
    return true;
}

bool CMonitor::TakeInput(bool keys) {
    char buffer[4096];
    // Piped input is read only as far as there is room; keys are always read.
    const std::size_t room = kLineLimit > m_toLine.size() ? kLineLimit - m_toLine.size() : 0;
    const std::size_t wanted = keys ? sizeof buffer : std::min(sizeof buffer, room);
    const ssize_t got = ::read(m_input, buffer, wanted);
    if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
        return false;
    }
    if (got <= 0) {
        m_inputOpen = false;  // piped input's end ends nothing; the board may still speak
        return false;
    }
    return Typed(std::string_view(buffer, static_cast<std::size_t>(got)), keys);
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
    }
    for (;;) {
        if (WriteOutput() == Step::kFailed) {
            return {MonitorEnd::Kind::kOutputFailed, 1, {}, errno};
        }
        if (m_end && m_toOutput.empty()) {
            return Finish(*m_end);
        }
        int waitMs = -1;
        if (m_deadline) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                *m_deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return Finish(m_end ? *m_end : TimeUp());
            }
            waitMs = static_cast<int>(left.count());
        }
        const bool readLine = !m_end && m_toOutput.size() < kOutputLimit;
        const bool writeLine = !m_lineDown && !m_toLine.empty();
        const short lineEvents =
            static_cast<short>((readLine ? POLLIN : 0) | (writeLine ? POLLOUT : 0));
        // Keys are read while the end is decided too, for the end key; piped input only while
        // the line has room for it.
        const bool readInput = m_inputOpen && (keys || (!m_end && m_toLine.size() < kLineLimit));
        pollfd watched[4] = {
            {lineEvents != 0 ? m_line : -1, lineEvents, 0},
            {readInput ? m_input : -1, POLLIN, 0},
            {m_toOutput.empty() ? -1 : m_output.Fd(), POLLOUT, 0},
            {m_stop, POLLIN, 0},
        };
        const int ready = ::poll(watched, 4, waitMs);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Finish(
                Unmet(std::string("waiting for the line failed: ") + std::strerror(errno)));
        }
        if (watched[3].revents != 0) {
            return {MonitorEnd::Kind::kStopped, 1, {}, 0};
        }
        if (watched[0].revents != 0) {
            if (writeLine && !SendToLine()) {
                m_lineDown = true;
                if (!m_end) {
                    m_end = Unmet("the line hung up");
                }
            }
            if (readLine) {
                TakeFromLine();
            }
        }
        if (watched[1].revents != 0) {
            const bool endKey = TakeInput(keys);
            // A terminal that hangs up, reads EIO or ends has lost its user (a closed terminal
            // window sends no SIGHUP to a program it does not control): they left as with the
            // end key, and nobody is there to type it.
            const bool left = keys && !m_inputOpen;
            if (endKey || left) {
                return UserLeft(endKey);
            }
        }
    }
}
