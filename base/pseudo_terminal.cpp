#include "base/pseudo_terminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

CPseudoTerminal::~CPseudoTerminal() {
    Close();
}

bool CPseudoTerminal::Fail(const char* what) {
    m_error = std::string(what) + ": " + std::strerror(errno);
    Close();
    return false;
}

bool CPseudoTerminal::Open(bool raw) {
    Close();
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0) {
        return Fail("posix_openpt");
    }
    if (grantpt(m_master) != 0) {
        return Fail("grantpt");
    }
    if (unlockpt(m_master) != 0) {
        return Fail("unlockpt");
    }
    char path[128] = {};
    if (ptsname_r(m_master, path, sizeof path) != 0) {
        return Fail("ptsname");
    }
    m_slavePath = path;
    m_slave = open(m_slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_slave < 0) {
        return Fail("open slave");
    }
    if (raw) {
        termios settings{};
        if (tcgetattr(m_slave, &settings) != 0) {
            return Fail("tcgetattr");
        }
        cfmakeraw(&settings);
        if (tcsetattr(m_slave, TCSANOW, &settings) != 0) {
            return Fail("tcsetattr");
        }
    }
    const int flags = fcntl(m_master, F_GETFL);
    if (flags < 0 || fcntl(m_master, F_SETFL, flags | O_NONBLOCK) != 0) {
        return Fail("fcntl");
    }
    m_error.clear();
    return true;
}

void CPseudoTerminal::Close() {
    if (m_slave >= 0) {
        ::close(m_slave);
        m_slave = -1;
    }
    CloseMaster();
}

void CPseudoTerminal::CloseMaster() {
    if (m_master >= 0) {
        ::close(m_master);
        m_master = -1;
    }
}

std::size_t CPseudoTerminal::PendingForHost() const {
    int pending = 0;
    if (m_slave < 0 || ioctl(m_slave, FIONREAD, &pending) != 0 || pending < 0) {
        return 0;
    }
    return static_cast<std::size_t>(pending);
}
