#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "addons/RecordMembers.h"
#include "support/Guid.h"

namespace twk::addons {

// One screenshot of a catalogue listing. The addresses are the catalogue's claims; the catalogue
// client builds its own and only compares them with these.
class AddonScreenshot {
public:
    AddonScreenshot(Guid Id, OptionalText Url, OptionalText ThumbnailUrl, std::int32_t Width,
                    std::int32_t Height)
        : id_(Id), url_(std::move(Url)), thumbnailUrl_(std::move(ThumbnailUrl)), width_(Width),
          height_(Height) {}

    const Guid& Id() const { return id_; }
    const OptionalText& Url() const { return url_; }
    const OptionalText& ThumbnailUrl() const { return thumbnailUrl_; }
    std::int32_t Width() const { return width_; }
    std::int32_t Height() const { return height_; }

    friend bool operator==(const AddonScreenshot&, const AddonScreenshot&) = default;
    std::size_t GetHashCode() const;
    std::string ToString() const;

private:
    Guid id_;
    OptionalText url_;
    OptionalText thumbnailUrl_;
    std::int32_t width_;
    std::int32_t height_;
};

} // namespace twk::addons

template <> struct std::hash<twk::addons::AddonScreenshot> {
    std::size_t operator()(const twk::addons::AddonScreenshot& r) const noexcept { return r.GetHashCode(); }
};
