#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "addons/AddonRelease.h"

namespace twk::addons {

// Unpacks an addon release archive into a staging folder. Nothing in the archive is trusted: every
// entry must lie in a folder the release names, sizes are bounded before and during writing,
// nothing is overwritten, and each package's manifest must repeat the catalogue's metadata.
class AddonExtraction {
public:
    static constexpr std::size_t MaxEntries = 4096;
    static constexpr std::size_t MaxEntryNameLength = 240;
    static constexpr std::size_t MaxSegmentLength = 128;
    static constexpr std::uint64_t MaxFileBytes = 16 * 1024 * 1024;
    static constexpr std::uint64_t MaxTotalBytes = 128 * 1024 * 1024;
    static constexpr std::size_t CopyBufferBytes = 65536;
    static constexpr std::size_t MaxManifestCharacters = 262144;

    // True when the text may be one folder or file name of an addon path on every platform the
    // client runs on: not empty, not "." or "..", at most 128 characters, not ending in "." or a
    // space, no control characters and none of / \ < > : " | ? *, and no reserved device name
    // (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9) before its first ".".
    static bool ValidSegment(std::optional<std::string_view> segment);

    // Writes the release's files under targetRoot/<package Id>/..., the archive's top-level folder
    // of each package replaced by the package's id, then checks every package's "package.xml".
    // Refusals raise InvalidDataException with fixed messages; links on the way raise
    // AddonInstallation::RejectLinks's IOException; file-system, ZIP and XML failures propagate.
    // Whatever was written before a failure stays: the caller discards the staging folder.
    // The archive bytes stay the caller's.
    static void Extract(std::string_view archive, const std::filesystem::path& targetRoot,
                        const AddonRelease& release);
};

} // namespace twk::addons
