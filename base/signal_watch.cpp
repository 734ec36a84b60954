#include "base/signal_watch.h"

#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>

struct CSignalWatch::Saved {
    sigset_t mask{};
};

CSignalWatch::CSignalWatch(std::initializer_list<int> signals)
    : CSignalWatch(std::vector<int>(signals)) {}

CSignalWatch::CSignalWatch(const std::vector<int>& signals) : m_saved(std::make_unique<Saved>()) {
    Watch(signals);
}

void CSignalWatch::Watch(const std::vector<int>& signals) {
    sigset_t watched;
    sigemptyset(&watched);
    for (const int signal : signals) {
        struct sigaction action {};
        if (sigaction(signal, nullptr, &action) != 0 ||
            ((action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_IGN)) {
            continue;
        }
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

std::vector<int> CSignalWatch::EndingSignals() {
    std::vector<int> signals = {SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP,   SIGABRT,
                                SIGBUS,  SIGFPE,    SIGUSR1, SIGSEGV, SIGUSR2,   SIGPIPE,
                                SIGALRM, SIGTERM,   SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF,
                                SIGIO,   SIGSTKFLT, SIGPWR,  SIGSYS};
    // The real-time signals end a program too; the C library keeps the first few for itself.
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
        signals.push_back(signal);
    }
    return signals;
}

std::vector<int> CSignalWatch::StopAndContinue() {
    return {SIGTSTP, SIGCONT};
}

bool CSignalWatch::IsStop(int signal) {
    return signal == SIGTSTP;
}

bool CSignalWatch::IsContinue(int signal) {
    return signal == SIGCONT;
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
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    struct sigaction found {};
    sigaction(signal, &byDefault, &found);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigset_t mask;
    pthread_sigmask(SIG_UNBLOCK, &only, &mask);
    raise(signal);
    // Still here: the signal stopped the program, which has been continued since, or its
    // default is to do nothing.
    pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    sigaction(signal, &found, nullptr);
}
