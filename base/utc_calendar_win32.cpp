#include "base/utc_calendar.h"

std::tm CUtcCalendar::Of(std::time_t seconds) {
    std::tm utc{};
    ::gmtime_s(&utc, &seconds);
    return utc;
}
