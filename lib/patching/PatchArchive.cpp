#include "patching/PatchArchive.h"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zip.h>

#include "files/FileRetry.h"
#include "patching/ClientUserFiles.h"
#include "platform/CreationMask.h"
#include "platform/UniqueFd.h"
#include "support/Exceptions.h"
#include "support/Unicode.h"
#include "support/ZipArchive.h"

namespace twk {

namespace fs = std::filesystem;

namespace {

constexpr const char* TempSuffix = ".patchtmp";
// Large reads and writes: the archive is read once from front to back and the files are written
// whole, so big blocks keep the number of system calls and libzip calls low.
constexpr std::size_t BufferSize = 1 << 20;

[[noreturn]] void ThrowErrno(const fs::path& path) {
    const int err = errno;
    ThrowIOError(err, DescribeIOError(err, path.string()));
}

[[noreturn]] void ThrowEntryFailure(zip_error_t* error, const std::string& name) {
    const int code = zip_error_code_zip(error);
    const std::string reason = zip_error_strerror(error);
    const std::string shown = Unicode::ForDisplay(name);
    if (zip_error_system_type(error) == ZIP_ET_SYS && code != ZIP_ER_CRC) {
        ThrowIOError(zip_error_code_system(error), "Cannot read patch entry '" + shown + "': " + reason);
    }
    throw InvalidDataException("Cannot read patch entry '" + shown + "': " + reason);
}

// Opens (creating where missing) each folder of `relative` below `base`, refusing to pass through a
// symbolic link: an archive must not be able to redirect later entries outside the destination
// through a link that is already there.
class FolderWalker {
public:
    FolderWalker(const fs::path& destination, std::string entryName)
        : destination_(destination), entryName_(std::move(entryName)) {}

    UniqueFd Open(const UniqueFd& root, const fs::path& relative) {
        UniqueFd current(::dup(root.Get()));
        fs::path walked = destination_;
        for (const auto& part : relative) {
            if (part.empty() || part == ".") {
                continue;
            }
            walked /= part;
            UniqueFd next(
                ::openat(current.Get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (next.Get() < 0 && errno == ENOENT) {
                if (::mkdirat(current.Get(), part.c_str(), 0777) != 0 && errno != EEXIST) {
                    ThrowErrno(walked);
                }
                next.Reset(
                    ::openat(current.Get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            }
            if (next.Get() < 0) {
                const int err = errno;
                struct stat info {};
                if (::fstatat(current.Get(), part.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                    S_ISLNK(info.st_mode)) {
                    throw IOException("Patch entry '" + Unicode::ForDisplay(entryName_) +
                                          "' passes through the symbolic link " + walked.string(),
                                      ELOOP);
                }
                ThrowIOError(err, DescribeIOError(err, walked.string()));
            }
            current = std::move(next);
        }
        return current;
    }

private:
    const fs::path& destination_;
    std::string entryName_;
};

struct EntryInfo {
    std::string Name;
    zip_uint64_t Size = 0;
    std::optional<time_t> ModifiedTime;
    std::optional<mode_t> UnixMode; // the full mode, file type included
};

// The name is the entry's stored bytes taken as UTF-8, the encoding of every path here; a name that
// is not UTF-8 (or holds a NUL, which no file name can) fails the patch rather than being read in
// a guessed code page and written under a name nobody put in the archive.
EntryInfo ReadEntryInfo(const ZipArchive& archive, zip_uint64_t index) {
    zip_t* zip = archive.Handle();
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(zip, index, ZIP_FL_ENC_RAW, &stat) != 0) {
        ThrowEntryFailure(zip_get_error(zip), "#" + std::to_string(index));
    }
    EntryInfo info;
    info.Name = archive.EntryName(index);
    if (!Unicode::IsValidUtf8(info.Name)) {
        throw InvalidDataException("Patch entry '" + Unicode::ForDisplay(info.Name) +
                                   "' is not named in UTF-8");
    }
    if (info.Name.find('\0') != std::string::npos) {
        throw InvalidDataException("Patch entry '" + Unicode::ForDisplay(info.Name) +
                                   "' has a NUL character in its name");
    }
    info.Size = (stat.valid & ZIP_STAT_SIZE) != 0 ? stat.size : 0;
    if ((stat.valid & ZIP_STAT_MTIME) != 0) {
        info.ModifiedTime = stat.mtime;
    }
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(zip, index, 0, &opsys, &attributes) == 0 &&
        opsys == ZIP_OPSYS_UNIX && (attributes >> 16) != 0) {
        info.UnixMode = static_cast<mode_t>(attributes >> 16);
    }
    return info;
}

void WriteAll(int fd, const char* data, std::size_t size, const fs::path& path) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            ThrowErrno(path);
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// Writes the entry's data into a new file `tempName` in the open folder, with the entry's
// permission bits less the creation mask `mask`, and its modification time. With clearFirst the
// name is cleared first so that neither a stale file nor a planted link of that name is written
// through; without, an existing entry of that name fails the write.
void WriteEntry(zip_t* zip, zip_uint64_t index, const EntryInfo& entry, int folder,
                const std::string& tempName, const fs::path& tempPath, std::vector<char>& buffer,
                bool clearFirst, mode_t mask) {
    if (clearFirst && ::unlinkat(folder, tempName.c_str(), 0) != 0 && errno != ENOENT) {
        ThrowErrno(tempPath);
    }
    // A link's own bits say nothing of who may write the file that stands for it (they are 0777
    // for every link), so they go through the creation mask like those of any new file.
    const bool isLink = entry.UnixMode && S_ISLNK(*entry.UnixMode);
    const mode_t createMode = isLink ? (*entry.UnixMode & 0777) : 0666;
    UniqueFd out(
        ::openat(folder, tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, createMode));
    if (out.Get() < 0) {
        ThrowErrno(tempPath);
    }
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> in(zip_fopen_index(zip, index, 0), zip_fclose);
    if (!in) {
        ThrowEntryFailure(zip_get_error(zip), entry.Name);
    }
    zip_uint64_t total = 0;
    for (;;) {
        // libzip checks the entry's CRC when the last byte has been read, so read to the end.
        const zip_int64_t n = zip_fread(in.get(), buffer.data(), buffer.size());
        if (n < 0) {
            ThrowEntryFailure(zip_file_get_error(in.get()), entry.Name);
        }
        if (n == 0) {
            break;
        }
        WriteAll(out.Get(), buffer.data(), static_cast<std::size_t>(n), tempPath);
        total += static_cast<zip_uint64_t>(n);
    }
    if (total != entry.Size) {
        throw InvalidDataException("Cannot read patch entry '" + Unicode::ForDisplay(entry.Name) +
                                   "': its data is shorter than its size");
    }
    if (!isLink && entry.UnixMode && (*entry.UnixMode & 0777) != 0) {
        // fchmod, unlike open(), ignores the mask: without it an archive's 0666 would make files
        // that others may write. Only the permission bits: a patch has no business making a
        // set-user-id file.
        if (::fchmod(out.Get(), CreationMask::Apply(*entry.UnixMode, mask)) != 0) {
            ThrowErrno(tempPath);
        }
    }
    if (entry.ModifiedTime) {
        const timespec times[2] = {{0, UTIME_OMIT}, {*entry.ModifiedTime, 0}};
        if (::futimens(out.Get(), times) != 0) {
            ThrowErrno(tempPath);
        }
    }
    if (::close(out.Release()) != 0) {
        ThrowErrno(tempPath);
    }
}

enum class Mode { Replace, CreateOnly };

void Extract(const ZipArchive& archive, const fs::path& destination, Mode mode) {
    fs::path destinationPath = fs::absolute(destination).lexically_normal();
    // "/client/" and "/client" name the same folder and must give the same messages and checks.
    if (!destinationPath.has_filename() && destinationPath.has_relative_path()) {
        destinationPath = destinationPath.parent_path();
    }
    std::string prefix = destinationPath.string();
    if (prefix.empty() || prefix.back() != '/') {
        prefix += '/';
    }
    fs::create_directories(destinationPath);
    UniqueFd root(::open(destinationPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root.Get() < 0) {
        ThrowErrno(destinationPath);
    }

    // Read once for the archive: every entry's bits go through the same mask.
    const mode_t mask = CreationMask::Current();
    zip_t* zip = archive.Handle();
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    std::vector<char> buffer(BufferSize);
    // Entries of one folder usually follow each other: keep that folder open.
    fs::path openFolderRelative;
    UniqueFd openFolder;

    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const EntryInfo entry = ReadEntryInfo(archive, index);
        fs::path target = (destinationPath / entry.Name).lexically_normal();
        // Only a folder entry keeps a closing separator: "." and "data/.." as file entries name
        // the destination itself, which lies outside the folder's contents.
        if (!entry.Name.ends_with('/') && !target.has_filename() && target.has_relative_path()) {
            target = target.parent_path();
        }
        if (!target.string().starts_with(prefix)) {
            throw IOException("Patch entry '" + Unicode::ForDisplay(entry.Name) + "' resolves outside " +
                              destinationPath.string());
        }
        if (mode == Mode::Replace && ClientUserFiles::IsAddonPath(destinationPath, target)) {
            continue;
        }
        FolderWalker walker(destinationPath, entry.Name);
        fs::path relative = target.lexically_relative(destinationPath);
        if (entry.Name.ends_with('/')) {
            walker.Open(root, relative);
            continue;
        }
        if (!target.has_filename() || relative.empty() || relative == ".") {
            throw IOException("Patch entry '" + Unicode::ForDisplay(entry.Name) +
                              "' names a folder but holds file data");
        }
        if (mode == Mode::CreateOnly && entry.UnixMode && S_ISLNK(*entry.UnixMode)) {
            // A launcher package has no use for links and is refused whole rather than unpacked
            // into something that differs from the package.
            throw InvalidDataException("Patch entry '" + Unicode::ForDisplay(entry.Name) +
                                       "' is a symbolic link");
        }
        // In a client patch a link entry is written like any file, its data (the link's text) as
        // content: a link from a patch could point anywhere, and later entries would follow it.
        const fs::path parentRelative = relative.parent_path();
        if (openFolder.Get() < 0 || parentRelative != openFolderRelative) {
            openFolder.Reset();
            openFolder = walker.Open(root, parentRelative);
            openFolderRelative = parentRelative;
        }
        const std::string name = relative.filename().string();
        const std::string tempName = name + TempSuffix;
        fs::path tempPath = target;
        tempPath += TempSuffix;
        const int folder = openFolder.Get();
        if (mode == Mode::CreateOnly) {
            // Straight to the final name, which must not exist yet: a second entry for the same
            // file fails instead of replacing the first.
            WriteEntry(zip, index, entry, folder, name, target, buffer, false, mask);
            continue;
        }
        try {
            WriteEntry(zip, index, entry, folder, tempName, tempPath, buffer, true, mask);
            // A rename replaces a link at the target rather than writing through it.
            FileRetry::Execute([&] {
                if (::renameat(folder, tempName.c_str(), folder, name.c_str()) != 0) {
                    ThrowErrno(target);
                }
            });
        } catch (...) {
            PatchArchive::TryDelete(tempPath);
            throw;
        }
    }
}

} // namespace

void PatchArchive::ExtractReplacing(const ZipArchive& archive, const fs::path& destination) {
    Extract(archive, destination, Mode::Replace);
}

void PatchArchive::ExtractToDirectory(const ZipArchive& archive, const fs::path& destination) {
    Extract(archive, destination, Mode::CreateOnly);
}

void PatchArchive::TryDelete(const fs::path& file) {
    std::error_code ignored;
    fs::remove(file, ignored);
}

} // namespace twk
