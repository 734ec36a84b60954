/*
 * Decides which port samples become lines, comparing each with the value and time of the last
 * line.
 */
#include "sim/port_report.h"

#include <cstdio>

void CPortReport::Reset() {
    m_reported.reset();
    m_reportedAt = 0;
    m_quiet = false;
}

std::optional<std::string> CPortReport::Sample(double seconds, std::uint8_t value) {
    if (m_reported && *m_reported == value) {
        return std::nullopt;
    }
    // After a line at 0.10 s that began an interval, a change at 0.20 s waits and one at 0.40 s
    // passes.
    if (m_quiet && !m_verbose && seconds - m_reportedAt < kQuietSeconds) {
        return std::nullopt;
    }
    m_quiet = m_reported.has_value();
    m_reported = value;
    m_reportedAt = seconds;
    return Line(seconds, value);
}

std::string CPortReport::Line(double seconds, std::uint8_t value) {
    char text[64];
    std::snprintf(text, sizeof text, "P1 = %02X at %.3f s", static_cast<unsigned>(value), seconds);
    return text;
}
