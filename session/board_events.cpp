#include "session/board_events.h"

void CBoardEvents::Notify(const SessionEvent& event) {
    m_observer.BoardEvent(m_board, event);
}

bool CBoardEvents::Ask(const SessionPrompt& /*prompt*/) {
    return true;
}
