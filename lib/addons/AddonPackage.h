#pragma once

#include <cstddef>
#include <string>

#include "addons/RecordMembers.h"

namespace twk::addons {

// One UI package of a release: the archive's top-level folder `Folder` is installed as the folder
// `Id` under "UI/Addons".
class AddonPackage {
public:
    AddonPackage(OptionalText Id, OptionalText Folder, OptionalText Name, OptionalText Version,
                 OptionalText ApiVersion, OptionalTextList Requirements)
        : id_(std::move(Id)), folder_(std::move(Folder)), name_(std::move(Name)),
          version_(std::move(Version)), apiVersion_(std::move(ApiVersion)),
          requirements_(std::move(Requirements)) {}

    const OptionalText& Id() const { return id_; }
    const OptionalText& Folder() const { return folder_; }
    const OptionalText& Name() const { return name_; }
    const OptionalText& Version() const { return version_; }
    const OptionalText& ApiVersion() const { return apiVersion_; }
    // Ids of the packages of the same release that this one needs.
    const OptionalTextList& Requirements() const { return requirements_; }

    friend bool operator==(const AddonPackage&, const AddonPackage&) = default;
    std::size_t GetHashCode() const;
    std::string ToString() const;

private:
    OptionalText id_;
    OptionalText folder_;
    OptionalText name_;
    OptionalText version_;
    OptionalText apiVersion_;
    OptionalTextList requirements_;
};

} // namespace twk::addons

template <> struct std::hash<twk::addons::AddonPackage> {
    std::size_t operator()(const twk::addons::AddonPackage& r) const noexcept { return r.GetHashCode(); }
};
