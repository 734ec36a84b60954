#pragma once

#include <signal.h>

#include <initializer_list>

#include "base/unique_fd.h"

// Turns the termination signals into events on a descriptor for the length of one object's life,
// so that a loop waiting on its descriptors can tidy up (a terminal put back, a port closed)
// before the program ends the way the signal asked. No handler and no global flag is involved.
class CSignalWatch {
public:
    // Blocks the signals and watches them; Valid() tells whether the descriptor could be made
    // (the signals are then left as they were).
    explicit CSignalWatch(std::initializer_list<int> signals);
    // Puts the signal mask back; a watched signal still pending is then delivered as usual.
    ~CSignalWatch();
    CSignalWatch(const CSignalWatch&) = delete;
    CSignalWatch& operator=(const CSignalWatch&) = delete;

    bool Valid() const { return m_fd.Valid(); }
    // Readable when a watched signal has arrived; -1 when not Valid.
    int Descriptor() const { return m_fd.Get(); }
    // The signal that arrived, or 0 when none is waiting.
    int Take();

    // Ends the program as signal would have ended it without a handler: its default action,
    // unblocked, raised. Returns only when the default action does not end the program.
    static void Reraise(int signal);

private:
    CUniqueFd m_fd;
    sigset_t m_previous{};
};
