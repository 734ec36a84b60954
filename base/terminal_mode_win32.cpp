#include "base/terminal_mode.h"

#include <io.h>
#include <windows.h>

struct CTerminalMode::Saved {
    DWORD mode = 0;
};

CTerminalMode::CTerminalMode() = default;

CTerminalMode::~CTerminalMode() {
    Restore();
}

bool CTerminalMode::EnterRaw(int fd) {
    Restore();
    const HANDLE console = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    auto saved = std::make_unique<Saved>();
    if (console == INVALID_HANDLE_VALUE || !GetConsoleMode(console, &saved->mode)) {
        return false;  // no console: a pipe or a file
    }
    // No line editing, no echo, and Ctrl-C a key like any other rather than an event.
    const DWORD raw = saved->mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                                                        ENABLE_PROCESSED_INPUT);
    if (!SetConsoleMode(console, raw)) {
        SetConsoleMode(console, saved->mode);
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
    const HANDLE console = reinterpret_cast<HANDLE>(::_get_osfhandle(m_fd));
    if (console != INVALID_HANDLE_VALUE) {
        // Keys typed while the program ran stay for the program that reads the console next.
        SetConsoleMode(console, m_saved->mode);
    }
    m_saved.reset();
    m_fd = -1;
}
