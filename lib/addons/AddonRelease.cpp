/*
 * Hashes and describes a catalogue release through RecordMembers over its eight members in
 * declaration order. Each package in the list hashes through std::hash<AddonPackage> and prints
 * through that package's ToString.
 */
#include "addons/AddonRelease.h"

namespace twk::addons {

std::size_t AddonRelease::GetHashCode() const {
    return RecordMembers::Hash(id_, version_, changelog_, sha256_, bytes_, publishedAt_, packages_,
                               downloadPath_);
}

std::string AddonRelease::ToString() const {
    return RecordMembers::Describer("AddonRelease")
        .Member("Id", id_)
        .Member("Version", version_)
        .Member("Changelog", changelog_)
        .Member("Sha256", sha256_)
        .Member("Bytes", bytes_)
        .Member("PublishedAt", publishedAt_)
        .Member("Packages", packages_)
        .Member("DownloadPath", downloadPath_)
        .Finish();
}

} // namespace twk::addons
