/*
 * Locks a folder by removing write permission and, for root only, by also setting the immutable
 * flag, then restores both in the destructor.
 */
#include "support/LockedFolder.h"

#include <fcntl.h>
#ifdef __linux__
#include <linux/fs.h>
#endif
#include <sys/ioctl.h>
#include <unistd.h>

namespace twk::test {

namespace fs = std::filesystem;

namespace {

// Reads the folder's current flags and changes only the immutable bit. Returns false on other
// systems or when either ioctl fails, for example without the needed capability.
bool SetImmutable(const fs::path& folder, bool on) {
#ifndef __linux__
    (void)folder;
    (void)on;
    return false;
#else
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
#endif
}

} // namespace

LockedFolder::LockedFolder(fs::path folder) : folder_(std::move(folder)) {
    fs::permissions(folder_, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    // For a non-root user, removing the write bits is enough, so the folder counts as locked
    // without the flag.
    if (::geteuid() != 0) {
        locked_ = true;
        return;
    }
    immutable_ = SetImmutable(folder_, true);
    locked_ = immutable_;
}

LockedFolder::~LockedFolder() {
    if (immutable_) {
        SetImmutable(folder_, false);
    }
    std::error_code ec;
    // Restores full owner access whatever the earlier mode was, and ignores errors.
    fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add, ec);
}

} // namespace twk::test
