#include "platform/FileHandle.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/Exceptions.h"

namespace twk {

FileHandle FileHandle::Open(const std::filesystem::path& path, Mode mode) {
    int flags = O_CLOEXEC;
    switch (mode) {
    case Mode::ReadWriteCreate:
        flags |= O_RDWR | O_CREAT;
        break;
    case Mode::CreateTruncate:
        flags |= O_WRONLY | O_CREAT | O_TRUNC;
        break;
    case Mode::Append:
        flags |= O_WRONLY | O_APPEND;
        break;
    case Mode::CreateNew:
        flags |= O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
        break;
    }
    // A new file is content that other programs read (an installed addon's files): the usual
    // permissions less the umask. The other modes keep their private files to the user.
    const mode_t permissions = mode == Mode::CreateNew ? 0666 : 0600;
    int fd = -1;
    do {
        fd = ::open(path.c_str(), flags, permissions);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        ThrowIOError(errno, DescribeIOError(errno, path.string()));
    }
    return FileHandle(UniqueFd(fd), path);
}

void FileHandle::Fail(int errorCode) const {
    ThrowIOError(errorCode, DescribeIOError(errorCode, path_.string()));
}

void FileHandle::Write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_.Get(), bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            Fail(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void FileHandle::WriteAt(std::uint64_t offset, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::pwrite(fd_.Get(), bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            Fail(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
        offset += static_cast<std::uint64_t>(n);
    }
}

std::int64_t FileHandle::Length() const {
    struct stat info {};
    if (::fstat(fd_.Get(), &info) != 0) {
        Fail(errno);
    }
    return static_cast<std::int64_t>(info.st_size);
}

void FileHandle::Close() {
    if (!fd_.IsOpen()) {
        return;
    }
    const int fd = fd_.Release();
    // After a failed close the descriptor is gone all the same; EINTR must not be retried.
    if (::close(fd) != 0 && errno != EINTR) {
        Fail(errno);
    }
}

} // namespace twk
