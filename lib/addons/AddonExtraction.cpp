/*
 * Checks and unpacks a release ZIP held in memory. Each entry's name, type bits and declared size
 * are examined before anything is written, and then its bytes are copied under its package's id
 * folder. Once every entry is written, each package manifest is compared with the catalogue. The
 * folder map points into the packages vector, which is fully built before the map and never
 * changed after.
 */
#include "addons/AddonExtraction.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>
#include <zip.h>

#include "addons/AddonInstallation.h"
#include "platform/FileHandle.h"
#include "support/Exceptions.h"
#include "support/Text.h"
#include "support/Unicode.h"
#include "support/Xml.h"
#include "support/ZipArchive.h"

namespace twk::addons {

namespace fs = std::filesystem;

namespace {

// Unix file-type bits are read from the upper half of an entry's external attributes; the DOS
// reparse-point bit is read from the lower half.
constexpr std::uint32_t UnixTypeMask = 0xF000;
constexpr std::uint32_t UnixDirectory = 0x4000;
constexpr std::uint32_t UnixRegularFile = 0x8000;
constexpr std::uint32_t DosReparsePoint = 0x400;

bool IsForbidden(char32_t c) {
    // C0 controls, DEL and the C1 range are refused, along with the path separators and the
    // characters reserved in file names listed below.
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) {
        return true;
    }
    switch (c) {
    case U'/':
    case U'\\':
    case U'<':
    case U'>':
    case U':':
    case U'"':
    case U'|':
    case U'?':
    case U'*':
        return true;
    default:
        return false;
    }
}

std::string UpperAscii(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return upper;
}

[[noreturn]] void Unsafe(const std::string& entryName) {
    throw InvalidDataException("Unsafe or unexpected addon ZIP entry '" + Unicode::ForDisplay(entryName) +
                               "'.");
}

[[noreturn]] void ThrowEntryFailure(zip_error_t* error, const std::string& name) {
    const std::string reason = zip_error_strerror(error);
    const std::string shown = Unicode::ForDisplay(name);
    // System-level failures other than a checksum mismatch become IO errors that carry the system
    // code. Everything else, a bad checksum included, is treated as a corrupt archive.
    if (zip_error_system_type(error) == ZIP_ET_SYS && zip_error_code_zip(error) != ZIP_ER_CRC) {
        ThrowIOError(zip_error_code_system(error), "Cannot read addon ZIP entry '" + shown + "': " + reason);
    }
    throw InvalidDataException("Cannot read addon ZIP entry '" + shown + "': " + reason);
}

void CreateFolders(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        ThrowIOError(error.value(), DescribeIOError(error.value(), folder.string()));
    }
}

// A package is usable here only with an id and a folder that are single, valid name segments:
// the id becomes a folder name under the target root.
const AddonPackage& CheckedPackage(const std::optional<AddonPackage>& package) {
    if (!package || !AddonExtraction::ValidSegment(package->Id()) ||
        !AddonExtraction::ValidSegment(package->Folder())) {
        throw InvalidDataException("The catalog returned invalid package metadata.");
    }
    return *package;
}

struct Entry {
    std::string Name;
    std::uint64_t Size = 0;
    std::uint32_t Attributes = 0;
};

// The name is the entry's stored bytes, taken as UTF-8 like all text here: a name that is not
// UTF-8, or that holds a control character, then fails the segment rule instead of being read in
// some old code page where those bytes turn into harmless-looking symbols.
Entry ReadEntry(const ZipArchive& archive, zip_uint64_t index) {
    zip_t* zip = archive.Handle();
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(zip, index, ZIP_FL_ENC_RAW, &stat) != 0) {
        ThrowEntryFailure(zip_get_error(zip), "#" + std::to_string(index));
    }
    Entry entry;
    entry.Name = archive.EntryName(index);
    // When the archive gives no size, 0 is recorded, so CopyEntry then accepts only an empty file.
    entry.Size = (stat.valid & ZIP_STAT_SIZE) != 0 ? stat.size : 0;
    zip_uint8_t opsys = 0;
    if (zip_file_get_external_attributes(zip, index, 0, &opsys, &entry.Attributes) != 0) {
        ThrowEntryFailure(zip_get_error(zip), entry.Name);
    }
    return entry;
}

void CopyEntry(zip_t* zip, zip_uint64_t index, const Entry& entry, const fs::path& target,
               std::vector<char>& buffer) {
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> in(zip_fopen_index(zip, index, 0), zip_fclose);
    if (!in) {
        ThrowEntryFailure(zip_get_error(zip), entry.Name);
    }
    FileHandle out = FileHandle::Open(target, FileHandle::Mode::CreateNew);
    std::uint64_t count = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(in.get(), buffer.data(), buffer.size());
        if (n < 0) {
            zip_error_t* error = zip_file_get_error(in.get());
            // The reader itself notices data that ends before the declared size.
            if (zip_error_code_zip(error) == ZIP_ER_INCONS && count < entry.Size) {
                throw InvalidDataException("The ZIP contains an incomplete file.");
            }
            ThrowEntryFailure(error, entry.Name);
        }
        if (n == 0) {
            break;
        }
        count += static_cast<std::uint64_t>(n);
        // Checked before the bytes are written: no more than the declared size ever reaches the disk.
        if (count > entry.Size) {
            throw InvalidDataException("A ZIP entry exceeds its declared size.");
        }
        out.Write(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    }
    // A stream that ends cleanly but short of the declared size is caught here; a longer one was
    // already stopped in the loop.
    if (count != entry.Size) {
        throw InvalidDataException("The ZIP contains an incomplete file.");
    }
    out.Close();
}

bool AttributeMatches(const Xml::Element& root, std::string_view name, const OptionalText& expected) {
    const auto value = root.Attribute(name);
    // An attribute missing from the manifest, or a value the catalogue left out, counts as a
    // mismatch.
    return value && expected && *value == *expected;
}

} // namespace

bool AddonExtraction::ValidSegment(std::optional<std::string_view> segment) {
    if (!segment || segment->empty()) {
        return false;
    }
    const std::string_view s = *segment;
    if (s == "." || s == "..") {
        return false;
    }
    if (Text::Utf16Length(s) > MaxSegmentLength) {
        return false;
    }
    // Trailing dots and spaces are refused, which also rules out names made only of dots, such as
    // "...".
    if (s.back() == '.' || s.back() == ' ') {
        return false;
    }
    const auto points = Unicode::CodePoints(s);
    // Text that does not decode as UTF-8 gives no code points and is refused.
    if (!points) {
        return false;
    }
    for (const char32_t c : *points) {
        if (IsForbidden(c)) {
            return false;
        }
    }
    // Device names are reserved whatever their case and whatever follows the first dot. Only
    // ASCII letters can spell them, so ASCII upper-casing decides.
    const std::string stem = UpperAscii(s.substr(0, s.find('.')));
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") {
        return false;
    }
    // Only COM1 to COM9 and LPT1 to LPT9 are reserved, so "COM0", "COM10" and "LPT" are allowed.
    // "lpt3.log" is refused because its stem upper-cases to LPT3.
    if (stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '1' &&
        stem[3] <= '9') {
        return false;
    }
    return true;
}

void AddonExtraction::Extract(std::string_view archive, const fs::path& targetRoot,
                              const AddonRelease& release) {
    const ZipArchive zipArchive = ZipArchive::OpenMemory(archive);
    zip_t* zip = zipArchive.Handle();

    const zip_int64_t count = zip_get_num_entries(zip, 0);
    if (count > static_cast<zip_int64_t>(MaxEntries)) {
        throw InvalidDataException("The ZIP contains too many entries.");
    }
    // A negative count, which libzip returns on failure, is reported as an archive with no
    // entries.
    if (count <= 0) {
        throw InvalidDataException("The ZIP contains no entries.");
    }

    std::vector<AddonPackage> packages;
    if (release.Packages()) {
        for (const auto& package : *release.Packages()) {
            // Every package is checked before any entry is read, so bad metadata fails before
            // anything is written.
            packages.push_back(CheckedPackage(package));
        }
    }
    std::map<std::string, const AddonPackage*, std::less<>> folders;
    for (const auto& package : packages) {
        // When two packages name one folder, only the first stays in the map, since emplace keeps
        // an existing key.
        folders.emplace(*package.Folder(), &package);
    }
    // File names are compared ignoring case, in every script: on a case-insensitive file system
    // two such entries would be one file.
    std::set<std::string> seenFiles;
    std::uint64_t total = 0;
    std::vector<char> buffer(CopyBufferBytes);

    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const Entry entry = ReadEntry(zipArchive, index);
        const bool isDirectory = entry.Name.ends_with('/');

        std::string_view trimmed = entry.Name;
        // Leading and trailing slashes are dropped before splitting, so the directory entry "pkg/"
        // yields the one segment "pkg".
        while (!trimmed.empty() && trimmed.front() == '/') {
            trimmed.remove_prefix(1);
        }
        while (!trimmed.empty() && trimmed.back() == '/') {
            trimmed.remove_suffix(1);
        }
        const std::vector<std::string_view> segments = Text::Split(trimmed, '/');

        if (Text::Utf16Length(entry.Name) > MaxEntryNameLength) {
            Unsafe(entry.Name);
        }
        for (const auto segment : segments) {
            if (!ValidSegment(segment)) {
                Unsafe(entry.Name);
            }
        }
        // A file needs at least a package folder and a name, so "readme.txt" at the top level is
        // refused while the folder entry "pkg/" passes.
        if (!isDirectory && segments.size() < 2) {
            Unsafe(entry.Name);
        }
        const auto folder = folders.find(segments.front());
        if (folder == folders.end()) {
            Unsafe(entry.Name);
        }
        const std::uint32_t unixType = (entry.Attributes >> 16) & UnixTypeMask;
        // A type of 0, as from archivers that record no Unix mode, is accepted. Any other type
        // must match what the name says, so a symbolic link stored under a file name is refused.
        if (unixType != 0 && unixType != (isDirectory ? UnixDirectory : UnixRegularFile)) {
            Unsafe(entry.Name);
        }
        if ((entry.Attributes & DosReparsePoint) != 0) {
            Unsafe(entry.Name);
        }

        // The archive's first folder is replaced by the package id: with folder "Maps" for id
        // "maps.core", "Maps/data/a.txt" lands at targetRoot/maps.core/data/a.txt.
        fs::path target = targetRoot / *folder->second->Id();
        for (std::size_t s = 1; s < segments.size(); ++s) {
            target /= segments[s];
        }
        // Directories may repeat; only files are checked, by their whole stored name case-folded,
        // and this happens before RejectLinks inspects the target path.
        if (!isDirectory && !seenFiles.insert(Unicode::FoldCase(entry.Name)).second) {
            throw InvalidDataException("The ZIP contains duplicate file paths.");
        }
        AddonInstallation::RejectLinks(target);

        if (isDirectory) {
            CreateFolders(target);
            continue;
        }
        // Declared sizes are judged before writing: one file may hold at most 16 MiB and all files
        // together 128 MiB. Eight 16 MiB files pass, and a ninth fails.
        if (entry.Size > MaxFileBytes) {
            throw InvalidDataException("The ZIP exceeds its extracted size limits.");
        }
        total += entry.Size;
        if (total > MaxTotalBytes) {
            throw InvalidDataException("The ZIP exceeds its extracted size limits.");
        }
        CreateFolders(target.parent_path());
        CopyEntry(zip, index, entry, target, buffer);
    }

    for (const auto& package : packages) {
        // The manifest is read from the id folder, at most 262144 characters.
        const Xml::Element root =
            Xml::ReadRootElementFile(targetRoot / *package.Id() / "package.xml", MaxManifestCharacters);
        // The root must be named "Package" and must repeat the package id, the release version and
        // the package API version exactly, case included.
        if (root.Name != "Package" || !AttributeMatches(root, "id", package.Id()) ||
            !AttributeMatches(root, "version", release.Version()) ||
            !AttributeMatches(root, "apiVersion", package.ApiVersion())) {
            throw InvalidDataException("The ZIP package manifest differs from the catalog metadata.");
        }
    }
}

} // namespace twk::addons
