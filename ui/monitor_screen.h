#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Turns the monitor's shown text into the lines a terminal would show: a line feed ends the
// line, a carriage return goes back to its start so that what follows overwrites it (a board's
// "\r\n" is one line end, a progress counter redrawn after "\r" stays on one line), and a tab
// moves to the next multiple of eight columns. Every other character takes one column.
class CMonitorScreen {
public:
    static constexpr std::size_t kTabWidth = 8;

    // What one piece of text changed: the lines it finished, oldest first, the first of them
    // being the line that was current before, and the current line as it stands now. With no
    // line finished, only the current line changed.
    struct Update {
        std::vector<std::string> finished;
        std::string current;
    };

    Update Feed(std::string_view shown);
    // The current line, not yet ended.
    const std::string& Current() const { return m_line; }
    // Starts over with an empty line at its first column.
    void Clear();

private:
    void Put(char c);

    std::string m_line;
    std::size_t m_column = 0;
};
