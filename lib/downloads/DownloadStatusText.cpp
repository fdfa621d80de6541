/*
 * Builds the status line from one progress report in one of three forms, checked in order: a
 * pending retry, then a known percentage with both sizes, then the received size alone.
 */
#include "downloads/DownloadStatusText.h"

#include <algorithm>
#include <cmath>

namespace twk {

std::string DownloadStatusText::Megabytes(std::int64_t bytes, const std::locale& locale) {
    // Divides by 1024 twice, so 1572864 bytes gives 1.5 and 50000 bytes rounds to 0.0.
    return Text::FormatNumber(static_cast<double>(bytes) / 1024.0 / 1024.0, 1, locale);
}

std::string DownloadStatusText::Describe(std::string_view label, const DownloadProgress& progress,
                                         const std::locale& locale) {
    if (progress.RetryIn) {
        // Rounded up and at least 1, so a short pause never reads as "resuming in 0s".
        const double seconds = std::chrono::duration<double>(*progress.RetryIn).count();
        // 1500 ms shows as 2s and 200 ms as 1s.
        const auto shown = std::max<long long>(1, static_cast<long long>(std::ceil(seconds)));
        // FailedAttempts counts the failures so far, so the text names the coming attempt: 2
        // failures read as attempt 3.
        return "Connection lost downloading " + std::string(label) + " - resuming in " +
               std::to_string(shown) + "s (attempt " +
               std::to_string(static_cast<long long>(progress.FailedAttempts) + 1) + ")";
    }
    // Percent has a value only when TotalBytes is present and above 0, so TotalBytes can be read
    // in this branch.
    if (const auto percent = progress.Percent()) {
        return "Downloading " + std::string(label) + " - " + Text::FormatNumber(*percent, 1, locale) + "% (" +
               Megabytes(progress.BytesReceived, locale) + " of " + Megabytes(*progress.TotalBytes, locale) +
               " MB)";
    }
    return "Downloading " + std::string(label) + " - " + Megabytes(progress.BytesReceived, locale) + " MB";
}

} // namespace twk
