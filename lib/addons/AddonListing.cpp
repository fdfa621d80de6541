/*
 * Gives a catalogue listing its hash and diagnostic text through RecordMembers. Both take all
 * eight members in declaration order, so listings that are equal under the defaulted == also hash
 * equal.
 */
#include "addons/AddonListing.h"

namespace twk::addons {

std::size_t AddonListing::GetHashCode() const {
    return RecordMembers::Hash(id_, name_, description_, author_, latestRelease_, downloads_,
                               downloadsLast7Days_, screenshots_);
}

// The nested release and the screenshots print through their own ToString, and an absent one
// prints as null.
std::string AddonListing::ToString() const {
    return RecordMembers::Describer("AddonListing")
        .Member("Id", id_)
        .Member("Name", name_)
        .Member("Description", description_)
        .Member("Author", author_)
        .Member("LatestRelease", latestRelease_)
        .Member("Downloads", downloads_)
        .Member("DownloadsLast7Days", downloadsLast7Days_)
        .Member("Screenshots", screenshots_)
        .Finish();
}

} // namespace twk::addons
