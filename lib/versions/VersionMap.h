#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "versions/VersionIdentifier.h"

namespace twk {

// One client patch step: the version the patch applies to and the version it produces.
struct VersionMapPatch {
    VersionIdentifier FromVersion;
    VersionIdentifier ToVersion;
    bool operator==(const VersionMapPatch&) const = default;
};

// The client patch map: the steps in the order of the map's lines. Never changed once built, so
// one map may be shared by every thread that reads it.
class VersionMap {
public:
    VersionMap() = default;
    explicit VersionMap(std::vector<VersionMapPatch> patches) : patches_(std::move(patches)) {}

    // Reads "patches.map": "from = to" lines; blank lines and "#" comments are skipped, and every
    // other malformed line is skipped with a warning.
    static std::shared_ptr<const VersionMap> FromVersionMapString(std::string_view text);
    static const std::shared_ptr<const VersionMap>& Empty();

    const std::vector<VersionMapPatch>& Patches() const { return patches_; }

private:
    std::vector<VersionMapPatch> patches_;
};

} // namespace twk
