#pragma once

#include <filesystem>
#include <string_view>

namespace twk {

// The user's own parts of a client folder, which client patches never write or delete: installed
// addons ("UI/Addons") and the addon manager's lock and staging folders (".addon-manager").
class ClientUserFiles {
public:
    static constexpr std::string_view AddonsFolder = "UI/Addons";
    static constexpr std::string_view AddonManagerFolder = ".addon-manager";

    // True when the path is one of the protected folders of the root or lies inside one.
    static bool IsAddonPath(const std::filesystem::path& root, const std::filesystem::path& path);

    // True when the relative path ("/" between folders) is the folder or lies below it; letter
    // case is ignored, so that a case-insensitive file system cannot be used to slip past.
    static bool Under(std::string_view relativePath, std::string_view folder);
};

} // namespace twk
