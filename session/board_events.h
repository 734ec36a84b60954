#pragma once

#include "session/board_run_observer.h"
#include "session/session_observer.h"

// One board's session events in a run of several boards or a station, handed on to the run's
// observer with the board's number. The session's boxes are asked of no one: a run shows them
// with the board's result.
class CBoardEvents : public ISessionObserver {
public:
    CBoardEvents(IBoardRunObserver& observer, int board) : m_observer(observer), m_board(board) {}
    void Notify(const SessionEvent& event) override;
    bool Ask(const SessionPrompt& prompt) override;

private:
    IBoardRunObserver& m_observer;
    int m_board;
};
