#include "base/thread_ends.h"

#include <windows.h>

#include <atomic>

#include "base/system_io.h"

namespace {

// A stop request comes through a pipe, which Windows cannot wait on together with an event: it
// is looked at this often while workers run.
constexpr DWORD kStopLookMs = 20;

}  // namespace

struct CThreadEnds::State {
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    std::atomic<std::uint64_t> ended{0};

    ~State() {
        if (event != nullptr) {
            CloseHandle(event);
        }
    }
};

CThreadEnds::CThreadEnds() : m_state(std::make_unique<State>()) {}

CThreadEnds::~CThreadEnds() = default;

bool CThreadEnds::Valid() const {
    return m_state->event != nullptr;
}

void CThreadEnds::Ended() {
    m_state->ended.fetch_add(1);
    SetEvent(m_state->event);
}

bool CThreadEnds::Wait(int stop, Woken& woken) {
    woken = {};
    for (;;) {
        woken.stop = stop >= 0 && CSystemIo::Readable(stop);
        woken.ended = m_state->ended.exchange(0);
        if (woken.stop || woken.ended > 0) {
            return true;
        }
        const DWORD waited =
            WaitForSingleObject(m_state->event, stop >= 0 ? kStopLookMs : INFINITE);
        if (waited == WAIT_FAILED) {
            return false;
        }
    }
}
