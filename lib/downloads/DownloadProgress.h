#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace twk {

// One progress report of a download: what is in hand, the complete size when known, and, in the
// report made before a pause, how long the engine waits and how many attempts in a row failed.
struct DownloadProgress {
    std::int64_t BytesReceived = 0; // counted from the file's first byte, earlier attempts included
    std::optional<std::int64_t> TotalBytes;
    std::optional<std::chrono::milliseconds> RetryIn;
    std::int32_t FailedAttempts = 0;

    // BytesReceived / TotalBytes × 100 when the total is known and above 0; not clamped.
    std::optional<double> Percent() const;

    bool operator==(const DownloadProgress&) const = default;

    // "DownloadProgress { BytesReceived = 5, TotalBytes = 10, RetryIn = , FailedAttempts = 0, Percent = 50 }"
    std::string ToString() const;
};

// Where a download's reports go; called on the downloading thread.
using DownloadProgressSink = std::function<void(const DownloadProgress&)>;

} // namespace twk

template <> struct std::hash<twk::DownloadProgress> {
    std::size_t operator()(const twk::DownloadProgress& p) const noexcept;
};
