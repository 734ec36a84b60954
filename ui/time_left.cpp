#include "ui/time_left.h"

#include <cmath>
#include <cstdio>

void CTimeLeft::Start(Clock::time_point now) {
    m_started = now;
}

std::string CTimeLeft::Duration(double seconds) {
    const long whole = std::lround(std::ceil(seconds < 0 ? 0 : seconds));
    char text[32];
    if (whole < 60) {
        std::snprintf(text, sizeof text, "%ld s", whole);
    } else {
        std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    }
    return text;
}

std::string CTimeLeft::At(int position, int top, Clock::time_point now) const {
    const double elapsed = std::chrono::duration<double>(now - m_started).count();
    if (position <= 0 || top <= 0 || elapsed < kFirstEstimateSeconds) {
        return {};
    }
    if (position >= top) {
        return Duration(0) + " left";
    }
    const double left = elapsed * static_cast<double>(top - position) / position;
    return Duration(left) + " left";
}
