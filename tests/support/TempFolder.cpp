/*
 * Gives each test a scratch folder named by tag, process id and a per-process counter.
 * LockedFolder removes write permission from a folder and, when running as root on Linux, also
 * sets the immutable attribute. The destructors undo the lock and remove the scratch folder.
 */
#include "support/TempFolder.h"

#include <atomic>
#include <fcntl.h>
#include <fstream>
#ifdef __linux__
#include <linux/fs.h>
#endif
#include <sstream>
#include <sys/ioctl.h>
#include <unistd.h>

namespace twk::test {

namespace fs = std::filesystem;

TempFolder::TempFolder(std::string_view tag) {
    // The atomic counter keeps one process's folders apart, even when threads create them at once;
    // the pid keeps processes apart.
    static std::atomic<int> counter{0};
    path_ = fs::temp_directory_path() /
            ("twk-" + std::string(tag) + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    // A leftover folder of the same name is cleared first, so the folder always starts empty.
    fs::remove_all(path_);
    fs::create_directories(path_);
}

TempFolder::~TempFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

fs::path TempFolder::Write(const fs::path& relative, std::string_view content) const {
    const fs::path file = path_ / relative;
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    return file;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

namespace {

// Reads the inode flags, changes only the immutable bit and writes them back. Returns false when
// the folder cannot be opened or either ioctl fails.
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
    // Only an effective root user bypasses permission bits, so for anyone else the lost write
    // permission is enough.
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
    fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add, ec);
}

} // namespace twk::test
