#pragma once

#include <filesystem>
#include <string_view>

#include "platform/FileHandle.h"

namespace twk {

// An exclusive lock file held for as long as the object lives. The lock is flock(2): it excludes
// other processes and other opens within this process alike (record locks would not), and it
// goes away with the process, so a crashed holder never leaves a stale lock behind. The file
// itself is never deleted here.
class FileLock {
public:
    // Opens the file (creating it when missing) and takes the lock without waiting. When someone
    // else holds it, raises IOException carrying EWOULDBLOCK (see IsHeldElsewhere).
    static FileLock Acquire(const std::filesystem::path& path);

    // Whether a failure of Acquire says that another holder has the lock.
    static bool IsHeldElsewhere(const std::exception& failure);

    FileLock(FileLock&&) noexcept = default;
    FileLock& operator=(FileLock&&) noexcept = default;

    const std::filesystem::path& Path() const { return file_.Path(); }
    // Writes at a fixed place of the lock file, unbuffered.
    void WriteAt(std::uint64_t offset, std::string_view bytes) { file_.WriteAt(offset, bytes); }
    // Gives the lock up now rather than at destruction.
    void Release() { file_.Close(); }

private:
    explicit FileLock(FileHandle file) : file_(std::move(file)) {}
    FileHandle file_;
};

} // namespace twk
