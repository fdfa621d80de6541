// Versions and the patch map: the patch server's "launcher.version" and "patches.map", and the
// client's version file, all read through VersionIdentifier and VersionMap.
#include <optional>
#include <string>

#include "FuzzSupport.h"
#include "support/Exceptions.h"
#include "versions/VersionIdentifier.h"
#include "versions/VersionMap.h"

using twk::VersionIdentifier;

namespace {

// What every parsed version promises: valid members, a text form that reads back as the same
// value (an empty build text prints as nothing, so only that one part may be lost), and an order
// that agrees with itself.
void CheckVersion(const VersionIdentifier& v) {
    using twk::fuzz::Expect;
    Expect(v.Major() >= 0 && v.Minor() >= 0 && v.Patch() >= 0, "negative version number");
    const VersionIdentifier again = VersionIdentifier::Parse(v.ToString());
    Expect(again.Major() == v.Major() && again.Minor() == v.Minor() && again.Patch() == v.Patch() &&
               again.PreRelease() == v.PreRelease(),
           "text form does not read back");
    Expect(again.Build() == v.Build() || (v.Build() && v.Build()->empty() && !again.Build()),
           "build text does not read back");
    Expect(v.CompareTo(again) == 0 && again.CompareTo(v) == 0, "a version is not equal to itself in order");
    Expect(v.Equals(v) && v.GetHashCode() == VersionIdentifier(v).GetHashCode(), "equality is not reflexive");
    Expect(v.ToString().starts_with(v.VersionCore()), "text form does not start with the core");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    twk::fuzz::QuietLog();
    const std::string_view text = twk::fuzz::AsText(data, size);

    std::optional<VersionIdentifier> parsed;
    const bool ok = VersionIdentifier::TryParse(text, parsed);
    twk::fuzz::Expect(ok == parsed.has_value(), "TryParse result and slot disagree");
    try {
        const VersionIdentifier v = VersionIdentifier::Parse(text);
        twk::fuzz::Expect(ok && *parsed == v, "Parse accepts what TryParse refuses");
        CheckVersion(v);
    } catch (const twk::Exception&) {
        twk::fuzz::Expect(!ok, "Parse refuses what TryParse accepts");
    }

    try {
        CheckVersion(VersionIdentifier::ParseLauncherVersionText(text));
    } catch (const twk::Exception&) {
    }

    // A bad map line is skipped with a warning, never a failure.
    const auto map = twk::VersionMap::FromVersionMapString(text);
    std::optional<VersionIdentifier> previous;
    for (const auto& step : map->Patches()) {
        CheckVersion(step.FromVersion);
        CheckVersion(step.ToVersion);
        if (previous) {
            try {
                const int order = previous->CompareTo(step.FromVersion);
                const int reverse = step.FromVersion.CompareTo(*previous);
                twk::fuzz::Expect((order < 0) == (reverse > 0) && (order == 0) == (reverse == 0),
                                  "ordering is not antisymmetric");
            } catch (const twk::NotImplementedException&) {
                // Two different pre-release texts are never ordered.
            }
        }
        previous = step.FromVersion;
    }
    return 0;
}
