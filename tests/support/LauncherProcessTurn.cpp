/*
 * The constructor blocks in flock until no other process holds the lock, and closing the
 * descriptor releases it.
 */
#include "support/LauncherProcessTurn.h"

#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/file.h>
#include <unistd.h>

namespace twk::test {

LauncherProcessTurn::LauncherProcessTurn() {
    const auto file = std::filesystem::temp_directory_path() / "twk-test-launcher-processes.lock";
    fd_ = ::open(file.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0666);
    // Failing to open or lock throws, so an object that exists always holds the lock.
    if (fd_ < 0 || ::flock(fd_, LOCK_EX) != 0) {
        throw std::runtime_error("cannot take " + file.string());
    }
}

LauncherProcessTurn::~LauncherProcessTurn() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

} // namespace twk::test
