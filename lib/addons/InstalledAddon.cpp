/*
 * Hashes and describes one receipt through RecordMembers over its five members, taken in
 * declaration order for both the hash and the text.
 */
#include "addons/InstalledAddon.h"

namespace twk::addons {

std::size_t InstalledAddon::GetHashCode() const {
    return RecordMembers::Hash(listingId_, releaseId_, name_, version_, packageIds_);
}

std::string InstalledAddon::ToString() const {
    return RecordMembers::Describer("InstalledAddon")
        .Member("ListingId", listingId_)
        .Member("ReleaseId", releaseId_)
        .Member("Name", name_)
        .Member("Version", version_)
        .Member("PackageIds", packageIds_)
        .Finish();
}

} // namespace twk::addons
