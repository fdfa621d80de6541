#pragma once

#include <filesystem>
#include <vector>

namespace twk {

// Applies a patch step's deletion list (a ".df" file, one client-relative path per line): deletes
// the listed files that are safe to delete, a few at a time, then the folders they leave empty.
class DeletionHandler {
public:
    DeletionHandler(std::filesystem::path deletionList, const std::filesystem::path& clientFolder);

    // Reads the list and collects the files to delete and their folders. Entries outside the client
    // folder, in the user's addon folders, passing through a link, or naming no file are skipped.
    void ParseDeletions();
    // Deletes every collected file, at most three at a time; failures are logged, not raised.
    void DeleteFiles();
    // Deletes the collected folders that are empty, at most three at a time.
    void CleanupEmptyDirectories();
    // Collects the folders between an accepted file and the client folder, deepest first.
    void AddDirectoriesToCleanup(const std::filesystem::path& file);

    const std::vector<std::filesystem::path>& FilesToDelete() const { return filesToDelete_; }
    const std::vector<std::filesystem::path>& DirectoriesToCleanup() const { return directoriesToCleanup_; }

private:
    bool Accept(const std::string& line);

    std::filesystem::path deletionList_;
    std::filesystem::path clientFolder_;
    std::vector<std::filesystem::path> filesToDelete_;
    std::vector<std::filesystem::path> directoriesToCleanup_;
};

} // namespace twk
