#include "sim/host_open_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

bool CHostOpenWatch::Start(const std::string& device) {
    m_notify = CUniqueFd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!m_notify.Valid()) {
        m_error = std::string("inotify: ") + std::strerror(errno);
        return false;
    }
    if (inotify_add_watch(m_notify.Get(), device.c_str(), IN_OPEN | IN_CLOSE) < 0) {
        m_error = "inotify on " + device + ": " + std::strerror(errno);
        m_notify = CUniqueFd();
        return false;
    }
    m_openings = 0;
    return true;
}

bool CHostOpenWatch::TakeFirstOpening() {
    bool firstOpening = false;
    alignas(inotify_event) char buffer[4096];
    while (m_notify.Valid()) {
        const ssize_t count = read(m_notify.Get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        for (ssize_t at = 0; at < count;) {
            inotify_event event{};
            std::memcpy(&event, buffer + at, sizeof event);
            at += static_cast<ssize_t>(sizeof event + event.len);
            if ((event.mask & IN_OPEN) != 0) {
                firstOpening = firstOpening || m_openings == 0;
                ++m_openings;
            }
            if ((event.mask & IN_CLOSE) != 0 && m_openings > 0) {
                --m_openings;
            }
        }
    }
    return firstOpening;
}
