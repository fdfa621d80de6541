/*
 * Hashes and describes one screenshot through RecordMembers over its five members. Width and
 * Height print as decimal numbers and absent addresses print as null.
 */
#include "addons/AddonScreenshot.h"

namespace twk::addons {

std::size_t AddonScreenshot::GetHashCode() const {
    return RecordMembers::Hash(id_, url_, thumbnailUrl_, width_, height_);
}

std::string AddonScreenshot::ToString() const {
    return RecordMembers::Describer("AddonScreenshot")
        .Member("Id", id_)
        .Member("Url", url_)
        .Member("ThumbnailUrl", thumbnailUrl_)
        .Member("Width", width_)
        .Member("Height", height_)
        .Finish();
}

} // namespace twk::addons
