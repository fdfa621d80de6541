#include "support/TextFile.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/CreationMask.h"
#include "platform/UniqueFd.h"
#include "support/Exceptions.h"
#include "support/Text.h"

namespace twk::TextFile {

namespace fs = std::filesystem;

namespace {

void WriteFully(int fd, std::string_view text, const fs::path& path) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            ThrowIOError(errno, DescribeIOError(errno, path.string()));
        }
        text.remove_prefix(static_cast<size_t>(n));
    }
}

// The file that a path finally names: a link is followed to its target, link by link (a relative
// one against its own folder), whether or not that target exists yet.
fs::path FinalTarget(const fs::path& path) {
    fs::path current = path;
    // The kernel's own limit on links followed in one path.
    for (int links = 0; links < 40; ++links) {
        std::string target(4096, '\0');
        const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
        if (n < 0) {
            if (errno == EINVAL || errno == ENOENT) {
                return current; // not a link, or nothing there yet
            }
            ThrowIOError(errno, DescribeIOError(errno, current.string()));
        }
        if (static_cast<std::size_t>(n) == target.size()) {
            ThrowIOError(ENAMETOOLONG, DescribeIOError(ENAMETOOLONG, current.string()));
        }
        target.resize(static_cast<std::size_t>(n));
        current = current.parent_path() / target;
    }
    ThrowIOError(ELOOP, DescribeIOError(ELOOP, path.string()));
}

} // namespace

std::string ReadAll(const fs::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0) {
        const int err = errno;
        ThrowIOError(err, err == ENOENT ? "Could not find file '" + path.string() + "'."
                                        : DescribeIOError(err, path.string()));
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            ThrowIOError(errno, DescribeIOError(errno, path.string()));
        }
        if (n == 0) {
            break;
        }
        text.append(buffer, static_cast<size_t>(n));
    }
    return Text::DecodeText(std::move(text));
}

void WriteAll(const fs::path& path, std::string_view text) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (fd.Get() < 0) {
        ThrowIOError(errno, DescribeIOError(errno, path.string()));
    }
    WriteFully(fd.Get(), text, path);
    if (::close(fd.Release()) != 0) {
        ThrowIOError(errno, DescribeIOError(errno, path.string()));
    }
}

void WriteAllAtomic(const fs::path& path, std::string_view text) {
    const fs::path target = FinalTarget(path);

    // The new file takes the old one's place, and so its rights too: a file that its user may not
    // write is refused here as a write in place would refuse it (the folder's rights alone would
    // let the rename through), and the new file gets the old one's permission bits.
    std::optional<mode_t> mode;
    if (UniqueFd existing(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        existing.Get() >= 0) {
        struct stat info {};
        if (::fstat(existing.Get(), &info) != 0) {
            ThrowIOError(errno, DescribeIOError(errno, target.string()));
        }
        mode = info.st_mode & 0777;
    } else if (errno != ENOENT) {
        ThrowIOError(errno, DescribeIOError(errno, target.string()));
    }

    // The rename is lasting only once the folder's own entry is on disk: without syncing the
    // folder, a power loss can bring the old text back after the save said it succeeded. Opened
    // first, so that a folder that cannot be synced fails the save before anything changes.
    const fs::path folderPath = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const UniqueFd folder(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.IsOpen()) {
        ThrowIOError(errno, DescribeIOError(errno, folderPath.string()));
    }

    // A name of its own for each save, made exclusively: two saves at once never share a file, and
    // nothing planted beside the target (a link above all) is ever opened. mkostemps makes it
    // private (0600) until it has the bits it keeps.
    std::string temp = target.string() + ".XXXXXX.tmp";
    UniqueFd out(::mkostemps(temp.data(), 4, O_CLOEXEC));
    if (!out.IsOpen()) {
        ThrowIOError(errno, DescribeIOError(errno, target.string()));
    }
    try {
        // A new file gets what open() would have given it.
        const mode_t bits = mode ? *mode : CreationMask::Apply(0644, CreationMask::Current());
        if (::fchmod(out.Get(), bits) != 0) {
            ThrowIOError(errno, DescribeIOError(errno, temp));
        }
        WriteFully(out.Get(), text, temp);
        if (::fsync(out.Get()) != 0) {
            ThrowIOError(errno, DescribeIOError(errno, temp));
        }
        if (::close(out.Release()) != 0) {
            ThrowIOError(errno, DescribeIOError(errno, temp));
        }
        if (::rename(temp.c_str(), target.c_str()) != 0) {
            ThrowIOError(errno, DescribeIOError(errno, target.string()));
        }
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
    // EINVAL: a file system that cannot sync folders at all, where there is nothing more to wait for.
    if (::fsync(folder.Get()) != 0 && errno != EINVAL) {
        ThrowIOError(errno, DescribeIOError(errno, folderPath.string()));
    }
}

} // namespace twk::TextFile
