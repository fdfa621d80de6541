#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace twk {

// How persistently a resumable download tries.
struct ResumableDownloadOptions {
    // The pause before the next attempt after the n-th failure in a row: 2, 5, 10, 20, then 30 s.
    static std::chrono::milliseconds DefaultRetryDelay(std::int32_t failures);

    // Failed attempts in a row without progress after which the download gives up.
    std::int32_t MaxAttempts = 8;
    std::function<std::chrono::milliseconds(std::int32_t failures)> RetryDelay = DefaultRetryDelay;
    // Longest wait for the next piece of the response.
    std::chrono::milliseconds StallTimeout{30000};
};

} // namespace twk
