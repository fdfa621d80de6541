/*
 * Reads and writes the hyphenated hexadecimal form of a 16-byte identity, keeping the bytes in the
 * order their digits appear in the text, and hashes those bytes.
 */
#include "support/Guid.h"

#include "support/Exceptions.h"

namespace twk {

namespace {

constexpr std::size_t TextLength = 36;

bool IsHyphenPosition(std::size_t i) {
    return i == 8 || i == 13 || i == 18 || i == 23;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace

std::optional<Guid> Guid::TryParse(std::string_view text) {
    if (text.size() != TextLength) {
        return std::nullopt;
    }
    Bytes bytes{};
    // nibble counts digits only, 0 to 31. Even ones fill a byte's high half and odd ones its low
    // half, so "0f" becomes byte 0x0F.
    std::size_t nibble = 0;
    for (std::size_t i = 0; i < TextLength; ++i) {
        // Hyphens must stand exactly at 8, 13, 18 and 23; any other character there, or a hyphen
        // elsewhere, fails.
        if (IsHyphenPosition(i)) {
            if (text[i] != '-') {
                return std::nullopt;
            }
            continue;
        }
        const int value = HexValue(text[i]);
        if (value < 0) {
            return std::nullopt;
        }
        bytes[nibble / 2] =
            static_cast<std::uint8_t>(bytes[nibble / 2] | (nibble % 2 == 0 ? value << 4 : value));
        ++nibble;
    }
    return Guid(bytes);
}

Guid Guid::Parse(std::string_view text) {
    if (auto guid = TryParse(text)) {
        return *guid;
    }
    throw FormatException(
        "Guid should contain 32 digits with 4 dashes (xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx).");
}

std::string Guid::ToString() const {
    static constexpr char Digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(TextLength);
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        // A hyphen before bytes 4, 6, 8 and 10 gives the 8-4-4-4-12 digit groups that TryParse
        // expects, so the output parses back to the same bytes.
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text += '-';
        }
        text += Digits[bytes_[i] >> 4];
        text += Digits[bytes_[i] & 0xF];
    }
    return text;
}

std::size_t Guid::GetHashCode() const {
    // FNV-1a over the 16 bytes.
    std::uint64_t hash = 14695981039346656037ULL;
    for (const auto b : bytes_) {
        hash = (hash ^ b) * 1099511628211ULL;
    }
    return static_cast<std::size_t>(hash);
}

} // namespace twk
