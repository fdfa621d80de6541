#include "addons/AddonInstallation.h"

#include <cerrno>
#include <sys/stat.h>

#include "support/Exceptions.h"

namespace twk::addons {

namespace fs = std::filesystem;

namespace {

bool IsLink(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

} // namespace

void AddonInstallation::RejectLinks(const fs::path& path) {
    fs::path current = fs::absolute(path).lexically_normal();
    if (!current.has_filename() && current.has_relative_path()) {
        current = current.parent_path();
    }
    for (;;) {
        if (IsLink(current)) {
            throw IOException("Addon paths cannot traverse symbolic links: " + path.string(), ELOOP);
        }
        if (!current.has_relative_path()) {
            return;
        }
        current = current.parent_path();
    }
}

void AddonInstallation::RejectTreeLinks(const fs::path& folder) {
    RejectLinks(folder);
    // The folders above each entry have been checked by the time the walk reaches it, and links
    // are never followed while descending, so looking at the entry itself is enough.
    std::error_code error;
    fs::recursive_directory_iterator it(folder, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (IsLink(it->path())) {
            throw IOException("Addon paths cannot traverse symbolic links: " + it->path().string(), ELOOP);
        }
    }
    if (error) {
        ThrowIOError(error.value(), DescribeIOError(error.value(), folder.string()));
    }
}

} // namespace twk::addons
