#include "support/BusyPath.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

#if defined(__linux__)
#include <sched.h>
#include <sys/mount.h>
#endif

namespace twk::test {

namespace fs = std::filesystem;

BusyPath::BusyPath(fs::path path) : path_(std::move(path)) {
#if defined(__linux__)
    // A fresh name: programs in PID namespaces of their own share process and thread ids.
    std::string cover = (fs::temp_directory_path() / "twk-busy-XXXXXX").string();
    const int fd = ::mkstemp(cover.data());
    if (fd < 0) {
        return;
    }
    [[maybe_unused]] const auto written = ::write(fd, "cover", 5);
    ::close(fd);
    cover_ = cover;
    // Private propagation first, so that the mount never shows outside this thread.
    mounted_ = ::unshare(CLONE_NEWNS) == 0 &&
               ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
               ::mount(cover_.c_str(), path_.c_str(), nullptr, MS_BIND, nullptr) == 0;
#endif
}

BusyPath::~BusyPath() {
    Release();
    std::error_code ignored;
    fs::remove(cover_, ignored);
}

void BusyPath::Release() {
#if defined(__linux__)
    if (mounted_) {
        ::umount2(path_.c_str(), MNT_DETACH);
        mounted_ = false;
    }
#endif
}

} // namespace twk::test
