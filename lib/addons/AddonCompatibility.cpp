/*
 * Parses strict major.minor.patch versions and decides whether any package's addon API differs
 * from the client's in its major or minor number.
 */
#include "addons/AddonCompatibility.h"

#include "support/Exceptions.h"
#include "support/Text.h"

namespace twk::addons {

namespace {

constexpr std::size_t MaxLength = 32;

[[noreturn]] void Invalid() {
    throw InvalidDataException("Invalid addon version; expected major.minor.patch.");
}

std::int32_t ParsePart(std::string_view part) {
    // Leading zeros are refused so that "01" and "1" cannot both name one version; "0" alone is
    // accepted.
    if (part.empty() || (part.size() > 1 && part.front() == '0')) {
        Invalid();
    }
    std::int64_t value = 0;
    for (const char c : part) {
        if (c < '0' || c > '9') {
            Invalid();
        }
        value = value * 10 + (c - '0');
        // Digits accumulate in 64 bits and are checked after each one, so "2147483648" fails at
        // its last digit instead of wrapping.
        if (value > INT32_MAX) {
            Invalid();
        }
    }
    return static_cast<std::int32_t>(value);
}

} // namespace

AddonVersion AddonCompatibility::ParseVersion(std::optional<std::string_view> text) {
    if (!text || text->size() > MaxLength) {
        Invalid();
    }
    const auto parts = Text::Split(*text, '.');
    if (parts.size() != 3) {
        Invalid();
    }
    return AddonVersion{ParsePart(parts[0]), ParsePart(parts[1]), ParsePart(parts[2])};
}

bool AddonCompatibility::NeedsWarning(std::optional<std::string_view> clientApiVersion,
                                      const std::vector<std::optional<AddonPackage>>& packages) {
    const AddonVersion client = ParseVersion(clientApiVersion);
    for (const auto& package : packages) {
        // A package the catalogue left out entirely has no API version either.
        const AddonVersion target = ParseVersion(package && package->ApiVersion()
                                                     ? std::optional<std::string_view>(*package->ApiVersion())
                                                     : std::nullopt);
        // Patch numbers are ignored: 2.1.0 and 2.1.9 match, while 2.2.0 against a client at 2.1.0
        // warns.
        if (target.Major != client.Major || target.Minor != client.Minor) {
            return true;
        }
    }
    return false;
}

} // namespace twk::addons
