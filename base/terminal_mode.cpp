#include "base/terminal_mode.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Puts settings on fd at once. Not after the output has drained: only the input's settings
// differ, and a terminal whose output nobody takes would otherwise hold the program at its end.
void PutBack(int fd, const termios& settings) {
    while (tcsetattr(fd, TCSANOW, &settings) != 0 && errno == EINTR) {
    }
}

}  // namespace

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
    m_fd = fd;
    m_saved = std::move(saved);
    if (!Apply()) {
        m_saved.reset();
        m_fd = -1;
        return false;
    }
    return true;
}

bool CTerminalMode::Apply() {
    termios raw = m_saved->settings;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(m_fd, TCSANOW, &raw) != 0) {
        // Some settings may have been taken before the refusal: put the found ones back.
        PutBack(m_fd, m_saved->settings);
        return false;
    }
    m_raw = true;
    return true;
}

void CTerminalMode::Suspend() {
    if (m_saved && m_raw) {
        PutBack(m_fd, m_saved->settings);
        m_raw = false;
    }
}

void CTerminalMode::Resume() {
    if (!m_saved) {
        return;
    }
    // A terminal of ours with another group in its foreground belongs to the shell now.
    const pid_t foreground = tcgetpgrp(m_fd);
    if (foreground >= 0 && foreground != getpgrp()) {
        return;
    }
    Apply();
}

void CTerminalMode::Restore() {
    if (!m_saved) {
        return;
    }
    if (m_raw) {
        PutBack(m_fd, m_saved->settings);
    }
    m_saved.reset();
    m_raw = false;
    m_fd = -1;
}
