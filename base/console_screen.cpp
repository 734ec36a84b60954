#include "base/console_screen.h"

#include <sys/ioctl.h>
#include <unistd.h>

// A terminal takes the escapes as it is: nothing to change, nothing to put back.
CConsoleScreen::CConsoleScreen(int fd) {
    m_found.fd = fd;
}

CConsoleScreen::~CConsoleScreen() = default;

bool CConsoleScreen::IsTerminal(int fd) {
    return ::isatty(fd) != 0;
}

int CConsoleScreen::Columns(int fd) {
    winsize size{};
    if (fd >= 0 && ::ioctl(fd, TIOCGWINSZ, &size) == 0) {
        return size.ws_col;
    }
    return 0;
}
