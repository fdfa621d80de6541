#pragma once

#include <filesystem>

namespace twk {

class ZipArchive;

// Unpacks a client patch archive over the client folder while the game client or another program
// may hold some of its files open.
class PatchArchive {
public:
    // Extracts every entry in archive order. Each file is written beside its target as
    // "<target>.patchtmp" and then moved over the target, so a reader never sees a half-written
    // file. Entries that resolve outside the destination stop the extraction; entries in the
    // user's addon folders are skipped. Blocks (the move waits out locks): run it on a background task.
    static void ExtractReplacing(const ZipArchive& archive, const std::filesystem::path& destination);

    // Extracts every entry into the folder (created where missing) without replacing anything: a
    // file that exists already, a second entry for the same file, an entry that resolves outside
    // the folder, a symbolic link entry or a path through a link fails the extraction. Permission
    // bits and modification times are kept, as with ExtractReplacing; nothing is skipped.
    static void ExtractToDirectory(const ZipArchive& archive, const std::filesystem::path& destination);

    // Deletes the file, ignoring I/O and access failures.
    static void TryDelete(const std::filesystem::path& file);
};

} // namespace twk
