#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

// Turns the monitor's shown text into the lines a terminal would show: a line feed ends the
// line, a carriage return goes back to the start of the screen line so that what follows
// overwrites it (a board's "\r\n" is one line end, a progress counter redrawn after "\r" stays on
// one line), and a tab moves to the next multiple of eight columns. Every other character takes
// one column. A line that reaches kWidth columns goes on in the next screen line, as a
// terminal wraps it, so that no screen line ever holds more than kWidth characters however long
// the board talks without a line feed.
//
// The finished lines wait for the view to take them; of those, only the newest keptFinished
// are kept, so that a board that outruns the view costs no more than the view would keep.
class CMonitorScreen {
public:
    using Clock = std::chrono::system_clock;
    static constexpr std::size_t kTabWidth = 8;
    static constexpr std::size_t kWidth = 160;

    struct Line {
        std::string text;
        Clock::time_point started;  // when its first byte came
        bool continued = false;     // goes on from the screen line before, which was full
        bool stamped = false;       // shown with the time it started (or, continued, room for it)
    };

    explicit CMonitorScreen(std::size_t keptFinished = 5000) : m_keptFinished(keptFinished) {}

    // Whether lines that start from now on are shown with their time.
    void SetStamps(bool on) { m_stamps = on; }
    bool Stamps() const { return m_stamps; }
    // Lays out text that arrived at when.
    void Feed(std::string_view shown, Clock::time_point when);
    // Ends the current line, if anything came on it, and puts a line of the monitor's own
    // after it (not the board's: a marker).
    void Note(std::string text, Clock::time_point when);
    // The lines finished since the last call, oldest first, at most keptFinished of them.
    std::vector<Line> TakeFinished();
    // The current line, not yet ended.
    const Line& Current() const { return m_line; }
    // Starts over with an empty line at its first column and no finished lines waiting.
    void Clear();

private:
    void Put(char c, Clock::time_point when);
    void Begin(Clock::time_point when);
    void Finish(bool wrapped, Clock::time_point when);

    std::size_t m_keptFinished;
    std::deque<Line> m_finished;
    Line m_line;
    bool m_stamps = false;
    bool m_begun = false;  // a byte of the current line has come
    std::size_t m_column = 0;
};
