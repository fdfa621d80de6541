#pragma once

#include <filesystem>

// The per-user folders of the platform.
namespace twk::UserFolders {

// The user's home folder: $HOME, else the password database; empty when neither knows it.
std::filesystem::path Home();

// The per-user cache folder: $XDG_CACHE_HOME (when absolute) or ~/.cache on Linux,
// ~/Library/Caches on macOS. Empty when the home folder is unknown.
std::filesystem::path Cache();

// Creates the folder and any missing parents; the folder itself is made private to the user
// (mode 0700). Raises an I/O failure when the folder is a symbolic link or belongs to another
// user: in a folder that others can write, a planted folder must never be taken over.
void CreatePrivateFolder(const std::filesystem::path& folder);

// Per-user application data that stays on this machine: $XDG_DATA_HOME (when absolute) or
// ~/.local/share on Linux, ~/Library/Application Support on macOS, %LOCALAPPDATA% on Windows.
// Empty when the platform knows none.
std::filesystem::path LocalApplicationData();

} // namespace twk::UserFolders
