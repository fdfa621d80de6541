/*
 * Holds one catalogue listing as an immutable record. The constructor takes every member and the
 * getters return them by reference. Equality is the defaulted operator==, while hashing and text
 * come from the RecordMembers helpers in the .cpp. The std::hash specialization below forwards to
 * GetHashCode, so listings can be keys of unordered containers.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "addons/AddonRelease.h"
#include "addons/AddonScreenshot.h"
#include "addons/RecordMembers.h"
#include "support/Guid.h"

namespace twk::addons {

// One addon in the portal's catalogue.
class AddonListing {
public:
    // Both download counts default to 0 and the screenshots default to absent, which is how the
    // JSON reader treats those members when they are missing.
    AddonListing(Guid Id, OptionalText Name, OptionalText Description, OptionalText Author,
                 std::optional<AddonRelease> LatestRelease, std::int64_t Downloads = 0,
                 std::int64_t DownloadsLast7Days = 0,
                 OptionalList<AddonScreenshot> Screenshots = std::nullopt)
        : id_(Id), name_(std::move(Name)), description_(std::move(Description)), author_(std::move(Author)),
          latestRelease_(std::move(LatestRelease)), downloads_(Downloads),
          downloadsLast7Days_(DownloadsLast7Days), screenshots_(std::move(Screenshots)) {}

    const Guid& Id() const { return id_; }
    const OptionalText& Name() const { return name_; }
    const OptionalText& Description() const { return description_; }
    const OptionalText& Author() const { return author_; }
    // The release that installing and updating install; none before the first release.
    const std::optional<AddonRelease>& LatestRelease() const { return latestRelease_; }
    std::int64_t Downloads() const { return downloads_; }
    std::int64_t DownloadsLast7Days() const { return downloadsLast7Days_; }
    const OptionalList<AddonScreenshot>& Screenshots() const { return screenshots_; }

    // Compares all eight members in declaration order, including the nested release and the
    // screenshot list; an absent list and an empty list are not equal.
    friend bool operator==(const AddonListing&, const AddonListing&) = default;
    std::size_t GetHashCode() const;
    std::string ToString() const;

private:
    Guid id_;
    OptionalText name_;
    OptionalText description_;
    OptionalText author_;
    std::optional<AddonRelease> latestRelease_;
    std::int64_t downloads_;
    std::int64_t downloadsLast7Days_;
    OptionalList<AddonScreenshot> screenshots_;
};

} // namespace twk::addons

template <> struct std::hash<twk::addons::AddonListing> {
    std::size_t operator()(const twk::addons::AddonListing& r) const noexcept { return r.GetHashCode(); }
};
