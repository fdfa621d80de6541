/*
 * Reads local wall-clock time through localtime_r, so the result follows the machine's time-zone
 * setting; Today truncates Now to midnight.
 */
#include "support/LocalTime.h"

#include <ctime>

namespace twk::LocalTime {

using namespace std::chrono;

local_seconds Now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_year counts from 1900 and tm_mon from 0.
    const local_days day{year{local.tm_year + 1900} / month{static_cast<unsigned>(local.tm_mon + 1)} /
                         static_cast<unsigned>(local.tm_mday)};
    return day + hours{local.tm_hour} + minutes{local.tm_min} + seconds{local.tm_sec};
}

local_seconds Today() {
    return floor<days>(Now());
}

} // namespace twk::LocalTime
