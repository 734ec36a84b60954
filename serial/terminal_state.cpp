#include "serial/terminal_state.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>

CTerminalState::CTerminalState() = default;
CTerminalState::~CTerminalState() = default;

bool CTerminalState::Save(int fd) {
    auto settings = std::make_unique<termios2>();
    if (ioctl(fd, TCGETS2, settings.get()) != 0) {
        m_saved.reset();
        return false;
    }
    m_saved = std::move(settings);
    return true;
}

bool CTerminalState::Restore(int fd) {
    if (!m_saved) {
        return false;
    }
    const std::unique_ptr<termios2> settings = std::move(m_saved);
    int result = 0;
    do {
        result = ioctl(fd, TCSETSF2, settings.get());
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

void CTerminalState::Forget() {
    m_saved.reset();
}

bool CTerminalState::HangsUpOnClose() const {
    return m_saved && (m_saved->c_cflag & HUPCL) != 0;
}

void CTerminalState::ClearHangUp() {
    if (m_saved) {
        m_saved->c_cflag &= ~static_cast<tcflag_t>(HUPCL);
    }
}
