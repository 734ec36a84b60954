#include "ui/monitor_screen.h"

CMonitorScreen::Update CMonitorScreen::Feed(std::string_view shown) {
    Update update;
    for (const char c : shown) {
        switch (c) {
            case '\n':
                update.finished.push_back(std::move(m_line));
                m_line.clear();
                m_column = 0;
                break;
            case '\r':
                m_column = 0;
                break;
            case '\t':
                do {
                    Put(' ');
                } while (m_column % kTabWidth != 0);
                break;
            default:
                Put(c);
                break;
        }
    }
    update.current = m_line;
    return update;
}

void CMonitorScreen::Put(char c) {
    if (m_column < m_line.size()) {
        m_line[m_column] = c;
    } else {
        m_line.push_back(c);
    }
    ++m_column;
}

void CMonitorScreen::Clear() {
    m_line.clear();
    m_column = 0;
}
