#pragma once

#include <ctime>

// Calendar time in UTC from seconds since the epoch, safe to call from several threads at once.
class CUtcCalendar {
public:
    static std::tm Of(std::time_t seconds);
};
