#include "support/TextFile.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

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

void WriteTo(const fs::path& path, std::string_view text, bool sync, std::optional<mode_t> mode = {}) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (fd.Get() < 0) {
        ThrowIOError(errno, DescribeIOError(errno, path.string()));
    }
    if (mode && ::fchmod(fd.Get(), *mode) != 0) {
        ThrowIOError(errno, DescribeIOError(errno, path.string()));
    }
    WriteFully(fd.Get(), text, path);
    if (sync && ::fsync(fd.Get()) != 0) {
        ThrowIOError(errno, DescribeIOError(errno, path.string()));
    }
    if (::close(fd.Release()) != 0) {
        ThrowIOError(errno, DescribeIOError(errno, path.string()));
    }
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
    WriteTo(path, text, false);
}

void WriteAllAtomic(const fs::path& path, std::string_view text) {
    // The new file takes the old one's place, and so its rights too: a file that its user may not
    // write is refused here as a write in place would refuse it (the folder's rights alone would
    // let the rename through), and the new file gets the old one's permission bits.
    std::optional<mode_t> mode;
    if (UniqueFd existing(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        existing.Get() >= 0) {
        struct stat info {};
        if (::fstat(existing.Get(), &info) != 0) {
            ThrowIOError(errno, DescribeIOError(errno, path.string()));
        }
        mode = info.st_mode & 0777;
    } else if (errno != ENOENT) {
        ThrowIOError(errno, DescribeIOError(errno, path.string()));
    }

    fs::path temp = path;
    temp += ".tmp";
    try {
        WriteTo(temp, text, true, mode);
    } catch (...) {
        std::error_code ec;
        fs::remove(temp, ec);
        throw;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        std::error_code ec;
        fs::remove(temp, ec);
        ThrowIOError(err, DescribeIOError(err, path.string()));
    }
}

} // namespace twk::TextFile
