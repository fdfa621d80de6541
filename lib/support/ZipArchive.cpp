#include "support/ZipArchive.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <zip.h>

#include "platform/UniqueFd.h"
#include "support/Exceptions.h"

namespace twk {

namespace {

std::uint64_t Little(std::string_view bytes, std::size_t at, int width) {
    std::uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    }
    return value;
}

// Reads byte ranges of the archive, from memory or from its file.
class ArchiveBytes {
public:
    ArchiveBytes(std::string_view memory, const std::filesystem::path& path) : memory_(memory), path_(path) {
        if (!path.empty()) {
            fd_.Reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
            struct stat info {};
            if (fd_.Get() < 0 || ::fstat(fd_.Get(), &info) != 0) {
                ThrowIOError(errno, DescribeIOError(errno, path.string()));
            }
            size_ = static_cast<std::uint64_t>(info.st_size);
        } else {
            size_ = memory.size();
        }
    }

    std::uint64_t Size() const { return size_; }

    // `length` bytes from `offset`, or nothing when the range lies beyond the end.
    std::optional<std::string> Read(std::uint64_t offset, std::uint64_t length) const {
        if (offset > size_ || length > size_ - offset) {
            return std::nullopt;
        }
        if (path_.empty()) {
            return std::string(
                memory_.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(length)));
        }
        std::string out(static_cast<std::size_t>(length), '\0');
        std::size_t done = 0;
        while (done < out.size()) {
            const ssize_t n =
                ::pread(fd_.Get(), out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                ThrowIOError(errno, DescribeIOError(errno, path_.string()));
            }
            if (n == 0) {
                return std::nullopt;
            }
            done += static_cast<std::size_t>(n);
        }
        return out;
    }

private:
    std::string_view memory_;
    const std::filesystem::path& path_;
    UniqueFd fd_;
    std::uint64_t size_ = 0;
};

constexpr std::uint64_t CentralRecord = 46;

// What an end record claims about the central directory: where it lies and how many records it
// holds. `Before` is where the claiming record itself begins; a directory lies before it.
struct DirectoryClaim {
    std::uint64_t Count = 0;
    std::uint64_t Size = 0;
    std::uint64_t Offset = 0;
    std::uint64_t Before = 0;
    bool Zip64 = false;
};

// The claims of the classic end record at `end` of the archive (the tail holds the archive's
// bytes from `tailStart`): the ZIP64 end record's first where a locator precedes the classic one,
// as libzip reads it whether or not the classic record carries 0xFFFF markers; then the classic
// record's own values, unless its size or offset is such a marker. (Its count is no sure marker:
// archivers that predate ZIP64 write the count's low 16 bits, 0xFFFF among them.)
std::vector<DirectoryClaim> ClaimsAt(const ArchiveBytes& archive, std::string_view tail,
                                     std::uint64_t tailStart, std::size_t end) {
    constexpr std::size_t Locator = 20;
    std::vector<DirectoryClaim> claims;
    if (end >= Locator && tail.compare(end - Locator, 4, "PK\x06\x07") == 0) {
        const std::uint64_t at = Little(tail, end - Locator + 8, 8);
        if (at < tailStart + end - Locator) {
            if (const auto record = archive.Read(at, 56);
                record && record->compare(0, 4, "PK\x06\x06") == 0) {
                claims.push_back(
                    {Little(*record, 32, 8), Little(*record, 40, 8), Little(*record, 48, 8), at, true});
            }
        }
    }
    const std::uint64_t count = Little(tail, end + 10, 2);
    const std::uint64_t size = Little(tail, end + 12, 4);
    const std::uint64_t offset = Little(tail, end + 16, 4);
    if (size != 0xFFFFFFFF && offset != 0xFFFFFFFF) {
        claims.push_back({count, size, offset, tailStart + end, false});
    }
    return claims;
}

// What libzip says of the first entry, against which a claimed directory's first record is
// checked before the directory is read.
struct FirstEntry {
    std::uint32_t Crc = 0;
    std::uint64_t Size = 0;
    std::uint64_t CompressedSize = 0;
};

// Whether the claim can be the directory libzip read, judged from the claim and its first record
// alone. A classic record counts in 16 bits, and archivers that predate ZIP64 let the count wrap.
bool Plausible(const ArchiveBytes& archive, const DirectoryClaim& claim, std::uint64_t expected,
               const std::optional<FirstEntry>& first) {
    if (claim.Zip64 ? claim.Count != expected : claim.Count != (expected & 0xFFFF)) {
        return false;
    }
    if (claim.Offset > claim.Before || claim.Size > claim.Before - claim.Offset ||
        claim.Size / CentralRecord < expected) {
        return false;
    }
    const auto record = archive.Read(claim.Offset, CentralRecord);
    if (!record || record->compare(0, 4, "PK\x01\x02") != 0) {
        return false;
    }
    if (!first) {
        return true;
    }
    // Sizes of 0xFFFFFFFF stand for the ZIP64 extra field's values.
    const std::uint64_t compressed = Little(*record, 20, 4);
    const std::uint64_t size = Little(*record, 24, 4);
    return Little(*record, 16, 4) == first->Crc &&
           (compressed == 0xFFFFFFFF || compressed == first->CompressedSize) &&
           (size == 0xFFFFFFFF || size == first->Size);
}

// The names of the claimed directory's first `expected` records, or nothing when they do not fit
// in it.
std::optional<std::vector<std::string>> NamesIn(std::string_view directory, std::uint64_t expected) {
    std::vector<std::string> names;
    std::size_t at = 0;
    for (std::uint64_t i = 0; i < expected; ++i) {
        if (at + CentralRecord > directory.size() || directory.compare(at, 4, "PK\x01\x02") != 0) {
            return std::nullopt;
        }
        const auto nameLength = static_cast<std::size_t>(Little(directory, at + 28, 2));
        const auto rest =
            static_cast<std::size_t>(Little(directory, at + 30, 2) + Little(directory, at + 32, 2));
        if (at + CentralRecord + nameLength + rest > directory.size()) {
            return std::nullopt;
        }
        names.emplace_back(directory.substr(at + CentralRecord, nameLength));
        at += CentralRecord + nameLength + rest;
    }
    return names;
}

// The names of the central directory's records, in their order. The end record is searched from
// the back, as libzip does; an archive comment may hold the record's signature many times over,
// so a candidate is first judged by its claims and its first record, and the first one whose
// records all fit wins. A candidate can still pass that judgement and fail later; directories are
// read whole only while their bytes add up to no more than the archive, so that whatever a comment
// holds, the search reads the archive a few times over at most, and gives up past that.
std::optional<std::vector<std::string>> CentralDirectoryNames(const ArchiveBytes& archive,
                                                              std::uint64_t expected,
                                                              const std::optional<FirstEntry>& first) {
    constexpr std::uint64_t EndRecord = 22;
    const std::uint64_t tailLength = std::min<std::uint64_t>(archive.Size(), EndRecord + 0xFFFF + 20);
    const std::uint64_t tailStart = archive.Size() - tailLength;
    const auto tail = archive.Read(tailStart, tailLength);
    if (!tail || tail->size() < EndRecord) {
        return std::nullopt;
    }
    std::uint64_t budget = archive.Size();
    for (std::size_t end = tail->size() - EndRecord + 1; end-- > 0;) {
        if (tail->compare(end, 4, "PK\x05\x06") != 0) {
            continue;
        }
        for (const DirectoryClaim& claim : ClaimsAt(archive, *tail, tailStart, end)) {
            if (claim.Size > budget || !Plausible(archive, claim, expected, first)) {
                continue;
            }
            budget -= claim.Size;
            if (const auto directory = archive.Read(claim.Offset, claim.Size)) {
                if (auto names = NamesIn(*directory, expected)) {
                    return names;
                }
            }
        }
    }
    return std::nullopt;
}

// libzip's own reading of a name agrees with the stored bytes except that it shows NUL as space.
bool SameName(std::string_view stored, const char* libzipName) {
    const std::string_view shown = libzipName != nullptr ? libzipName : "";
    if (shown.size() != stored.size()) {
        return false;
    }
    for (std::size_t i = 0; i < stored.size(); ++i) {
        if (stored[i] != shown[i] && !(stored[i] == '\0' && shown[i] == ' ')) {
            return false;
        }
    }
    return true;
}

} // namespace

ZipArchive ZipArchive::OpenRead(const std::filesystem::path& path) {
    int error = 0;
    zip_t* handle = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (handle == nullptr) {
        zip_error_t info;
        zip_error_init_with_code(&info, error);
        const std::string reason = zip_error_strerror(&info);
        const int systemError = zip_error_code_system(&info);
        zip_error_fini(&info);
        if (error == ZIP_ER_NOENT) {
            throw FileNotFoundException("Could not find file '" + path.string() + "'.", ENOENT);
        }
        if (error == ZIP_ER_OPEN || error == ZIP_ER_READ || error == ZIP_ER_SEEK) {
            ThrowIOError(systemError, DescribeIOError(systemError, path.string()));
        }
        throw InvalidDataException("Cannot read ZIP archive '" + path.string() + "': " + reason);
    }
    return ZipArchive(handle, path, {});
}

ZipArchive ZipArchive::OpenMemory(std::string_view bytes) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t* handle = source == nullptr ? nullptr : zip_open_from_source(source, ZIP_RDONLY, &error);
    if (handle == nullptr) {
        const std::string reason = zip_error_strerror(&error);
        zip_error_fini(&error);
        if (source != nullptr) {
            zip_source_free(source);
        }
        throw InvalidDataException("Cannot read ZIP archive: " + reason);
    }
    zip_error_fini(&error);
    return ZipArchive(handle, {}, bytes);
}

ZipArchive::ZipArchive(ZipArchive&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), path_(std::move(other.path_)), bytes_(other.bytes_),
      names_(std::move(other.names_)), namesRead_(other.namesRead_) {}

ZipArchive& ZipArchive::operator=(ZipArchive&& other) noexcept {
    if (this != &other) {
        if (handle_ != nullptr) {
            zip_discard(handle_);
        }
        handle_ = std::exchange(other.handle_, nullptr);
        path_ = std::move(other.path_);
        bytes_ = other.bytes_;
        names_ = std::move(other.names_);
        namesRead_ = other.namesRead_;
    }
    return *this;
}

ZipArchive::~ZipArchive() {
    if (handle_ != nullptr) {
        zip_discard(handle_);
    }
}

const std::string& ZipArchive::EntryName(std::uint64_t index) const {
    if (!namesRead_) {
        names_ = ReadEntryNames();
        namesRead_ = true;
    }
    if (index >= names_.size()) {
        throw ArgumentOutOfRangeException("index", "There is no ZIP entry #" + std::to_string(index) + ".");
    }
    return names_[index];
}

std::vector<std::string> ZipArchive::ReadEntryNames() const {
    const zip_int64_t count = zip_get_num_entries(handle_, 0);
    if (count <= 0) {
        return {};
    }
    const auto expected = static_cast<std::uint64_t>(count);
    std::optional<FirstEntry> first;
    zip_stat_t stat;
    zip_stat_init(&stat);
    constexpr zip_uint64_t Wanted = ZIP_STAT_CRC | ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE;
    if (zip_stat_index(handle_, 0, 0, &stat) == 0 && (stat.valid & Wanted) == Wanted) {
        first = FirstEntry{stat.crc, stat.size, stat.comp_size};
    }
    auto names = CentralDirectoryNames(ArchiveBytes(bytes_, path_), expected, first);
    if (!names) {
        // libzip read the archive, so its names stand: only a NUL byte, which it shows as a
        // space, is lost, and a space is a harmless byte in a file name.
        names.emplace(expected);
    }
    for (std::size_t i = 0; i < names->size(); ++i) {
        const char* libzipName = zip_get_name(handle_, i, ZIP_FL_ENC_RAW);
        // Where the two differ by more than the NUL bytes, the entry carries a UTF-8 name of its
        // own beside the stored one (an Info-ZIP Unicode path field, checked by libzip against
        // the stored name's CRC), and that is the name its author meant.
        if (libzipName != nullptr && !SameName((*names)[i], libzipName)) {
            (*names)[i] = libzipName;
        }
    }
    return std::move(*names);
}

} // namespace twk
