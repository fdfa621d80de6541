/*
 * Gives AddonScreenshotPreview a hash and a readable description that agree with its equality: the
 * thumbnail enters the hash by its pixmap cache key, never by pixels, next to the screenshot and
 * the name.
 */
#include "Views/AddonScreenshotPreview.h"

#include "addons/RecordMembers.h"

namespace twk::launcher {

std::size_t AddonScreenshotPreview::GetHashCode() const {
    return addons::RecordMembers::Hash(screenshot_, static_cast<std::int64_t>(thumbnail_.cacheKey()),
                                       name_.toStdString());
}

std::string AddonScreenshotPreview::ToString() const {
    // The description shows only the thumbnail's size, or an empty text when it is null.
    const std::string thumbnail = thumbnail_.isNull() ? std::string()
                                                      : "QPixmap " + std::to_string(thumbnail_.width()) +
                                                            "x" + std::to_string(thumbnail_.height());
    return addons::RecordMembers::Describer("AddonScreenshotPreview")
        .Member("Screenshot", screenshot_)
        .Member("Thumbnail", thumbnail)
        .Member("Name", name_.toStdString())
        .Finish();
}

} // namespace twk::launcher
