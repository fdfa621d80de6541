/*
 * Checks the text helpers against tables of inputs: trimming and blank tests by Unicode white
 * space, case-insensitive equality and folding, lowercasing beyond ASCII, and UTF-8 decoding that
 * refuses ill-formed bytes. Each table row runs under SCOPED_TRACE, so a failure names its input.
 */
#include <gtest/gtest.h>

#include "support/Unicode.h"

using namespace twk;

namespace {

TEST(Unicode, TrimTakesEveryWhiteSpaceCharacterAndNothingElse) {
    // White space here includes no-break, ideographic, em, narrow no-break, next-line, line and
    // paragraph separators, and trimming works on whole code points.
    const std::pair<std::string, std::string> cases[] = {
        {" \t\r\n\v\fx\t ", "x"},
        {"\u00A0## News\u00A0", "## News"},
        {"\u3000\u2003\u202F\u0085a b\u2028\u2029", "a b"},
        {"\u200Bx\u200B", "\u200Bx\u200B"}, // zero width space is a format character, not space
        {"\xA0x\xA0", "\xA0x\xA0"},         // a lone byte 0xA0 is no character at all
        {"\u00A0\u3000", ""},
        {"", ""},
    };
    for (const auto& [text, trimmed] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Unicode::Trim(text), trimmed);
    }
    // IsBlank holds only when every character is white space, so one dot makes it false.
    EXPECT_TRUE(Unicode::IsBlank("\u00A0 \u2009"));
    EXPECT_FALSE(Unicode::IsBlank("\u00A0.\u2009"));
}

TEST(Unicode, CaseFoldingMatchesLettersBeyondAscii) {
    const std::tuple<std::string, std::string, bool> cases[] = {
        {"Ä.lua", "ä.lua", true},     {"MyUi/ÖL.TXT", "myui/öl.txt", true},
        {"ΣΊΣΥΦΟΣ", "σίσυφος", true}, {"Straße", "STRASSE", true},
        {"\u212A", "k", true}, // the Kelvin sign is a capital K
        {"a.lua", "á.lua", false},
    };
    for (const auto& [a, b, equal] : cases) {
        SCOPED_TRACE(a + " / " + b);
        EXPECT_EQ(Unicode::EqualsIgnoreCase(a, b), equal);
        // Both paths must agree on every row; the ß row needs folding that turns one letter into
        // two.
        EXPECT_EQ(Unicode::FoldCase(a) == Unicode::FoldCase(b), equal);
    }
}

TEST(Unicode, LowerCasingCoversEveryScript) {
    EXPECT_EQ(Unicode::ToLower("ÄLPHA Realm"), "älpha realm");
    EXPECT_EQ(Unicode::ToLower("ΑΘΗΝΑ"), "αθηνα");
    EXPECT_EQ(Unicode::ToLower("Ж-Server"), "ж-server");
}

TEST(Unicode, CodePointsOnlyOfWellFormedUtf8) {
    EXPECT_EQ(Unicode::CodePoints("a\u00C4\u20AC\U0001F600"), std::u32string(U"a\u00C4\u20AC\U0001F600"));
    // An embedded NUL decodes to code point zero, so the length is given explicitly.
    EXPECT_EQ(Unicode::CodePoints(std::string("a\0b", 3)), std::u32string(U"a\0b", 3));
    const std::string illFormed[] = {
        "\x80",             // continuation byte alone
        "\xC3",             // cut off
        "\xC0\xAF",         // overlong "/"
        "\xE0\x80\xAF",     // overlong "/"
        "\xED\xA0\x80",     // surrogate
        "\xF4\x90\x80\x80", // above U+10FFFF
        "\xFF",
    };
    for (const auto& text : illFormed) {
        SCOPED_TRACE(testing::PrintToString(text));
        // Ill-formed input yields an empty optional, and IsValidUtf8 must agree.
        EXPECT_FALSE(Unicode::CodePoints(text).has_value());
        EXPECT_FALSE(Unicode::IsValidUtf8(text));
    }
}

} // namespace
