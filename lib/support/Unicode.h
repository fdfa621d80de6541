#pragma once

#include <optional>
#include <string>
#include <string_view>

// The Unicode rules for text that people and peers write (names, headings, paths in archives):
// case-insensitive comparison, lower-casing and white space, all on ICU's character data so that
// "Ä" meets "ä" and a no-break space counts as space. Protocol tokens (header names, URL schemes,
// hexadecimal digests) are ASCII by definition and keep the ASCII helpers of Text.h.
namespace twk::Unicode {

// The code points of a well-formed UTF-8 text, or nothing when any byte sequence is ill-formed
// (stray continuation bytes, overlong forms, surrogates, values above U+10FFFF, cut-off sequences).
std::optional<std::u32string> CodePoints(std::string_view utf8);
bool IsValidUtf8(std::string_view utf8);
// Appends the bytes to `out` as UTF-8: each piece that is no UTF-8 (as much of a sequence as
// began well, else one byte) becomes one U+FFFD, the way decoders commonly replace.
void AppendValidUtf8(std::string& out, std::string_view bytes);

// The text as it may be shown in a message or a log line: every ill-formed byte and every control
// character (U+0000-U+001F, U+007F-U+009F) becomes U+FFFD, so that a name taken from outside can
// neither cut a message short at a NUL nor move a terminal's cursor.
std::string ForDisplay(std::string_view text);

// Unicode's White_Space property: ASCII space and controls \t \n \v \f \r, U+0085, U+00A0,
// U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
bool IsWhiteSpace(char32_t c);
// The text without white space at either end. Ill-formed bytes are not white space.
std::string_view Trim(std::string_view utf8);
bool IsBlank(std::string_view utf8);

// The full case folding of a text: two texts that are equal ignoring case fold to the same bytes,
// so the result serves as a key in sets and maps. Ill-formed bytes fold to U+FFFD.
std::string FoldCase(std::string_view utf8);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

// The text in lower case under the rules of the user's locale (from the environment: LC_ALL,
// LC_MESSAGES, LANG). Ill-formed bytes become U+FFFD.
std::string ToLower(std::string_view utf8);

} // namespace twk::Unicode
