#include "cli/stop_signals.h"

#include <pthread.h>
#include <sys/signalfd.h>

CStopSignals::CStopSignals() {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    m_blocked = ::pthread_sigmask(SIG_BLOCK, &stop, &m_previous) == 0;
    if (m_blocked) {
        m_fd = CUniqueFd(::signalfd(-1, &stop, SFD_CLOEXEC | SFD_NONBLOCK));
    }
}

CStopSignals::~CStopSignals() {
    if (m_blocked) {
        // A signal that came but was never read stays pending: with the mask put back it is
        // delivered, and ends the program as the user meant.
        ::pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
    }
}
