/*
 * Replaces a file by writing a complete copy beside it and renaming that copy over it, and sweeps
 * up leftover aside files. CopyAndRenameOver opens the source, creates a uniquely named sibling,
 * streams the bytes through CopyContent, sets the mode, flushes and renames; any failure removes
 * the sibling. CopyOver wraps this in FileRetry, and DeleteMovedAside walks folders through
 * FilesEndingIn and RemoveFile.
 */
#include "files/FileReplacement.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "support/Exceptions.h"
#include "support/Log.h"

namespace twk {

namespace fs = std::filesystem;

namespace {

// Looks at direct entries only, with no recursion; the result is sorted by path so that deletions
// happen in a fixed order.
std::vector<fs::path> FilesEndingIn(const fs::path& folder, std::string_view suffix) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.size() >= suffix.size() && name.ends_with(suffix) && entry.is_regular_file()) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// An unlink that finds no file counts as done, so a file removed elsewhere between listing and
// deleting raises nothing.
void RemoveFile(const fs::path& file) {
    if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
        const int err = errno;
        ThrowIOError(err, DescribeIOError(err, file.string()));
    }
}

// errno is saved first, before building the message can overwrite it.
[[noreturn]] void ThrowErrno(const fs::path& path) {
    const int err = errno;
    ThrowIOError(err, DescribeIOError(err, path.string()));
}

// Owns a descriptor and closes it on destruction unless Release handed it off; a negative value
// means there is nothing to close.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return fd_; }
    int Release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// A new random identifier as 32 lower-case hexadecimal digits.
std::string NewIdentifier() {
    // Seeded once per thread. Each of the two 64-bit draws gives 16 digits, lowest nibble first,
    // so bits ending in 0xa3 start the text with "3a".
    thread_local std::mt19937_64 random{std::random_device{}()};
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (int half = 0; half < 2; ++half) {
        std::uint64_t bits = random();
        for (int i = 0; i < 16; ++i) {
            text += digits[bits & 0xf];
            bits >>= 4;
        }
    }
    return text;
}

void CopyContent(int from, int to, const fs::path& source, const fs::path& copy) {
    std::vector<char> buffer(1 << 20);
    for (;;) {
        // A read interrupted by a signal is repeated; zero bytes means end of file.
        const ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            ThrowErrno(source);
        }
        if (n == 0) {
            return;
        }
        const char* data = buffer.data();
        std::size_t left = static_cast<std::size_t>(n);
        // write may take fewer bytes than asked, so the rest of the chunk is written from where it
        // stopped.
        while (left > 0) {
            const ssize_t written = ::write(to, data, left);
            if (written < 0) {
                if (errno == EINTR) {
                    continue;
                }
                ThrowErrno(copy);
            }
            data += written;
            left -= static_cast<std::size_t>(written);
        }
    }
}

} // namespace

void FileReplacement::CopyAndRenameOver(const fs::path& source, const fs::path& destination) {
    fs::path copy = destination;
    // The random part keeps concurrent replacements from colliding on one name, which O_EXCL would
    // reject.
    copy += "." + NewIdentifier() + ".twk-new";
    try {
        Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
        if (in.Get() < 0) {
            ThrowErrno(source);
        }
        struct stat info {};
        if (::fstat(in.Get(), &info) != 0) {
            ThrowErrno(source);
        }
        // O_EXCL|O_NOFOLLOW: never write through a file or link that is already there.
        Fd out(::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (out.Get() < 0) {
            // ENOENT on creation means the destination's folder is missing; FileRetry treats that
            // kind as final, so CopyOver does not wait on it.
            if (errno == ENOENT) {
                throw DirectoryNotFoundException(DescribeIOError(ENOENT, copy.string()), ENOENT);
            }
            ThrowErrno(copy);
        }
        CopyContent(in.Get(), out.Get(), source, copy);
        // The executable bits above all: a replaced launcher must still start.
        if (::fchmod(out.Get(), info.st_mode & 0777) != 0) {
            ThrowErrno(copy);
        }
        // On disk before it takes the destination's name, so that a crash cannot leave an empty file
        // where the old one was.
        if (::fsync(out.Get()) != 0) {
            ThrowErrno(copy);
        }
        // Released first so the destructor does not close it again; close can still report a write
        // error, which must stop the rename.
        if (::close(out.Release()) != 0) {
            ThrowErrno(copy);
        }
        if (::rename(copy.c_str(), destination.c_str()) != 0) {
            ThrowErrno(destination);
        }
    } catch (...) {
        // A failure to remove the copy is ignored so that the original exception is the one that
        // propagates.
        std::error_code ignored;
        fs::remove(copy, ignored);
        throw;
    }
}

void FileReplacement::CopyOver(const fs::path& source, const fs::path& destination, int attempts,
                               std::chrono::milliseconds delay, const FileRetry::RetryCallback& onRetry) {
    // Only lock-like failures are retried; a missing folder or a full disk ends at the first try.
    FileRetry::Execute([&] { CopyAndRenameOver(source, destination); }, attempts, delay, onRetry);
}

void FileReplacement::CopyOver(const fs::path& source, const fs::path& destination,
                               const FileRetry::RetryCallback& onRetry) {
    CopyOver(source, destination, FileRetry::DefaultAttempts, FileRetry::DefaultDelay, onRetry);
}

void FileReplacement::DeleteMovedAside(const std::vector<fs::path>& folders) {
    for (const auto& folder : folders) {
        std::error_code ec;
        // A path that is missing, is not a folder, or cannot be checked is skipped without
        // raising.
        if (!fs::is_directory(folder, ec)) {
            continue;
        }
        for (const char* suffix : {".twk-old", ".twk-new"}) {
            for (const auto& file : FilesEndingIn(folder, suffix)) {
                const std::string full = fs::absolute(file).string();
                try {
                    RemoveFile(file);
                    Log::Information("Deleted {File}, left behind by a launcher update", full);
                } catch (const IOException& ex) {
                    Log::Write(Log::Level::Debug, &ex, "Could not delete {File} yet", full);
                } catch (const UnauthorizedAccessException& ex) {
                    Log::Write(Log::Level::Debug, &ex, "Could not delete {File} yet", full);
                }
            }
        }
    }
}

} // namespace twk
