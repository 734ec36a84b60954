#include "base/console_screen.h"

#include <io.h>
#include <windows.h>

namespace {

HANDLE ConsoleOf(int fd) {
    return fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

}  // namespace

CConsoleScreen::CConsoleScreen(int fd) {
    m_found.fd = fd;
    const HANDLE console = ConsoleOf(fd);
    DWORD mode = 0;
    if (console == INVALID_HANDLE_VALUE || !GetConsoleMode(console, &mode) ||
        (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) {
        return;
    }
    if (SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
        m_found.mode = mode;
        m_found.changed = true;
    }
}

CConsoleScreen::~CConsoleScreen() {
    if (m_found.changed) {
        SetConsoleMode(ConsoleOf(m_found.fd), static_cast<DWORD>(m_found.mode));
    }
}

bool CConsoleScreen::IsTerminal(int fd) {
    DWORD mode = 0;
    const HANDLE console = ConsoleOf(fd);
    return console != INVALID_HANDLE_VALUE && GetConsoleMode(console, &mode) != 0;
}

int CConsoleScreen::Columns(int fd) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    const HANDLE console = ConsoleOf(fd);
    if (console == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(console, &info)) {
        return 0;
    }
    return info.srWindow.Right - info.srWindow.Left + 1;
}
