#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Turns samples of port P1, each with the simulated time it was taken at, into the lines the
// board prints (`P1 = FE at 0.512 s`). Only changes are reported. Without verbose, lines come at
// most once per quiet interval of simulated time: a change inside the interval waits, and the
// port's latest value is reported when the interval is over, if it still differs from the last
// line. So a program that toggles the port thousands of times a second (software PWM) gives a
// few lines a second, while a blinking LED shows every toggle. The first line shows the port as
// the program starts; the first change after it is never held back.
class CPortReport {
public:
    static constexpr double kQuietSeconds = 0.25;

    explicit CPortReport(bool verbose = false) : m_verbose(verbose) {}

    // Forgets the program before: the next sample is reported as the first.
    void Reset();

    // Takes the port's value at simulated time seconds; returns the line to print, if any.
    std::optional<std::string> Sample(double seconds, std::uint8_t value);

    static std::string Line(double seconds, std::uint8_t value);

private:
    bool m_verbose;
    std::optional<std::uint8_t> m_reported;  // value of the last line
    double m_reportedAt = 0;                 // simulated time of the last line
    bool m_quiet = false;                    // the last line starts a quiet interval
};
