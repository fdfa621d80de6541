/*
 * Holds one install receipt as an immutable record: the listing and release ids, the installed
 * name and version, and the ids of the package folders it owns. Equality is defaulted over all
 * members, and hashing and text come from the .cpp.
 */
#pragma once

#include <cstddef>
#include <string>

#include "addons/RecordMembers.h"
#include "support/Guid.h"

namespace twk::addons {

// The receipt of one installed catalogue addon: which package folders under "UI/Addons" it owns.
class InstalledAddon {
public:
    InstalledAddon(Guid ListingId, Guid ReleaseId, OptionalText Name, OptionalText Version,
                   OptionalTextList PackageIds)
        : listingId_(ListingId), releaseId_(ReleaseId), name_(std::move(Name)), version_(std::move(Version)),
          packageIds_(std::move(PackageIds)) {}

    const Guid& ListingId() const { return listingId_; }
    const Guid& ReleaseId() const { return releaseId_; }
    const OptionalText& Name() const { return name_; }
    const OptionalText& Version() const { return version_; }
    const OptionalTextList& PackageIds() const { return packageIds_; }

    friend bool operator==(const InstalledAddon&, const InstalledAddon&) = default;
    std::size_t GetHashCode() const;
    std::string ToString() const;

private:
    Guid listingId_;
    Guid releaseId_;
    OptionalText name_;
    OptionalText version_;
    OptionalTextList packageIds_;
};

} // namespace twk::addons

// Lets receipts be keys of unordered containers. It agrees with the defaulted == because both
// cover every member.
template <> struct std::hash<twk::addons::InstalledAddon> {
    std::size_t operator()(const twk::addons::InstalledAddon& r) const noexcept { return r.GetHashCode(); }
};
