#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "addons/AddonPackage.h"

namespace twk::addons {

// A strict addon version: three non-negative numbers, compared in order.
struct AddonVersion {
    std::int32_t Major = 0;
    std::int32_t Minor = 0;
    std::int32_t Patch = 0;

    friend bool operator==(const AddonVersion&, const AddonVersion&) = default;
    friend auto operator<=>(const AddonVersion&, const AddonVersion&) = default;
};

// The one place where addon versions are read and addon-API versions compared.
class AddonCompatibility {
public:
    // "major.minor.patch": at most 32 characters, three parts of ASCII digits, no leading zero in
    // a part longer than one digit, each at most 2147483647. White space is not trimmed. Anything
    // else raises InvalidDataException "Invalid addon version; expected major.minor.patch.".
    static AddonVersion ParseVersion(std::optional<std::string_view> text);

    // True when a package targets another major or minor addon API than the client's; the
    // packages are examined in order up to the first that does. A client text or an examined
    // package API version that is not strict (an absent package included) raises ParseVersion's
    // failure.
    static bool NeedsWarning(std::optional<std::string_view> clientApiVersion,
                             const std::vector<std::optional<AddonPackage>>& packages);
};

} // namespace twk::addons
