#include "base/thread_ends.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

#include "base/unique_fd.h"

struct CThreadEnds::State {
    CUniqueFd count{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
};

CThreadEnds::CThreadEnds() : m_state(std::make_unique<State>()) {}

CThreadEnds::~CThreadEnds() = default;

bool CThreadEnds::Valid() const {
    return m_state->count.Valid();
}

void CThreadEnds::Ended() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_state->count.Get(), &one, sizeof one);
}

bool CThreadEnds::Wait(int stop, Woken& woken) {
    woken = {};
    pollfd fds[2] = {{m_state->count.Get(), POLLIN, 0}, {stop, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
        return errno == EINTR;
    }
    woken.stop = fds[1].revents != 0;
    if ((fds[0].revents & POLLIN) != 0) {
        std::uint64_t count = 0;
        if (::read(m_state->count.Get(), &count, sizeof count) == sizeof count) {
            woken.ended = count;
        }
    }
    return true;
}
