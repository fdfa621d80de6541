/*
 * Derives a row's display texts from whichever of its listing, receipt and local path it holds,
 * and gives hashing and a text form over the same six members that the defaulted equality
 * compares.
 */
#include "ViewModels/AddonRow.h"

namespace twk::launcher {

std::string AddonRow::Description() const {
    // A listing wins even without a description, giving empty text rather than either fallback.
    if (listing_) {
        return listing_->Description().value_or(std::string());
    }
    if (localPath_) {
        return "Manually installed package: " + *localPath_ + ". The launcher will not modify it.";
    }
    return "This addon remains installed locally.";
}

std::string AddonRow::Changelog() const {
    if (listing_ && listing_->LatestRelease()) {
        return listing_->LatestRelease()->Changelog().value_or(std::string());
    }
    return {};
}

std::string AddonRow::Version() const {
    // The installed version comes first, so an installed row shows its installed version even when
    // a newer release is listed.
    if (installed_) {
        return installed_->Version().value_or(std::string());
    }
    if (listing_ && listing_->LatestRelease()) {
        return listing_->LatestRelease()->Version().value_or(std::string());
    }
    return {};
}

std::size_t AddonRow::GetHashCode() const {
    return addons::RecordMembers::Hash(id_, name_, state_, listing_, installed_, localPath_);
}

std::string AddonRow::ToString() const {
    return addons::RecordMembers::Describer("AddonRow")
        .Member("Id", id_)
        .Member("Name", name_)
        .Member("State", state_)
        .Member("Listing", listing_)
        .Member("Installed", installed_)
        .Member("LocalPath", localPath_)
        .Finish();
}

} // namespace twk::launcher
