#pragma once

#include <filesystem>
#include <vector>

namespace twk {

// Replacement of files that may be in use. A replaced file is first moved aside as "*.twk-old" and
// its successor written as "*.twk-new"; an interrupted replacement leaves those behind.
class FileReplacement {
public:
    // Deletes the "*.twk-old" files, then the "*.twk-new" files, found directly in each folder
    // (missing folders are passed over). A file that cannot be deleted yet stays for the next start.
    static void DeleteMovedAside(const std::vector<std::filesystem::path>& folders);
};

} // namespace twk
