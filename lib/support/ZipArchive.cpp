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

// The names of the central directory that the end record at `end` of the archive's tail
// describes, or nothing when no directory of `expected` records is found there.
std::optional<std::vector<std::string>> NamesFromEndRecord(const ArchiveBytes& archive,
                                                           const std::string& tail, std::size_t end,
                                                           std::uint64_t expected) {
    constexpr std::size_t Locator = 20;
    std::uint64_t count = Little(tail, end + 10, 2);
    std::uint64_t size = Little(tail, end + 12, 4);
    std::uint64_t offset = Little(tail, end + 16, 4);
    if (count == 0xFFFF || size == 0xFFFFFFFF || offset == 0xFFFFFFFF) {
        if (end < Locator || tail.compare(end - Locator, 4, "PK\x06\x07") != 0) {
            return std::nullopt;
        }
        const auto record = archive.Read(Little(tail, end - Locator + 8, 8), 56);
        if (!record || record->compare(0, 4, "PK\x06\x06") != 0) {
            return std::nullopt;
        }
        count = Little(*record, 32, 8);
        size = Little(*record, 40, 8);
        offset = Little(*record, 48, 8);
    }
    if (count != expected) {
        return std::nullopt;
    }
    const auto directory = archive.Read(offset, size);
    if (!directory) {
        return std::nullopt;
    }
    std::vector<std::string> names;
    std::size_t at = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (at + 46 > directory->size() || directory->compare(at, 4, "PK\x01\x02") != 0) {
            return std::nullopt;
        }
        const auto nameLength = static_cast<std::size_t>(Little(*directory, at + 28, 2));
        const auto rest =
            static_cast<std::size_t>(Little(*directory, at + 30, 2) + Little(*directory, at + 32, 2));
        if (at + 46 + nameLength + rest > directory->size()) {
            return std::nullopt;
        }
        names.push_back(directory->substr(at + 46, nameLength));
        at += 46 + nameLength + rest;
    }
    return names;
}

// The names of the central directory's records, in their order. The end record is searched from
// the back, as libzip does; an archive comment may hold the record's signature, so a candidate
// counts only when it leads to a directory of as many records as libzip found.
std::optional<std::vector<std::string>> CentralDirectoryNames(const ArchiveBytes& archive,
                                                              std::uint64_t expected) {
    constexpr std::uint64_t EndRecord = 22;
    const std::uint64_t tailLength = std::min<std::uint64_t>(archive.Size(), EndRecord + 0xFFFF + 20);
    const auto tail = archive.Read(archive.Size() - tailLength, tailLength);
    if (!tail || tail->size() < EndRecord) {
        return std::nullopt;
    }
    for (std::size_t end = tail->size() - EndRecord + 1; end-- > 0;) {
        if (tail->compare(end, 4, "PK\x05\x06") == 0) {
            if (auto names = NamesFromEndRecord(archive, *tail, end, expected)) {
                return names;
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
    auto names = count < 0
                     ? std::nullopt
                     : CentralDirectoryNames(ArchiveBytes(bytes_, path_), static_cast<std::uint64_t>(count));
    if (!names) {
        const std::string where = path_.empty() ? std::string() : " '" + path_.string() + "'";
        throw InvalidDataException("Cannot read ZIP archive" + where +
                                   ": its central directory cannot be found");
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
