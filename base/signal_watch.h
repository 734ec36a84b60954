#pragma once

#include <signal.h>

#include <initializer_list>
#include <vector>

#include "base/unique_fd.h"

// Turns signals into events on a descriptor for the length of one object's life, so that a loop
// waiting on its descriptors can tidy up (a terminal put back, a port closed) before the program
// ends, or stops, the way the signal asked. No handler and no global flag is involved.
//
// A signal the program ignores when the watcher is made (SIGHUP under nohup, SIGPIPE where a
// closed output is told as a failed write) is left alone: were it blocked, the system would hold
// it for the descriptor instead of discarding it, and it would end the program after all.
class CSignalWatch {
public:
    // Blocks the signals and watches them; Valid() tells whether the descriptor could be made
    // (the signals are then left as they were).
    explicit CSignalWatch(std::initializer_list<int> signals);
    explicit CSignalWatch(const std::vector<int>& signals);
    // Puts the signal mask back; a watched signal still pending is then delivered as usual.
    ~CSignalWatch();
    CSignalWatch(const CSignalWatch&) = delete;
    CSignalWatch& operator=(const CSignalWatch&) = delete;

    // Every signal whose default action ends the program and that a program can catch: all but
    // SIGKILL, the stop and continue signals and the ones ignored by default.
    static std::vector<int> EndingSignals();

    bool Valid() const { return m_fd.Valid(); }
    // Readable when a watched signal has arrived; -1 when not Valid.
    int Descriptor() const { return m_fd.Get(); }
    // The signal that arrived, or 0 when none is waiting.
    int Take();

    // Does what signal does to a program without a handler: its default action, unblocked,
    // raised. Returns only when that action does not end the program: a stop signal returns once
    // the program has been continued, with the signal's action and the mask as they were.
    static void Reraise(int signal);

private:
    void Watch(const std::vector<int>& signals);

    CUniqueFd m_fd;
    sigset_t m_previous{};
};
