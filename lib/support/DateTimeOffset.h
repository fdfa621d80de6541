#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace twk {

// A point in time together with the UTC offset it was written with, to 100 ns.
class DateTimeOffset {
public:
    using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
    using UtcTime = std::chrono::sys_time<Ticks>;

    // The smallest value: 0001-01-01T00:00:00 at offset zero.
    DateTimeOffset();
    // Offsets lie within -14:00 to +14:00 and the local time within the years 1 to 9999;
    // other values raise ArgumentOutOfRangeException.
    DateTimeOffset(UtcTime utc, std::chrono::minutes offset);

    static DateTimeOffset MinValue() { return {}; }

    // ISO 8601 extended form: "yyyy-MM-dd", optionally "T" and "HH:mm", optional ":ss" with an
    // optional fraction, optionally followed by "Z" or "+HH:mm" / "-HH:mm". A time without an
    // offset is taken as local time, with the local time zone's offset at that moment.
    static std::optional<DateTimeOffset> TryParseIso(std::string_view text);

    UtcTime Utc() const { return utc_; }
    std::chrono::minutes Offset() const { return offset_; }
    // The wall-clock time at the value's own offset.
    std::chrono::local_time<Ticks> Local() const;

    // "yyyy-MM-ddTHH:mm:ss.fffffff+HH:mm".
    std::string ToString() const;
    std::size_t GetHashCode() const;

    // Same instant and same offset.
    friend bool operator==(const DateTimeOffset&, const DateTimeOffset&) = default;

private:
    UtcTime utc_;
    std::chrono::minutes offset_{0};
};

} // namespace twk

template <> struct std::hash<twk::DateTimeOffset> {
    std::size_t operator()(const twk::DateTimeOffset& d) const noexcept { return d.GetHashCode(); }
};
