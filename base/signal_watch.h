#pragma once

#include <memory>
#include <vector>

#include "base/unique_fd.h"

// Turns the requests to end the program into events on a descriptor for the length of one
// object's life, so that a loop waiting on its descriptors can tidy up (a terminal put back, a
// port closed) before the program ends the way the request asked. On POSIX the requests are
// signals, taken through signalfd with no handler and no global flag; on Windows they are the
// console's Ctrl-C, Ctrl-Break and close events, which stand for SIGINT, SIGBREAK and SIGTERM.
class CSignalWatch {
public:
    // The requests that ask a program to end on this system: SIGINT, SIGTERM and SIGHUP on
    // POSIX; SIGINT (Ctrl-C), SIGBREAK (Ctrl-Break) and SIGTERM (the console closed) on Windows.
    static std::vector<int> Termination();

    // Watches the signals; Valid() tells whether the descriptor could be made (the signals are
    // then left as they were).
    explicit CSignalWatch(const std::vector<int>& signals);
    // Stops watching; a watched signal still pending is then delivered as usual.
    ~CSignalWatch();
    CSignalWatch(const CSignalWatch&) = delete;
    CSignalWatch& operator=(const CSignalWatch&) = delete;

    bool Valid() const { return m_fd.Valid(); }
    // Readable when a watched signal has arrived; -1 when not Valid. It is only ever read by
    // Take, so that several loops may look at it in turn.
    int Descriptor() const { return m_fd.Get(); }
    // The signal that arrived, or 0 when none is waiting.
    int Take();

    // Ends the program as signal would have ended it without a handler (on Windows: the exit
    // status of a console program ended by Ctrl-C). Returns only when that does not end the
    // program.
    static void Reraise(int signal);

private:
    struct Saved;  // what watching changed, put back when the watch goes

    CUniqueFd m_fd;
    std::unique_ptr<Saved> m_saved;
};
