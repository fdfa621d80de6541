#pragma once

#include <chrono>
#include <locale>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Small text helpers shared by the whole core. Texts are UTF-8.
namespace twk::Text {

bool IsWhiteSpace(char c);
std::string_view Trim(std::string_view s);
bool IsBlank(std::string_view s);
std::string ToLowerAscii(std::string_view s);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
bool StartsWithIgnoreCase(std::string_view s, std::string_view prefix);
// Splits at every occurrence of the separator; empty pieces are kept.
std::vector<std::string_view> Split(std::string_view s, char separator);
// Splits into lines ending at "\n", "\r" or "\r\n"; a final empty line after the last break is not a line.
std::vector<std::string_view> Lines(std::string_view s);

// The lines of Lines, one at a time, for readers that may stop early: nothing past the line handed
// out last is looked at.
class LineReader {
public:
    explicit LineReader(std::string_view s) : rest_(s) {}
    // The next line, or nothing at the end of the text.
    std::optional<std::string_view> Next();

private:
    std::string_view rest_;
};
// Removes a leading UTF-8 byte-order mark.
std::string_view StripUtf8Bom(std::string_view s);
// The text of bytes read as a whole, from a file or an HTTP body: UTF-8 whose leading byte-order
// mark, when there is one, is no part of the text. The one decoding of both, so that a file reads
// the same from disk and from a server.
std::string DecodeText(std::string bytes);
// Turns UTF-16 bytes (no byte-order mark) into UTF-8; a lone surrogate or odd last byte becomes U+FFFD.
std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian);
// The length of a UTF-8 text in UTF-16 code units, the unit in which text limits shared with
// UI toolkits are counted: a character beyond the basic plane counts two.
std::size_t Utf16Length(std::string_view utf8);

// The user's number format: the locale of the environment (LANG, LC_ALL). The C locale formats
// like the invariant culture, with "," groups and "." decimals.
const std::locale& UserLocale();

// The number with exactly `decimals` decimals (midpoints rounded away from zero) and with the
// locale's decimal and group separators: 1430.46 with one decimal gives "1,430.5" in English.
std::string FormatNumber(double value, int decimals, const std::locale& locale = UserLocale());

// A time span as [-][d.]hh:mm:ss[.fffffff]: "00:00:02", "00:00:00.2000000", "1.02:03:04".
std::string FormatTimeSpan(std::chrono::nanoseconds span);

} // namespace twk::Text
