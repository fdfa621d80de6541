/*
 * Works out the user's per-platform folders and creates private ones. Home comes from $HOME or
 * else from the password entry of the effective user, and the cache and application-data folders
 * are built below it (on Linux through the XDG variables), so an unknown home gives empty paths
 * rather than relative ones. CreatePrivateFolder makes the parents with default modes, then makes
 * the last folder and checks that it is a real folder, owned by the effective user and closed to
 * group and others.
 */
#include "platform/UserFolders.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "support/Exceptions.h"

namespace twk::UserFolders {

namespace fs = std::filesystem;

fs::path Home() {
    // An empty HOME counts as unset, so the password database is consulted instead.
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return home;
    }
    // The buffer holds the entry's strings; when it is too small, getpwuid_r fails and the result
    // is an empty path.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // A return of 0 with found left null means the user has no entry, so both are checked.
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr) {
        return found->pw_dir;
    }
    return {};
}

#if !defined(_WIN32) && !defined(__APPLE__)
namespace {

// The folder an XDG variable names when it holds an absolute path (a relative one is to be
// ignored), else its default below the home folder.
fs::path XdgFolder(const char* variable, const fs::path& belowHome) {
    // A relative value falls through to the default below home.
    if (const char* xdg = std::getenv(variable); xdg != nullptr && fs::path(xdg).is_absolute()) {
        return xdg;
    }
    const auto home = Home();
    // For example, a home of "/home/u" and ".cache" give "/home/u/.cache"; an empty home stays
    // empty instead of becoming a relative ".cache".
    return home.empty() ? home : home / belowHome;
}

} // namespace
#endif

fs::path Cache() {
#if defined(__APPLE__)
    const auto home = Home();
    return home.empty() ? home : home / "Library" / "Caches";
#else
    return XdgFolder("XDG_CACHE_HOME", ".cache");
#endif
}

void CreatePrivateFolder(const fs::path& folder) {
    if (folder.has_parent_path()) {
        std::error_code ec;
        fs::create_directories(folder.parent_path(), ec);
        if (ec) {
            ThrowIOError(ec.value(), DescribeIOError(ec.value(), folder.parent_path().string()));
        }
    }
    // EEXIST is accepted so that an existing folder goes on to the same checks as a new one; the
    // umask can only narrow 0700.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        ThrowIOError(errno, DescribeIOError(errno, folder.string()));
    }
    struct stat info {};
    // lstat looks at the link itself, so a symbolic link at this path fails the folder test below
    // even when it points to a folder.
    if (::lstat(folder.c_str(), &info) != 0) {
        ThrowIOError(errno, DescribeIOError(errno, folder.string()));
    }
    if (!S_ISDIR(info.st_mode)) {
        throw IOException("Not a folder of its own: '" + folder.string() + "'", ENOTDIR);
    }
    if (info.st_uid != ::geteuid()) {
        throw IOException("The folder belongs to another user: '" + folder.string() + "'", EPERM);
    }
    // Only the group and other bits are checked; for example, mode 0755 has 055 set and is
    // narrowed to 0700, which is allowed because ownership was confirmed above.
    if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) {
        ThrowIOError(errno, DescribeIOError(errno, folder.string()));
    }
}

fs::path LocalApplicationData() {
#if defined(_WIN32)
    const char* local = std::getenv("LOCALAPPDATA");
    return local != nullptr ? fs::path(local) : fs::path();
#elif defined(__APPLE__)
    const auto home = Home();
    return home.empty() ? home : home / "Library" / "Application Support";
#else
    return XdgFolder("XDG_DATA_HOME", fs::path(".local") / "share");
#endif
}

} // namespace twk::UserFolders
