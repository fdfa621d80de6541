/*
 * Sleeps on a local condition variable whose predicate is never true, so only the span's end or a
 * stop request ends the wait; a stop then raises.
 */
#include "support/Wait.h"

#include <condition_variable>
#include <mutex>

#include "support/Exceptions.h"

namespace twk::Wait {

void For(std::chrono::nanoseconds span, std::stop_token stop) {
    if (span.count() > 0 && !stop.stop_requested()) {
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        wake.wait_for(lock, stop, span, [] { return false; });
    }
    if (stop.stop_requested()) {
        throw OperationCanceledException();
    }
}

} // namespace twk::Wait
