#pragma once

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
// Removes a leading UTF-8 byte-order mark.
std::string_view StripUtf8Bom(std::string_view s);
// Turns UTF-16 bytes (no byte-order mark) into UTF-8; a lone surrogate or odd last byte becomes U+FFFD.
std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian);

} // namespace twk::Text
