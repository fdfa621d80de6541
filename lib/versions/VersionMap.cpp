/*
 * Builds immutable, shareable version maps. Empty hands out one instance created on first use, and
 * FromVersionMapString turns each kept line into a patch step, keeping line order.
 */
#include "versions/VersionMap.h"

#include "support/Log.h"
#include "support/Text.h"

namespace twk {

const std::shared_ptr<const VersionMap>& VersionMap::Empty() {
    static const std::shared_ptr<const VersionMap> empty = std::make_shared<const VersionMap>();
    return empty;
}

std::shared_ptr<const VersionMap> VersionMap::FromVersionMapString(std::string_view text) {
    std::vector<VersionMapPatch> patches;
    // A line must split into exactly two sides at '=' and both sides must parse as versions. A
    // line like "1.0.0 = 1.0.1 = 1.0.2", or one with a bad version, is logged and skipped, never
    // fatal.
    for (const auto rawLine : Text::Lines(text)) {
        const auto line = Text::Trim(rawLine);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        const auto sides = Text::Split(line, '=');
        std::optional<VersionIdentifier> from;
        std::optional<VersionIdentifier> to;
        if (sides.size() == 2 && VersionIdentifier::TryParse(Text::Trim(sides[0]), from) &&
            VersionIdentifier::TryParse(Text::Trim(sides[1]), to)) {
            patches.push_back({std::move(*from), std::move(*to)});
        } else {
            Log::Warning("Skipping malformed version map line: {Line}", line);
        }
    }
    return std::make_shared<const VersionMap>(std::move(patches));
}

} // namespace twk
