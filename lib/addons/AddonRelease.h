#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "addons/AddonPackage.h"
#include "addons/RecordMembers.h"
#include "support/DateTimeOffset.h"
#include "support/Guid.h"

namespace twk::addons {

// The installable release of a listing, as the catalogue describes it. Nothing here is trusted:
// the catalogue client and the installer check the members they use.
class AddonRelease {
public:
    AddonRelease(Guid Id, OptionalText Version, OptionalText Changelog, OptionalText Sha256,
                 std::int64_t Bytes, DateTimeOffset PublishedAt, OptionalList<AddonPackage> Packages,
                 OptionalText DownloadPath)
        : id_(Id), version_(std::move(Version)), changelog_(std::move(Changelog)), sha256_(std::move(Sha256)),
          bytes_(Bytes), publishedAt_(PublishedAt), packages_(std::move(Packages)),
          downloadPath_(std::move(DownloadPath)) {}

    const Guid& Id() const { return id_; }
    const OptionalText& Version() const { return version_; }
    const OptionalText& Changelog() const { return changelog_; }
    // The release archive's SHA-256 digest in hexadecimal.
    const OptionalText& Sha256() const { return sha256_; }
    // The release archive's exact size.
    std::int64_t Bytes() const { return bytes_; }
    const DateTimeOffset& PublishedAt() const { return publishedAt_; }
    const OptionalList<AddonPackage>& Packages() const { return packages_; }
    const OptionalText& DownloadPath() const { return downloadPath_; }

    friend bool operator==(const AddonRelease&, const AddonRelease&) = default;
    std::size_t GetHashCode() const;
    std::string ToString() const;

private:
    Guid id_;
    OptionalText version_;
    OptionalText changelog_;
    OptionalText sha256_;
    std::int64_t bytes_;
    DateTimeOffset publishedAt_;
    OptionalList<AddonPackage> packages_;
    OptionalText downloadPath_;
};

} // namespace twk::addons

template <> struct std::hash<twk::addons::AddonRelease> {
    std::size_t operator()(const twk::addons::AddonRelease& r) const noexcept { return r.GetHashCode(); }
};
