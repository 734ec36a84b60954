#include "ui/monitor_screen.h"

#include <iterator>
#include <utility>

void CMonitorScreen::Feed(std::string_view shown, Clock::time_point when) {
    for (const char c : shown) {
        Begin(when);
        switch (c) {
            case '\n':
                Finish(false, when);
                break;
            case '\r':
                m_column = 0;
                break;
            case '\t':
                do {
                    Put(' ', when);
                } while (m_column % kTabWidth != 0);
                break;
            default:
                Put(c, when);
                break;
        }
    }
}

void CMonitorScreen::Begin(Clock::time_point when) {
    if (!m_begun) {
        m_begun = true;
        m_line.started = when;
        if (!m_line.continued) {
            m_line.stamped = m_stamps;
        }
    }
}

void CMonitorScreen::Put(char c, Clock::time_point when) {
    if (m_column == kWidth) {
        // The screen line is full: the rest goes on in the next one, as a terminal wraps.
        Finish(true, when);
        Begin(when);
    }
    if (m_column < m_line.text.size()) {
        m_line.text[m_column] = c;
    } else {
        m_line.text.push_back(c);
    }
    ++m_column;
}

void CMonitorScreen::Finish(bool wrapped, Clock::time_point when) {
    const bool stamped = m_line.stamped;
    m_finished.push_back(std::move(m_line));
    if (m_finished.size() > m_keptFinished) {
        m_finished.pop_front();
    }
    m_line = Line{};
    m_line.started = when;
    m_line.continued = wrapped;
    m_line.stamped = wrapped && stamped;  // the rest of a line keeps its room for the time
    m_begun = false;
    m_column = 0;
}

void CMonitorScreen::Note(std::string text, Clock::time_point when) {
    if (m_begun || !m_line.text.empty()) {
        Finish(false, when);
    }
    m_line.text = std::move(text);
    m_line.started = when;
    m_line.continued = false;
    m_line.stamped = m_stamps;
    Finish(false, when);
}

std::vector<CMonitorScreen::Line> CMonitorScreen::TakeFinished() {
    std::vector<Line> lines(std::make_move_iterator(m_finished.begin()),
                            std::make_move_iterator(m_finished.end()));
    m_finished.clear();
    return lines;
}

void CMonitorScreen::Clear() {
    m_finished.clear();
    m_line = Line{};
    m_begun = false;
    m_column = 0;
}
