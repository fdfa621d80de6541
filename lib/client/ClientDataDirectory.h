#pragma once

#include <filesystem>

namespace twk {

// The game client's per-user data folder "Tarnwick". Nothing is created.
class ClientDataDirectory {
public:
    // From the platform's local application-data folder and HOME.
    static std::filesystem::path GetPath();
    // The same rule with both folders given: a blank application-data folder falls back to
    // home/.local/share; with neither, "Tarnwick" in the working folder.
    static std::filesystem::path GetPath(const std::filesystem::path& localApplicationData,
                                         const std::filesystem::path& home);
};

} // namespace twk
