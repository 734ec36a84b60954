#include "sim/board_line.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

CBoardLine::~CBoardLine() {
    Close();
}

bool CBoardLine::Fail(const std::string& what) {
    m_error = what + ": " + std::strerror(errno);
    Close();
    return false;
}

bool CBoardLine::OpenPseudoTerminal(bool raw) {
    Close();
    if (!m_terminal.Open(raw)) {
        m_error = m_terminal.Error();
        return false;
    }
    return true;
}

bool CBoardLine::OpenTty(const std::string& path, bool raw) {
    Close();
    m_ttyPath = path;
    // Not as the controlling terminal: a hang-up on the line must not end the board.
    m_tty = CUniqueFd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!m_tty.Valid()) {
        return Fail("cannot open " + path);
    }
    if (!isatty(m_tty.Get())) {
        errno = ENOTTY;
        return Fail(path);
    }
    if (tcgetattr(m_tty.Get(), &m_found) != 0) {
        return Fail("cannot read the settings of " + path);
    }
    m_restore = true;
    if (raw) {
        termios settings = m_found;
        cfmakeraw(&settings);
        // The board reads whatever arrives; no modem-control line holds it back.
        settings.c_cflag |= CLOCAL | CREAD;
        if (tcsetattr(m_tty.Get(), TCSANOW, &settings) != 0) {
            return Fail("cannot set " + path + " raw");
        }
    }
    m_error.clear();
    return true;
}

void CBoardLine::Close() {
    if (m_tty.Valid()) {
        if (m_restore) {
            // At once: a line whose far end takes nothing must not hold the board's end.
            tcsetattr(m_tty.Get(), TCSANOW, &m_found);
        }
        m_tty.Close();
    }
    m_restore = false;
    m_terminal.Close();
}

int CBoardLine::Fd() const {
    return m_tty.Valid() ? m_tty.Get() : m_terminal.Master();
}

const std::string& CBoardLine::DevicePath() const {
    return m_tty.Valid() ? m_ttyPath : m_terminal.SlavePath();
}

std::size_t CBoardLine::PendingForHost() const {
    if (!m_tty.Valid()) {
        return m_terminal.PendingForHost();
    }
    int pending = 0;
    if (ioctl(m_tty.Get(), TIOCOUTQ, &pending) != 0 || pending < 0) {
        return 0;
    }
    return static_cast<std::size_t>(pending);
}
