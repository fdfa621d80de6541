#pragma once

#include <chrono>
#include <stop_token>

namespace twk::Wait {

// Waits for the span unless stop is requested first. Raises OperationCanceledException when stop
// was requested, before or during the wait; a span of zero or less only checks the token.
void For(std::chrono::nanoseconds span, std::stop_token stop);

} // namespace twk::Wait
