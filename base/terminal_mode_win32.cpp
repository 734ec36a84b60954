#include "base/terminal_mode.h"

#include <io.h>
#include <windows.h>

namespace {

HANDLE ConsoleOf(int fd) {
    return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

}  // namespace

struct CTerminalMode::Saved {
    DWORD mode = 0;
};

CTerminalMode::CTerminalMode() = default;

CTerminalMode::~CTerminalMode() {
    Restore();
}

bool CTerminalMode::EnterRaw(int fd) {
    Restore();
    const HANDLE console = ConsoleOf(fd);
    auto saved = std::make_unique<Saved>();
    if (console == INVALID_HANDLE_VALUE || !GetConsoleMode(console, &saved->mode)) {
        return false;  // no console: a pipe or a file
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
    // No line editing, no echo, and Ctrl-C a key like any other rather than an event.
    const DWORD raw = m_saved->mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                                                          ENABLE_PROCESSED_INPUT);
    if (!SetConsoleMode(ConsoleOf(m_fd), raw)) {
        SetConsoleMode(ConsoleOf(m_fd), m_saved->mode);
        return false;
    }
    m_raw = true;
    return true;
}

void CTerminalMode::Suspend() {
    if (m_saved && m_raw) {
        SetConsoleMode(ConsoleOf(m_fd), m_saved->mode);
        m_raw = false;
    }
}

// Windows stops no console program, so nothing else has had the console meanwhile.
void CTerminalMode::Resume() {
    if (m_saved) {
        Apply();
    }
}

void CTerminalMode::Restore() {
    if (!m_saved) {
        return;
    }
    if (m_raw) {
        // Keys typed while the program ran stay for the program that reads the console next.
        SetConsoleMode(ConsoleOf(m_fd), m_saved->mode);
    }
    m_saved.reset();
    m_raw = false;
    m_fd = -1;
}
