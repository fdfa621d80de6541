/*
 * Takes an exclusive flock on a file opened through FileHandle without waiting, retrying only on
 * EINTR, and tells which Acquire failures mean another holder has it.
 */
#include "platform/FileLock.h"

#include <cerrno>
#include <sys/file.h>

#include "support/Exceptions.h"

namespace twk {

FileLock FileLock::Acquire(const std::filesystem::path& path) {
    auto file = FileHandle::Open(path, FileHandle::Mode::ReadWriteCreate);
    int result = 0;
    do {
        // LOCK_NB makes a lock held elsewhere fail at once rather than block.
        result = ::flock(file.Native(), LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int error = errno;
        ThrowIOError(error, DescribeIOError(error, path.string()));
    }
    return FileLock(std::move(file));
}

bool FileLock::IsHeldElsewhere(const std::exception& failure) {
    // Any other failure, such as an Open error, gives false.
    const auto* io = dynamic_cast<const IOException*>(&failure);
    return io != nullptr && (io->ErrorCode() == EWOULDBLOCK || io->ErrorCode() == EAGAIN);
}

} // namespace twk
