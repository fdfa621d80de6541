/*
 * Maps a run of consecutive failures to the pause before the next download attempt.
 */
#include "downloads/ResumableDownloadOptions.h"

#include <algorithm>
#include <array>

namespace twk {

std::chrono::milliseconds ResumableDownloadOptions::DefaultRetryDelay(std::int32_t failures) {
    using std::chrono::seconds;
    static constexpr std::array<seconds, 5> pauses{seconds(2), seconds(5), seconds(10), seconds(20),
                                                   seconds(30)};
    // Failure 1 gives 2 s and failure 3 gives 10 s; 0 or less clamps to 2 s, and 5 or more to 30
    // s.
    const auto index = std::clamp<std::int64_t>(static_cast<std::int64_t>(failures) - 1, 0, 4);
    return pauses[static_cast<std::size_t>(index)];
}

} // namespace twk
