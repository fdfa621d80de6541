#pragma once

#include <chrono>

// The machine's local wall-clock time, for names and dates shown to the user.
namespace twk::LocalTime {

// Now, to the second.
std::chrono::local_seconds Now();
// Today at midnight.
std::chrono::local_seconds Today();

} // namespace twk::LocalTime
