#include "sim/non_blocking_output.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

CNonBlockingOutput::CNonBlockingOutput(int fd) : m_fd(fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        m_broken = true;
        return;
    }
    if (S_ISSOCK(info.st_mode)) {
        m_socket = true;
    } else if (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode)) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        m_own = CUniqueFd(open(self.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (!m_own.Valid() && (errno == ENXIO || errno == EPIPE)) {
            // A pipe whose reader has gone: writes would only fail.
            m_broken = true;
        }
        // Without /proc the stream is written as it is, as a regular file would be.
    }
}

void CNonBlockingOutput::Line(const std::string& text) {
    if (m_broken || m_waiting.size() + text.size() + 1 > kWaitLimit) {
        ++m_droppedLines;
        return;
    }
    m_waiting += text;
    m_waiting += '\n';
    ++m_waitingLines;
    Flush();
}

void CNonBlockingOutput::Flush() {
    while (!m_waiting.empty() && !m_broken) {
        const ssize_t written =
            m_socket ? send(m_fd, m_waiting.data(), m_waiting.size(), MSG_DONTWAIT | MSG_NOSIGNAL)
                     : write(Fd(), m_waiting.data(), m_waiting.size());
        if (written > 0) {
            const auto done = static_cast<std::size_t>(written);
            m_waitingLines -= static_cast<std::uint64_t>(
                std::count(m_waiting.begin(), m_waiting.begin() + static_cast<long>(done), '\n'));
            m_waiting.erase(0, done);
            continue;
        }
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        }
        // The reader has gone or the output failed: what waits, and what comes, is dropped.
        m_broken = true;
    }
    if (m_broken && !m_waiting.empty()) {
        Finish();
    }
}

std::uint64_t CNonBlockingOutput::Finish() {
    if (!m_waiting.empty()) {
        // A line begun on the output counts as dropped too: its end never came.
        m_droppedLines += m_waitingLines;
        m_waiting.clear();
        m_waitingLines = 0;
    }
    return m_droppedLines;
}
