#pragma once

#include <chrono>
#include <filesystem>
#include <vector>

#include "files/FileRetry.h"

namespace twk {

// Replacement of files that may be in use. A replaced file is first moved aside as "*.twk-old" and
// its successor written as "*.twk-new"; an interrupted replacement leaves those behind.
class FileReplacement {
public:
    // Deletes the "*.twk-old" files, then the "*.twk-new" files, found directly in each folder
    // (missing folders are passed over). A file that cannot be deleted yet stays for the next start.
    static void DeleteMovedAside(const std::vector<std::filesystem::path>& folders);

    // Copies the source beside the destination as "<destination>.<32 hex digits>.twk-new" (with
    // the source's permission bits) and renames that over the destination, so the destination is
    // always either the old file or the whole new one. The copy is gone when this returns or
    // fails. A missing source raises FileNotFoundException, a missing destination folder
    // DirectoryNotFoundException.
    static void CopyAndRenameOver(const std::filesystem::path& source,
                                  const std::filesystem::path& destination);

    // CopyAndRenameOver under FileRetry: a destination held by another program is tried again,
    // each time with a fresh copy.
    static void CopyOver(const std::filesystem::path& source, const std::filesystem::path& destination,
                         int attempts, std::chrono::milliseconds delay,
                         const FileRetry::RetryCallback& onRetry = {});
    static void CopyOver(const std::filesystem::path& source, const std::filesystem::path& destination,
                         const FileRetry::RetryCallback& onRetry = {});
};

} // namespace twk
