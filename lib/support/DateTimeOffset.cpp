/*
 * Parses, checks and prints instants kept as UTC ticks of 100 ns together with a whole-minute
 * offset. TryParseIso walks the text with a small Cursor and builds the wall-clock time. It takes
 * the offset from the text, or from the local zone through LocalOffsetAt, and subtracts it to get
 * UTC. It then hands both to the checking constructor. Local adds the offset back, and ToString
 * prints that local time followed by the offset. Equality and the hash both use the UTC instant
 * and the offset together.
 */
#include "support/DateTimeOffset.h"

#include <ctime>

#include <fmt/format.h>

#include "support/Exceptions.h"

namespace twk {

namespace chr = std::chrono;

namespace {

// Fourteen hours in minutes (840), the bound that both the constructor and TryParseIso apply to
// offsets.
constexpr chr::minutes MaxOffset{14 * 60};
// FirstDay and AfterLastDay bound the years 1 to 9999 as a half-open range; they are local days,
// reused as UTC days by taking their count since the epoch.
const chr::local_days FirstDay{chr::year{1} / chr::January / 1};
const chr::local_days AfterLastDay{chr::year{10000} / chr::January / 1};

// Reads the text left to right. Each reader advances pos_ only when it succeeds, except
// FractionTicks, which consumes the digits it scans before it checks their count.
class Cursor {
public:
    explicit Cursor(std::string_view text) : text_(text) {}

    bool AtEnd() const { return pos_ == text_.size(); }
    bool Next(char c) {
        if (!AtEnd() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    std::optional<char> Peek() const { return AtEnd() ? std::nullopt : std::optional<char>(text_[pos_]); }
    // Exactly `count` ASCII digits.
    std::optional<int> Digits(std::size_t count) {
        // pos_ never passes the size, so the subtraction cannot wrap; too few characters left
        // gives no value rather than a shorter number.
        if (text_.size() - pos_ < count) {
            return std::nullopt;
        }
        int value = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const char c = text_[pos_ + i];
            if (c < '0' || c > '9') {
                return std::nullopt;
            }
            value = value * 10 + (c - '0');
        }
        pos_ += count;
        return value;
    }
    // One or more digits of a fraction of a second, as ticks; digits past the seventh are dropped.
    std::optional<std::int64_t> FractionTicks() {
        std::int64_t ticks = 0;
        std::size_t digits = 0;
        while (!AtEnd() && text_[pos_] >= '0' && text_[pos_] <= '9') {
            if (digits < 7) {
                ticks = ticks * 10 + (text_[pos_] - '0');
            }
            ++digits;
            ++pos_;
        }
        // At most sixteen digits are accepted. Fewer than seven are scaled up: ".5" reads 5, then
        // six multiplications by ten give 5,000,000 ticks, half a second; ".123456789" keeps
        // 1234567.
        if (digits == 0 || digits > 16) {
            return std::nullopt;
        }
        for (std::size_t i = digits; i < 7; ++i) {
            ticks *= 10;
        }
        return ticks;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// The local time zone's offset at that wall-clock time (the later one where a time repeats).
std::optional<chr::minutes> LocalOffsetAt(chr::local_seconds local) {
    // Splits the wall-clock time into calendar fields for mktime; tm_isdst of -1 leaves it to the
    // C library to decide whether daylight saving time applies.
    const chr::local_days day = chr::floor<chr::days>(local);
    const chr::year_month_day ymd{day};
    const chr::hh_mm_ss<chr::seconds> tod{local - day};
    std::tm fields{};
    fields.tm_year = static_cast<int>(ymd.year()) - 1900;
    fields.tm_mon = static_cast<int>(static_cast<unsigned>(ymd.month())) - 1;
    fields.tm_mday = static_cast<int>(static_cast<unsigned>(ymd.day()));
    fields.tm_hour = static_cast<int>(tod.hours().count());
    fields.tm_min = static_cast<int>(tod.minutes().count());
    fields.tm_sec = static_cast<int>(tod.seconds().count());
    fields.tm_isdst = -1;
    const std::time_t instant = std::mktime(&fields);
    // mktime returns -1 when it cannot place the time, which is taken as no offset, so TryParseIso
    // fails.
    if (instant == static_cast<std::time_t>(-1)) {
        return std::nullopt;
    }
    std::tm resolved{};
    if (localtime_r(&instant, &resolved) == nullptr) {
        return std::nullopt;
    }
    // localtime_r on the resolved instant fills tm_gmtoff, the zone's offset in seconds east of
    // UTC, which is truncated here to whole minutes.
    return chr::duration_cast<chr::minutes>(chr::seconds{resolved.tm_gmtoff});
}

} // namespace

// UTC 0001-01-01T00:00:00 with offset zero, the value MinValue returns.
DateTimeOffset::DateTimeOffset() : utc_(chr::sys_days{FirstDay.time_since_epoch()}), offset_(0) {}

DateTimeOffset::DateTimeOffset(UtcTime utc, chr::minutes offset) : utc_(utc), offset_(offset) {
    if (offset < -MaxOffset || offset > MaxOffset) {
        throw ArgumentOutOfRangeException("offset", "Offset must be within plus or minus 14 hours.");
    }
    // The range test is on the local time (UTC plus offset); TryParseIso separately checks the UTC
    // instant.
    const auto local = Local();
    if (local < FirstDay || local >= AfterLastDay) {
        throw ArgumentOutOfRangeException(
            "offset",
            "The UTC time represented when the offset is applied must be between year 0 and 10,000.");
    }
}

chr::local_time<DateTimeOffset::Ticks> DateTimeOffset::Local() const {
    return chr::local_time<Ticks>{utc_.time_since_epoch() + offset_};
}

std::optional<DateTimeOffset> DateTimeOffset::TryParseIso(std::string_view text) {
    Cursor c(text);
    const auto year = c.Digits(4);
    if (!year || !c.Next('-')) {
        return std::nullopt;
    }
    const auto month = c.Digits(2);
    if (!month || !c.Next('-')) {
        return std::nullopt;
    }
    const auto day = c.Digits(2);
    if (!day) {
        return std::nullopt;
    }
    // year_month_day::ok rejects impossible dates such as 2023-02-29 or month 13; year 0 is
    // refused separately.
    const chr::year_month_day date{chr::year{*year}, chr::month{static_cast<unsigned>(*month)},
                                   chr::day{static_cast<unsigned>(*day)}};
    if (*year < 1 || !date.ok()) {
        return std::nullopt;
    }
    Ticks timeOfDay{0};
    std::optional<chr::minutes> offset;
    // Without 'T' the value is the date's midnight and no offset can follow, so a bare date always
    // takes the local zone's offset.
    if (c.Next('T')) {
        const auto hour = c.Digits(2);
        if (!hour || !c.Next(':')) {
            return std::nullopt;
        }
        const auto minute = c.Digits(2);
        // "24:00" and minute 60 are refused here, and a second of 60 is refused the same way
        // below.
        if (!minute || *hour > 23 || *minute > 59) {
            return std::nullopt;
        }
        timeOfDay = chr::hours{*hour} + chr::minutes{*minute};
        if (c.Next(':')) {
            const auto second = c.Digits(2);
            if (!second || *second > 59) {
                return std::nullopt;
            }
            timeOfDay += chr::seconds{*second};
            if (c.Next('.')) {
                const auto fraction = c.FractionTicks();
                if (!fraction) {
                    return std::nullopt;
                }
                timeOfDay += Ticks{*fraction};
            }
        }
        if (c.Next('Z')) {
            offset = chr::minutes{0};
        } else if (c.Peek() == '+' || c.Peek() == '-') {
            const bool negative = c.Next('-');
            if (!negative) {
                c.Next('+');
            }
            const auto offsetHours = c.Digits(2);
            if (!offsetHours || !c.Next(':')) {
                return std::nullopt;
            }
            const auto offsetMinutes = c.Digits(2);
            if (!offsetMinutes || *offsetMinutes > 59) {
                return std::nullopt;
            }
            const chr::minutes value = chr::hours{*offsetHours} + chr::minutes{*offsetMinutes};
            offset = negative ? -value : value;
        }
    }
    // Any trailing text, such as a space or a second offset, makes the whole parse fail.
    if (!c.AtEnd()) {
        return std::nullopt;
    }
    const chr::local_time<Ticks> local = chr::local_days{date} + timeOfDay;
    if (!offset) {
        // The offset is looked up at the time truncated to whole seconds, since the C calls work
        // in seconds.
        offset = LocalOffsetAt(chr::floor<chr::seconds>(local));
        if (!offset) {
            return std::nullopt;
        }
    }
    if (*offset < -MaxOffset || *offset > MaxOffset) {
        return std::nullopt;
    }
    // Local minus offset gives UTC: 10:00+02:00 is 08:00 UTC.
    const UtcTime utc{local.time_since_epoch() - *offset};
    // The instant itself must also lie within the years 1 to 9999.
    if (utc < chr::sys_days{FirstDay.time_since_epoch()} ||
        utc >= chr::sys_days{AfterLastDay.time_since_epoch()}) {
        return std::nullopt;
    }
    // The constructor cannot throw here, because the offset and the local date and time were both
    // checked above. "0001-01-01T00:00+01:00" passes those checks but lies an hour before year 1
    // in UTC, so the check above returns no value.
    return DateTimeOffset(utc, *offset);
}

std::string DateTimeOffset::ToString() const {
    const auto local = Local();
    const chr::local_days day = chr::floor<chr::days>(local);
    const chr::year_month_day ymd{day};
    // hh_mm_ss in ticks gives subseconds as a count of 100 ns, printed as seven digits.
    const chr::hh_mm_ss<Ticks> tod{local - day};
    // The sign is printed apart from the magnitude: -90 minutes prints "-01:30", and zero prints
    // "+00:00".
    const auto offsetMinutes = offset_.count() < 0 ? -offset_.count() : offset_.count();
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:07}{}{:02}:{:02}", static_cast<int>(ymd.year()),
                       static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                       tod.hours().count(), tod.minutes().count(), tod.seconds().count(),
                       tod.subseconds().count(), offset_.count() < 0 ? '-' : '+', offsetMinutes / 60,
                       offsetMinutes % 60);
}

std::size_t DateTimeOffset::GetHashCode() const {
    const auto ticks = static_cast<std::uint64_t>(utc_.time_since_epoch().count());
    const auto minutes = static_cast<std::uint64_t>(offset_.count());
    // Multiplies the tick count by the 64-bit FNV prime and XORs in the offset, which wraps as
    // unsigned when negative; equal values therefore hash alike.
    return static_cast<std::size_t>(ticks * 1099511628211ULL ^ minutes);
}

} // namespace twk
