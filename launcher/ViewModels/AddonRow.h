#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "addons/AddonListing.h"
#include "addons/InstalledAddon.h"
#include "addons/RecordMembers.h"
#include "support/Guid.h"

namespace twk::launcher {

// One row of the addon manager's list: a catalogue listing, an installed addon (with its listing
// when the catalogue still has it), or a folder under "UI/Addons" that no receipt owns. An
// immutable value.
class AddonRow {
public:
    AddonRow(Guid Id, addons::OptionalText Name, addons::OptionalText State,
             std::optional<addons::AddonListing> Listing, std::optional<addons::InstalledAddon> Installed,
             addons::OptionalText LocalPath)
        : id_(Id), name_(std::move(Name)), state_(std::move(State)), listing_(std::move(Listing)),
          installed_(std::move(Installed)), localPath_(std::move(LocalPath)) {}

    // The listing id; all zero for a folder no receipt owns.
    const Guid& Id() const { return id_; }
    const addons::OptionalText& Name() const { return name_; }
    // The row's second line.
    const addons::OptionalText& State() const { return state_; }
    const std::optional<addons::AddonListing>& Listing() const { return listing_; }
    const std::optional<addons::InstalledAddon>& Installed() const { return installed_; }
    // The full path of a folder no receipt owns.
    const addons::OptionalText& LocalPath() const { return localPath_; }

    // The listing's description; for a hand-installed folder, or an installed addon the catalogue
    // no longer lists, a text saying what the launcher does with it.
    std::string Description() const;
    // The release notes of the listing's latest release, or empty.
    std::string Changelog() const;
    // The installed version, else the latest release's, else empty.
    std::string Version() const;

    friend bool operator==(const AddonRow&, const AddonRow&) = default;
    std::size_t GetHashCode() const;
    std::string ToString() const;

private:
    Guid id_;
    addons::OptionalText name_;
    addons::OptionalText state_;
    std::optional<addons::AddonListing> listing_;
    std::optional<addons::InstalledAddon> installed_;
    addons::OptionalText localPath_;
};

} // namespace twk::launcher

template <> struct std::hash<twk::launcher::AddonRow> {
    std::size_t operator()(const twk::launcher::AddonRow& r) const noexcept { return r.GetHashCode(); }
};
