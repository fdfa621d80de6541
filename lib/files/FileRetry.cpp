#include "files/FileRetry.h"

#include <cerrno>
#include <system_error>
#include <thread>
#include <typeinfo>

#include "support/Exceptions.h"

namespace twk {

namespace {

// The operating-system errors that mean another holder has the file for now. On Windows that is a
// sharing or lock violation; on POSIX systems a busy file, a running executable, or a lock that
// would block.
bool IsLockCode(int code) {
#ifdef _WIN32
    return code == 32 || code == 33;
#else
    return code == EBUSY || code == ETXTBSY || code == EAGAIN || code == EWOULDBLOCK || code == EDEADLK;
#endif
}

} // namespace

void FileRetry::Execute(const std::function<void()>& action, int attempts, std::chrono::milliseconds delay,
                        const RetryCallback& onRetry) {
    if (!action) {
        throw ArgumentNullException("action");
    }
    if (attempts < 1) {
        throw ArgumentOutOfRangeException(
            "attempts", "Specified argument was out of the range of valid values.", std::to_string(attempts));
    }
    for (int attempt = 1;; ++attempt) {
        try {
            action();
            return;
        } catch (const std::exception& failure) {
            if (attempt >= attempts || !IsTransientLock(failure)) {
                throw;
            }
            if (onRetry) {
                onRetry(attempt, failure);
            }
        }
        if (delay > std::chrono::milliseconds::zero()) {
            std::this_thread::sleep_for(delay);
        }
    }
}

void FileRetry::Execute(const std::function<void()>& action, const RetryCallback& onRetry) {
    Execute(action, DefaultAttempts, DefaultDelay, onRetry);
}

bool FileRetry::IsTransientLock(const std::exception& failure) {
    // Only these kinds themselves: a kind derived from them would say more than "not found".
    const std::type_info& kind = typeid(failure);
    if (kind == typeid(FileNotFoundException) || kind == typeid(DirectoryNotFoundException) ||
        kind == typeid(PathTooLongException)) {
        return false;
    }
    if (const auto* io = dynamic_cast<const IOException*>(&failure)) {
        // An I/O failure raised by our own code has no OS cause and counts as a lock. One caused by
        // the OS is judged by its code, so that a full disk or a read-only file system fails at
        // once instead of after half a minute of pauses.
        return io->ErrorCode() == 0 || IsLockCode(io->ErrorCode());
    }
    if (const auto* os = dynamic_cast<const std::system_error*>(&failure)) {
        return IsLockCode(os->code().value());
    }
    return false;
}

} // namespace twk
