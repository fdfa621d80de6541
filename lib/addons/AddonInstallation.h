#pragma once

#include <filesystem>

namespace twk::addons {

// The addon installer of one game-client folder.
class AddonInstallation {
public:
    // Refuses a path that is, or lies below, a symbolic link: raises IOException
    // "Addon paths cannot traverse symbolic links: " + the path as given. The path is made absolute
    // and each element from the path itself up to the root is looked at; missing elements pass.
    static void RejectLinks(const std::filesystem::path& path);
    // RejectLinks on the folder and on everything inside it, at any depth.
    static void RejectTreeLinks(const std::filesystem::path& folder);
};

} // namespace twk::addons
