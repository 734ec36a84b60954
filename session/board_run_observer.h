#pragma once

#include <string>

#include "session/session_observer.h"

// Receives what a run on several boards (or a station) tells about its boards, each board by
// its number in the run (0, 1, ... in the order the boards were added). Board events come from
// the boards' own threads, several at once; the rest from the thread that runs the run.
class IBoardRunObserver {
public:
    virtual ~IBoardRunObserver() = default;
    // A board's port joins the run.
    virtual void BoardAdded(int board, const std::string& port) = 0;
    // The station waits for a board to be plugged in on this port.
    virtual void BoardAwaited(int board) = 0;
    // An event of the board's session. Its boxes are not asked: they are in the result.
    virtual void BoardEvent(int board, const SessionEvent& event) = 0;
};
