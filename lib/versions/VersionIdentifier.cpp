/*
 * Parses, validates, prints, orders and hashes versions of the form major.minor.patch-pre+build.
 * Parse splits the trimmed text at '+' and then at '-', reads the first three dot-separated
 * numbers with ParseInt32, and passes every part through the setters, so a parsed value meets the
 * same rules as one built by hand. TryParse and ParseLauncherVersionText both end in Parse, while
 * ToString, CompareTo, Equals and GetHashCode read only the five stored members.
 */
#include "versions/VersionIdentifier.h"

#include <charconv>
#include <functional>
#include <limits>

#include "support/Exceptions.h"
#include "support/Text.h"

namespace twk {

namespace {

// ASCII ranges only, so an accented or full-width letter or digit is refused by the setters
// whatever the locale.
bool IsAsciiAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// A decimal signed 32-bit integer with optional white space around it and an optional sign.
std::int32_t ParseInt32(std::string_view piece) {
    // Trims first, so " 7 " reads as 7, but the error message quotes the untrimmed piece.
    const auto text = Text::Trim(piece);
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) {
        throw FormatException("The input string '" + std::string(piece) + "' was not in a correct format.");
    }
    // Accumulates in 64 bits and stops one past the Int32 maximum. The magnitude of -2147483648
    // still fits, the sum can never overflow, and a long run of digits fails at the first digit
    // that passes that bound.
    std::int64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') {
            throw FormatException("The input string '" + std::string(piece) + "' was not in a correct format.");
        }
        value = value * 10 + (c - '0');
        if (value > static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max()) + 1) {
            throw OverflowException("Value was either too large or too small for an Int32.");
        }
    }
    if (negative) {
        value = -value;
    }
    // Catches the one case the loop lets through: "2147483648" reaches 2147483648, which the loop
    // allows, and it fails here unless the sign turns it into the Int32 minimum.
    if (value > std::numeric_limits<std::int32_t>::max() || value < std::numeric_limits<std::int32_t>::min()) {
        throw OverflowException("Value was either too large or too small for an Int32.");
    }
    return static_cast<std::int32_t>(value);
}

void CheckNotNegative(std::int32_t value, const char* message) {
    if (value < 0) {
        throw ArgumentOutOfRangeException("value", message, std::to_string(value));
    }
}

} // namespace

void VersionIdentifier::SetMajor(std::int32_t value) {
    CheckNotNegative(value, "Major version must not be negative.");
    major_ = value;
}

void VersionIdentifier::SetMinor(std::int32_t value) {
    CheckNotNegative(value, "Minor version must not be negative.");
    minor_ = value;
}

void VersionIdentifier::SetPatch(std::int32_t value) {
    CheckNotNegative(value, "Patch version must not be negative.");
    patch_ = value;
}

// Absent is allowed and clears the pre-release. A present text must be non-empty and hold only
// letters, digits and hyphens, so a dot, as in "rc.1", is refused.
void VersionIdentifier::SetPreRelease(std::optional<std::string> value) {
    if (value) {
        if (value->empty()) {
            throw ArgumentOutOfRangeException("value", "Pre-release identifiers must not be empty.", *value);
        }
        for (char c : *value) {
            if (!IsAsciiAlnum(c) && c != '-') {
                throw ArgumentOutOfRangeException(
                    "value", "Pre-release identifiers must comprise only ASCII alphanumerics and hyphens", *value);
            }
        }
    }
    preRelease_ = std::move(value);
}

// Unlike the pre-release, an empty build text is accepted. Dots are allowed, but "a..b" or "a."
// would hold an empty identifier and are refused.
void VersionIdentifier::SetBuild(std::optional<std::string> value) {
    if (value) {
        for (char c : *value) {
            if (!IsAsciiAlnum(c) && c != '-' && c != '.') {
                throw ArgumentOutOfRangeException(
                    "value", "Build metadata must comprise only ASCII alphanumerics, hyphens, and dots.", *value);
            }
        }
        if (value->find("..") != std::string::npos || (!value->empty() && value->back() == '.')) {
            throw ArgumentOutOfRangeException("value", "Build metadata identifiers must not be empty.", *value);
        }
    }
    build_ = std::move(value);
}

// Blank text fails with ArgumentException before any splitting. Later failures come as
// FormatException, OverflowException, or ArgumentOutOfRangeException from the part count or the
// setters.
VersionIdentifier VersionIdentifier::Parse(std::string_view s) {
    if (Text::IsBlank(s)) {
        throw ArgumentException("Value cannot be null, empty or white space.", "s");
    }
    const auto trimmed = Text::Trim(s);

    const auto plusPieces = Text::Split(trimmed, '+');
    // Text with more than one '+' fails. Whatever follows the single '+' is not checked until
    // SetBuild runs.
    if (plusPieces.size() > 2) {
        throw FormatException("Invalid version string: " + std::string(s));
    }
    std::optional<std::string> build;
    if (plusPieces.size() == 2) {
        build = std::string(plusPieces[1]);
    }

    // Hyphens inside the pre-release text are dropped: "1.2.3-rc-1" has the pre-release "rc1".
    const auto dashPieces = Text::Split(plusPieces[0], '-');
    std::optional<std::string> preRelease;
    if (dashPieces.size() >= 2) {
        std::string joined;
        for (std::size_t i = 1; i < dashPieces.size(); ++i) {
            joined += dashPieces[i];
        }
        preRelease = std::move(joined);
    }

    // Text with fewer than three numbers, as in "1.2", fails. Trace "1.2.3-rc-1+b": the build is
    // "b", the pre-release "rc1", and the numbers are 1, 2 and 3.
    const auto numbers = Text::Split(dashPieces[0], '.');
    if (numbers.size() < 3) {
        throw ArgumentOutOfRangeException("index", "Index was outside the bounds of the array.");
    }
    const std::int32_t major = ParseInt32(numbers[0]);
    const std::int32_t minor = ParseInt32(numbers[1]);
    const std::int32_t patch = ParseInt32(numbers[2]);

    // Going through the setters rather than the fields means a parsed version obeys exactly the
    // rules of one built directly.
    VersionIdentifier v;
    v.SetMajor(major);
    v.SetMinor(minor);
    v.SetPatch(patch);
    v.SetPreRelease(std::move(preRelease));
    v.SetBuild(std::move(build));
    return v;
}

// Every exception from Parse, of any type, becomes false with the result emptied, so a caller
// never holds a partial value.
bool VersionIdentifier::TryParse(std::string_view s, std::optional<VersionIdentifier>& result) {
    try {
        result = Parse(s);
        return true;
    } catch (...) {
        result.reset();
        return false;
    }
}

// Trims before stripping, so " v1.2.3" and "vv1.2.3" both give 1.2.3. Text made only of "v"s fails
// with InvalidDataException rather than Parse's ArgumentException.
VersionIdentifier VersionIdentifier::ParseLauncherVersionText(std::string_view text) {
    auto t = Text::Trim(text);
    while (!t.empty() && t.front() == 'v') {
        t.remove_prefix(1);
    }
    if (Text::IsBlank(t)) {
        throw InvalidDataException("Remote launcher version was null, empty, or whitespace.");
    }
    return Parse(t);
}

std::string VersionIdentifier::VersionCore() const {
    return std::to_string(major_) + "." + std::to_string(minor_) + "." + std::to_string(patch_);
}

// A blank pre-release or build is left out together with its separator. SetBuild allows an empty
// build, which prints as no build at all.
std::string VersionIdentifier::ToString() const {
    std::string s = VersionCore();
    if (preRelease_ && !Text::IsBlank(*preRelease_)) {
        s += '-';
        s += *preRelease_;
    }
    if (build_ && !Text::IsBlank(*build_)) {
        s += '+';
        s += *build_;
    }
    return s;
}

// Ordered first by major, then minor, then patch; after that only the presence of a pre-release
// decides. Equal pre-release texts, or both absent, give 0 without the build being read.
int VersionIdentifier::CompareTo(const VersionIdentifier& other) const {
    if (major_ != other.major_) {
        return major_ < other.major_ ? -1 : 1;
    }
    if (minor_ != other.minor_) {
        return minor_ < other.minor_ ? -1 : 1;
    }
    if (patch_ != other.patch_) {
        return patch_ < other.patch_ ? -1 : 1;
    }
    if (preRelease_ && !other.preRelease_) {
        return 1;
    }
    if (!preRelease_ && other.preRelease_) {
        return -1;
    }
    if (preRelease_ == other.preRelease_) {
        return 0;
    }
    throw NotImplementedException("Support for pre-release version comparison is not implemented yet.");
}

bool VersionIdentifier::Equals(const VersionIdentifier& other) const {
    return major_ == other.major_ && minor_ == other.minor_ && patch_ == other.patch_ &&
           preRelease_ == other.preRelease_ && build_ == other.build_;
}

// Folds each member's hash into h with a golden-ratio mixing step. An absent text mixes in a fixed
// constant, a different one for pre-release and for build, so values that Equals calls equal
// always hash alike.
std::size_t VersionIdentifier::GetHashCode() const {
    std::size_t h = std::hash<std::int32_t>{}(major_);
    const auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(std::hash<std::int32_t>{}(minor_));
    mix(std::hash<std::int32_t>{}(patch_));
    mix(preRelease_ ? std::hash<std::string>{}(*preRelease_) : 0x51ed27);
    mix(build_ ? std::hash<std::string>{}(*build_) : 0x2c9277);
    return h;
}

} // namespace twk
