#pragma once

#include <cstdint>
#include <memory>

// Worker threads count themselves out here as they end, and one thread waits for them and for a
// stop request at once: it hears of both as soon as they come. An eventfd and poll() on POSIX;
// on Windows an event object, with the stop's descriptor looked at between short waits.
class CThreadEnds {
public:
    // What one wait found.
    struct Woken {
        std::uint64_t ended = 0;  // workers that counted themselves out since the last wait
        bool stop = false;        // the stop descriptor is readable
    };

    CThreadEnds();
    ~CThreadEnds();
    CThreadEnds(const CThreadEnds&) = delete;
    CThreadEnds& operator=(const CThreadEnds&) = delete;

    // Whether the count could be made; without it nobody can wait for the workers.
    bool Valid() const;
    // One worker has ended; safe to call from any thread.
    void Ended();
    // Waits until a worker has ended since the last wait or stop (-1: none) is readable; stop
    // is only looked at, never read. False when waiting itself failed.
    bool Wait(int stop, Woken& woken);

private:
    struct State;
    std::unique_ptr<State> m_state;
};
