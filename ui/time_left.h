#pragma once

#include <chrono>
#include <string>

// The time a download has left, told from how fast the bar has moved so far: the positions
// still to go at the pace of those gone by. Nothing is told until the bar has moved for a
// moment, as the first steps' pace says little.
class CTimeLeft {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr double kFirstEstimateSeconds = 1.0;

    // A new download starts at position 0 now.
    void Start(Clock::time_point now);
    // The bar is at position of top at now; the text to show beside it ("12 s left",
    // "1:05 left"), empty while there is nothing to tell.
    std::string At(int position, int top, Clock::time_point now) const;
    // "12 s" below a minute, "1:05" from a minute on.
    static std::string Duration(double seconds);

private:
    Clock::time_point m_started{};
};
