/*
 * Holds ASCII-only text helpers, line splitting, UTF-16 decoding, and locale-aware number and
 * time-span formatting. Returned views point into the caller's text, which must outlive them.
 * LineReader keeps the unread rest as a view and gives out one line per Next call; Lines drains
 * it. FormatNumber builds an unsigned digit string and splits it into whole and fraction. It
 * groups the whole part through Group and adds the sign last.
 */
#include "support/Text.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <stdexcept>

#include <fmt/format.h>

namespace twk::Text {

bool IsWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsWhiteSpace(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && IsWhiteSpace(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

bool IsBlank(std::string_view s) {
    return Trim(s).empty();
}

namespace {
char LowerAscii(char c) {
    // Only A-Z change; the bytes of multi-byte UTF-8 sequences are never in that range and stay as
    // they are.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
} // namespace

std::string ToLowerAscii(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), LowerAscii);
    return out;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

bool StartsWithIgnoreCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && EqualsIgnoreCase(s.substr(0, prefix.size()), prefix);
}

// An empty input gives one empty piece; "a,,b" split at ',' gives "a", "" and "b"; a trailing
// separator gives a trailing empty piece.
std::vector<std::string_view> Split(std::string_view s, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (;;) {
        const auto at = s.find(separator, start);
        if (at == std::string_view::npos) {
            pieces.push_back(s.substr(start));
            return pieces;
        }
        pieces.push_back(s.substr(start, at - start));
        start = at + 1;
    }
}

std::vector<std::string_view> Lines(std::string_view s) {
    std::vector<std::string_view> lines;
    LineReader reader(s);
    while (const auto line = reader.Next()) {
        lines.push_back(*line);
    }
    return lines;
}

std::optional<std::string_view> LineReader::Next() {
    // An empty rest ends the text, so a break at the very end adds no empty line: "a\n" gives only
    // "a".
    if (rest_.empty()) {
        return std::nullopt;
    }
    const std::size_t end = rest_.find_first_of("\r\n");
    const std::string_view line = rest_.substr(0, end);
    if (end == std::string_view::npos) {
        rest_ = {};
    } else {
        // Only "\r" directly followed by "\n" is taken as one break; "a\n\rb" gives three lines:
        // "a", "" and "b".
        const bool crlf = rest_[end] == '\r' && end + 1 < rest_.size() && rest_[end + 1] == '\n';
        rest_.remove_prefix(end + (crlf ? 2 : 1));
    }
    return line;
}

std::string_view StripUtf8Bom(std::string_view s) {
    if (s.size() >= 3 && static_cast<unsigned char>(s[0]) == 0xEF &&
        static_cast<unsigned char>(s[1]) == 0xBB && static_cast<unsigned char>(s[2]) == 0xBF) {
        s.remove_prefix(3);
    }
    return s;
}

std::string DecodeText(std::string bytes) {
    // The size difference is 3 when a mark leads and 0 otherwise, so erase removes exactly the
    // mark in place.
    bytes.erase(0, bytes.size() - StripUtf8Bom(bytes).size());
    return bytes;
}

namespace {
// Encodes one code point in one to four bytes, chosen by its range; the values passed here are at
// most 0x10FFFF, which fits four bytes.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}
} // namespace

std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian) {
    constexpr char32_t Replacement = 0xFFFD;
    const auto unit = [&](std::size_t i) -> char32_t {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        return bigEndian ? static_cast<char32_t>((a << 8) | b) : static_cast<char32_t>((b << 8) | a);
    };
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2) {
        const char32_t c = unit(i);
        // A high surrogate (D800-DBFF) pairs with a following low one (DC00-DFFF); D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes.size()) {
            const char32_t low = unit(i + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                AppendUtf8(out, 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00));
                // Skips the low unit as well, on top of the loop's own step.
                i += 2;
                continue;
            }
        }
        // A surrogate left unpaired, high or low, becomes U+FFFD.
        AppendUtf8(out, (c >= 0xD800 && c < 0xE000) ? Replacement : c);
    }
    // An odd byte count leaves one byte that the loop never read.
    if (i < bytes.size()) {
        AppendUtf8(out, Replacement);
    }
    return out;
}

} // namespace twk::Text

namespace twk::Text {

namespace {

std::locale MakeUserLocale() {
    try {
        // std::locale("") throws runtime_error when the environment names a locale the system
        // lacks; the classic C locale is used instead.
        return std::locale("");
    } catch (const std::runtime_error&) {
        return std::locale::classic();
    }
}

// Inserts group separators into a run of digits following a numpunct grouping string.
std::string Group(const std::string& digits, const std::string& grouping, char separator) {
    // Grouping bytes give group sizes from the right, the last size repeating, and a size of 0 or
    // CHAR_MAX stops grouping. With "\3" and ',', "1234567" is walked reversed into "765,432,1"
    // and read back as "1,234,567".
    if (grouping.empty() || separator == '\0') {
        return digits;
    }
    std::string out;
    std::size_t groupIndex = 0;
    int inGroup = 0;
    int size = static_cast<unsigned char>(grouping[0]);
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (size > 0 && size != CHAR_MAX && inGroup == size) {
            out += separator;
            inGroup = 0;
            if (groupIndex + 1 < grouping.size()) {
                size = static_cast<unsigned char>(grouping[++groupIndex]);
            }
        }
        out += *it;
        ++inGroup;
    }
    return std::string(out.rbegin(), out.rend());
}

} // namespace

const std::locale& UserLocale() {
    // Made once, on first use; later changes to the environment are not seen.
    static const std::locale locale = MakeUserLocale();
    return locale;
}

std::string FormatNumber(double value, int decimals, const std::locale& locale) {
    const auto& punct = std::use_facet<std::numpunct<char>>(locale);
    // The C locale's numbers (also under "C.UTF-8" or a composite name) have no grouping at all.
    const bool invariant = punct.grouping().empty() && punct.decimal_point() == '.';
    const char decimalPoint = invariant ? '.' : punct.decimal_point();
    const char separator = invariant ? ',' : punct.thousands_sep();
    const std::string grouping = invariant ? std::string(1, '\3') : punct.grouping();
    // Minus zero gets no sign, and a negative value that rounds to all zeros also loses its sign
    // further down.
    const bool negative = std::signbit(value) && value != 0.0;
    // For 1430.46 with one decimal: 14304.6 rounds to 14305, giving whole "1430" and fraction "5",
    // then "1,430.5".
    const double magnitude = std::fabs(value) * std::pow(10.0, decimals);
    std::string digits;
    // Below 9e15 the value converts to long long exactly; larger magnitudes are printed by fmt
    // with no exponent.
    if (std::isfinite(magnitude) && magnitude < 9e15) {
        digits = std::to_string(static_cast<long long>(std::round(magnitude)));
    } else {
        digits = fmt::format("{:.0f}", std::round(magnitude));
    }
    // Pads so that at least one whole digit remains: 0.05 with two decimals rounds to "5", is
    // padded to "005", and gives "0.05".
    if (static_cast<int>(digits.size()) <= decimals) {
        digits.insert(0, static_cast<std::size_t>(decimals) + 1 - digits.size(), '0');
    }
    const std::string whole = digits.substr(0, digits.size() - static_cast<std::size_t>(decimals));
    std::string out = Group(whole, grouping, separator);
    if (decimals > 0) {
        out += decimalPoint;
        out += digits.substr(whole.size());
    }
    if (negative && digits.find_first_not_of('0') != std::string::npos) {
        out.insert(0, 1, '-');
    }
    return out;
}

std::string FormatTimeSpan(std::chrono::nanoseconds span) {
    const bool negative = span.count() < 0;
    // Counts in truncated 100-nanosecond ticks: 2.5 s is 25,000,000 ticks and prints as
    // "00:00:02.5000000".
    const long long ticks = (negative ? -span.count() : span.count()) / 100;
    constexpr long long TicksPerSecond = 10'000'000;
    const long long seconds = ticks / TicksPerSecond;
    const long long fraction = ticks % TicksPerSecond;
    const long long days = seconds / 86400;
    std::string out = negative ? "-" : "";
    // Days appear only when nonzero, and the hours are then taken modulo 24.
    if (days > 0) {
        out += fmt::format("{}.", days);
    }
    out += fmt::format("{:02}:{:02}:{:02}", (seconds / 3600) % 24, (seconds / 60) % 60, seconds % 60);
    if (fraction > 0) {
        out += fmt::format(".{:07}", fraction);
    }
    return out;
}

std::size_t Utf16Length(std::string_view utf8) {
    std::size_t units = 0;
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        // Counts every byte that is not a continuation byte (10xxxxxx); a lead byte of F0 or above
        // starts a four-byte sequence, which takes a UTF-16 surrogate pair.
        if ((byte & 0xC0) != 0x80) {
            units += byte >= 0xF0 ? 2 : 1;
        }
    }
    return units;
}

} // namespace twk::Text
