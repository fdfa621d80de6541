#pragma once

#include <chrono>
#include <filesystem>
#include <string>

namespace twk {

// The per-user temporary root shared by the launcher and the updater: where downloads keep their
// part, validator and lock files, where finished downloads land and where the updater unpacks.
// Both programs compute the same root, so one can resume what the other began.
class LauncherTempDirectory {
public:
    // Established by the first read (CreateRoot), once per process even when several threads read
    // at the same moment; a failure to establish it is remembered and raised by every read.
    static const std::string& Root();

    // A fresh path in the root, "twk-" + 8 random characters + "." + 3 characters. Nothing is created.
    static std::filesystem::path NewFilePath();

    // Deletes the file; a missing file is fine, any other failure becomes a Warning line.
    static void TryDelete(const std::filesystem::path& file) noexcept;

    // The per-user cache folder followed by "TWK.Launcher".
    static std::filesystem::path GetDefaultPath();

    // Picks, creates and purges the root; Root runs it once. TWK_LAUNCHER_TEMP names the root
    // when set; otherwise the default path, falling back to the system temporary folder.
    static std::string CreateRoot();

    // Deletes the "twk-" entries of the root whose group (the name before its first ".") has not
    // been written for more than a day. Symbolic links are removed, never followed.
    static void PurgeStale(const std::filesystem::path& root, std::chrono::system_clock::time_point now);
};

} // namespace twk
