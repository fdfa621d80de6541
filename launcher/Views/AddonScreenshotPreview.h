#pragma once

#include <QPixmap>
#include <QString>

#include <cstddef>
#include <string>

#include "addons/AddonScreenshot.h"

namespace twk::launcher {

// One thumbnail of the screenshot strip: the screenshot it stands for (its preview is fetched for
// it), the decoded thumbnail, and its accessible name ("Foo screenshot 3"). The thumbnail is
// compared by identity: two records are equal only when they share the same image data.
class AddonScreenshotPreview {
public:
    AddonScreenshotPreview(addons::AddonScreenshot Screenshot, QPixmap Thumbnail, QString Name)
        : screenshot_(std::move(Screenshot)), thumbnail_(std::move(Thumbnail)), name_(std::move(Name)) {}

    const addons::AddonScreenshot& Screenshot() const { return screenshot_; }
    const QPixmap& Thumbnail() const { return thumbnail_; }
    const QString& Name() const { return name_; }

    friend bool operator==(const AddonScreenshotPreview& a, const AddonScreenshotPreview& b) {
        return a.screenshot_ == b.screenshot_ && a.thumbnail_.cacheKey() == b.thumbnail_.cacheKey() &&
               a.name_ == b.name_;
    }
    std::size_t GetHashCode() const;
    std::string ToString() const;

private:
    addons::AddonScreenshot screenshot_;
    QPixmap thumbnail_;
    QString name_;
};

} // namespace twk::launcher

template <> struct std::hash<twk::launcher::AddonScreenshotPreview> {
    std::size_t operator()(const twk::launcher::AddonScreenshotPreview& r) const noexcept {
        return r.GetHashCode();
    }
};
