#pragma once

#include <initializer_list>
#include <memory>
#include <vector>

#include "base/unique_fd.h"

// Turns the requests to end the program into events on a descriptor for the length of one
// object's life, so that a loop waiting on its descriptors can tidy up (a terminal put back, a
// port closed) before the program ends, or stops, the way the request asked. On POSIX the
// requests are signals, taken through signalfd with no handler and no global flag; on Windows
// they are the console's Ctrl-C, Ctrl-Break and close events, which stand for SIGINT, SIGBREAK
// and SIGTERM, and Windows knows no stop and continue.
//
// A signal the program ignores when the watcher is made (SIGHUP under nohup, SIGPIPE where a
// closed output is told as a failed write) is left alone: were it blocked, the system would hold
// it for the descriptor instead of discarding it, and it would end the program after all.
class CSignalWatch {
public:
    // Watches the signals given; Valid() tells whether the descriptor could be made (the
    // signals are then left as they were).
    explicit CSignalWatch(std::initializer_list<int> watched);
    explicit CSignalWatch(const std::vector<int>& watched);
    // Stops watching; a watched signal still pending is then delivered as usual.
    ~CSignalWatch();
    CSignalWatch(const CSignalWatch&) = delete;
    CSignalWatch& operator=(const CSignalWatch&) = delete;

    // Every signal whose default action ends the program and that a program can catch, for a
    // download or a monitor to put its line back first, whichever of them ends it (SIGINT and
    // SIGTERM as much as SIGQUIT, SIGUSR1 or SIGALRM): on POSIX all but SIGKILL, the stop and
    // continue signals and the ones ignored by default; on Windows the console's three, SIGINT
    // (Ctrl-C), SIGBREAK (Ctrl-Break) and SIGTERM (the console closed). A fault the program
    // itself causes (SIGSEGV) still ends it at once: the system does not hold it back.
    static std::vector<int> EndingSignals();
    // The signals that stop the program and continue it (SIGTSTP and SIGCONT on POSIX), for a
    // terminal to be put back while it is stopped; none on Windows.
    static std::vector<int> StopAndContinue();
    static bool IsStop(int signal);
    static bool IsContinue(int signal);

    bool Valid() const { return m_fd.Valid(); }
    // Readable when a watched signal has arrived; -1 when not Valid. It is only ever read by
    // Take, so that several loops may look at it in turn.
    int Descriptor() const { return m_fd.Get(); }
    // The signal that arrived, or 0 when none is waiting.
    int Take();
    // Takes every signal waiting, so that none of them ends the program once the watch goes;
    // the first of them, 0 when none was.
    int TakeAll() {
        const int first = Take();
        while (Take() != 0) {
        }
        return first;
    }

    // Does what signal does to a program without a handler (on Windows: ends it with the exit
    // status of a console program ended by Ctrl-C). Returns only when that does not end the
    // program: a stop signal returns once the program has been continued, with the signal's
    // action and the mask as they were.
    static void Reraise(int signal);

private:
    struct Saved;  // what watching changed, put back when the watch goes

    void Watch(const std::vector<int>& watched);

    CUniqueFd m_fd;
    std::unique_ptr<Saved> m_saved;
};
