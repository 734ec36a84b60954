#include "base/terminal_mode.h"

#include <termios.h>

#include <cerrno>

struct CTerminalMode::Saved {
    termios settings{};
};

CTerminalMode::CTerminalMode() = default;

CTerminalMode::~CTerminalMode() {
    Restore();
}

bool CTerminalMode::EnterRaw(int fd) {
    Restore();
    auto saved = std::make_unique<Saved>();
    if (tcgetattr(fd, &saved->settings) != 0) {
        return false;
    }
    termios raw = saved->settings;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &raw) != 0) {
        // Some settings may have been taken before the refusal: put the found ones back.
        tcsetattr(fd, TCSANOW, &saved->settings);
        return false;
    }
    m_fd = fd;
    m_saved = std::move(saved);
    return true;
}

void CTerminalMode::Restore() {
    if (!m_saved) {
        return;
    }
    while (tcsetattr(m_fd, TCSADRAIN, &m_saved->settings) != 0 && errno == EINTR) {
    }
    m_saved.reset();
    m_fd = -1;
}
