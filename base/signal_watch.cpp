#include "base/signal_watch.h"

#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>

struct CSignalWatch::Saved {
    sigset_t mask{};
};

std::vector<int> CSignalWatch::Termination() {
    return {SIGINT, SIGTERM, SIGHUP};
}

CSignalWatch::CSignalWatch(const std::vector<int>& signals) : m_saved(std::make_unique<Saved>()) {
    sigset_t watched;
    sigemptyset(&watched);
    for (const int signal : signals) {
        sigaddset(&watched, signal);
    }
    if (pthread_sigmask(SIG_BLOCK, &watched, &m_saved->mask) != 0) {
        return;
    }
    m_fd = CUniqueFd(signalfd(-1, &watched, SFD_CLOEXEC | SFD_NONBLOCK));
    if (!m_fd.Valid()) {
        pthread_sigmask(SIG_SETMASK, &m_saved->mask, nullptr);
    }
}

CSignalWatch::~CSignalWatch() {
    if (m_fd.Valid()) {
        m_fd.Close();
        pthread_sigmask(SIG_SETMASK, &m_saved->mask, nullptr);
    }
}

int CSignalWatch::Take() {
    signalfd_siginfo info{};
    ssize_t got = 0;
    do {
        got = read(m_fd.Get(), &info, sizeof info);
    } while (got < 0 && errno == EINTR);
    return got == static_cast<ssize_t>(sizeof info) ? static_cast<int>(info.ssi_signo) : 0;
}

void CSignalWatch::Reraise(int signal) {
    ::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
}
