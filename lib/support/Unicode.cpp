/*
 * Provides Unicode-aware text helpers on ICU: UTF-8 validation and repair, cleanup for display,
 * White_Space trimming, case folding and locale lower-casing. Byte walks use ICU's U8_NEXT and
 * U8_PREV, which yield a negative code point for an ill-formed piece. The local Length guards the
 * 32-bit offsets those macros take. Folding and lower-casing convert through icu::UnicodeString,
 * with an ASCII shortcut for folding.
 */
#include "support/Unicode.h"

#include <cstdint>
#include <cstring>
#include <limits>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "support/Exceptions.h"

namespace twk::Unicode {

namespace {

// ICU counts in 32-bit offsets; no text that reaches these helpers comes near that size.
std::int32_t Length(std::string_view utf8) {
    if (utf8.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        throw ArgumentOutOfRangeException("utf8", "The text is too long for Unicode processing.");
    }
    return static_cast<std::int32_t>(utf8.size());
}

bool IsAscii(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

std::string ToUtf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

icu::UnicodeString FromUtf8(std::string_view utf8) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), Length(utf8)));
}

} // namespace

std::optional<std::u32string> CodePoints(std::string_view utf8) {
    std::u32string points;
    points.reserve(utf8.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const std::int32_t length = Length(utf8);
    for (std::int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        // A single ill-formed piece fails the whole text.
        if (c < 0) {
            return std::nullopt;
        }
        points.push_back(static_cast<char32_t>(c));
    }
    return points;
}

bool IsValidUtf8(std::string_view utf8) {
    return CodePoints(utf8).has_value();
}

void AppendValidUtf8(std::string& out, std::string_view bytes) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::int32_t length = Length(bytes);
    std::int32_t run = 0; // start of the valid bytes not yet appended
    for (std::int32_t i = 0; i < length;) {
        // Client output is mostly ASCII: skip eight such bytes at a time.
        if (i + 8 <= length) {
            std::uint64_t word;
            // memcpy reads the eight bytes without any alignment demand; any set high bit sends
            // the loop to decode one character.
            std::memcpy(&word, data + i, sizeof word);
            if ((word & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        const std::int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(data, i, length, c); // an ill-formed piece is passed over as its maximal subpart
        // The valid bytes since the last bad piece are copied first, then one U+FFFD for the
        // piece: "a\xFFb" gives "a", U+FFFD, "b".
        if (c < 0) {
            out.append(bytes.substr(static_cast<std::size_t>(run), static_cast<std::size_t>(start - run)));
            out.append("\uFFFD");
            run = i;
        }
    }
    // Copies the tail, which is the whole text when no piece was bad.
    out.append(bytes.substr(static_cast<std::size_t>(run)));
}

std::string ForDisplay(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::int32_t length = Length(text);
    std::string shown;
    shown.reserve(text.size());
    for (std::int32_t i = 0; i < length;) {
        const std::int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        // The C0 and C1 control ranges and each ill-formed piece become one U+FFFD; everything
        // else keeps its original bytes.
        if (c < 0 || c <= 0x1F || (c >= 0x7F && c <= 0x9F)) {
            shown += "\uFFFD";
        } else {
            shown.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
        }
    }
    return shown;
}

bool IsWhiteSpace(char32_t c) {
    return u_isUWhiteSpace(static_cast<UChar32>(c));
}

std::string_view Trim(std::string_view utf8) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const std::int32_t length = Length(utf8);
    std::int32_t start = 0;
    while (start < length) {
        std::int32_t next = start;
        UChar32 c = 0;
        U8_NEXT(bytes, next, length, c);
        // Also stops at an ill-formed piece, so invalid bytes are never trimmed away.
        if (c < 0 || !u_isUWhiteSpace(c)) {
            break;
        }
        start = next;
    }
    std::int32_t end = length;
    while (end > start) {
        std::int32_t previous = end;
        UChar32 c = 0;
        // Walks back from the end but never past start, so the two scans cannot cross.
        U8_PREV(bytes, start, previous, c);
        if (c < 0 || !u_isUWhiteSpace(c)) {
            break;
        }
        end = previous;
    }
    return utf8.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

bool IsBlank(std::string_view utf8) {
    return Trim(utf8).empty();
}

std::string FoldCase(std::string_view utf8) {
    if (IsAscii(utf8)) {
        // ASCII folds to ASCII lower case; most names and paths take this way.
        std::string folded(utf8);
        for (char& c : folded) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
        return folded;
    }
    // Full folding can change the length: "ß" folds to "ss".
    return ToUtf8(FromUtf8(utf8).foldCase(U_FOLD_CASE_DEFAULT));
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    // Compares folded copies, so texts of different byte lengths can still be equal.
    return FoldCase(a) == FoldCase(b);
}

std::string ToLower(std::string_view utf8) {
    // Follows ICU's default locale, so the same text can lower differently under different
    // locales.
    return ToUtf8(FromUtf8(utf8).toLower(icu::Locale::getDefault()));
}

} // namespace twk::Unicode
