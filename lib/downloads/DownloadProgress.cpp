/*
 * Computes the percentage and a readable text of one progress report, and gives the struct a hash
 * that agrees with its defaulted equality, as both use all four fields.
 */
#include "downloads/DownloadProgress.h"

#include <fmt/format.h>

#include "support/Text.h"

namespace twk {

std::optional<double> DownloadProgress::Percent() const {
    // A total of 0 would divide by zero, so the percent stays unknown then.
    if (!TotalBytes || *TotalBytes <= 0) {
        return std::nullopt;
    }
    // 5 of 10 bytes gives 50, and 12 of 10 gives 120.
    return static_cast<double>(BytesReceived) / static_cast<double>(*TotalBytes) * 100.0;
}

std::string DownloadProgress::ToString() const {
    const auto percent = Percent();
    return fmt::format(
        "DownloadProgress {{ BytesReceived = {}, TotalBytes = {}, RetryIn = {}, FailedAttempts = {}, "
        "Percent = {} }}",
        BytesReceived, TotalBytes ? std::to_string(*TotalBytes) : "",
        RetryIn ? Text::FormatTimeSpan(*RetryIn) : "", FailedAttempts,
        percent ? fmt::format("{}", *percent) : "");
}

} // namespace twk

std::size_t std::hash<twk::DownloadProgress>::operator()(const twk::DownloadProgress& p) const noexcept {
    std::size_t h = std::hash<std::int64_t>{}(p.BytesReceived);
    const auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    // An absent TotalBytes or RetryIn mixes a fixed constant instead of a hash, and RetryIn is
    // hashed by its millisecond count.
    mix(p.TotalBytes ? std::hash<std::int64_t>{}(*p.TotalBytes) : 0x51ed27);
    mix(p.RetryIn ? std::hash<std::int64_t>{}(p.RetryIn->count()) : 0x2f1b);
    mix(std::hash<std::int32_t>{}(p.FailedAttempts));
    return h;
}
