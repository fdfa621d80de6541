/*
 * Applies a deletion list in three calls made in order: ParseDeletions decodes the list and passes
 * each non-blank line to Accept. Accept keeps a path only if it is inside the client folder,
 * outside the addon folders, reached through real folders rather than links, and names a regular
 * file; it records the file and every folder above it. DeleteFiles unlinks the recorded files,
 * then CleanupEmptyDirectories removes the recorded folders that are now empty. A bad entry or a
 * failed deletion is logged and the rest go on.
 */
#include "patching/DeletionHandler.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <dirent.h>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "patching/ClientUserFiles.h"
#include "support/Exceptions.h"
#include "support/Log.h"
#include "support/Text.h"
#include "support/TextFile.h"

namespace twk {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t Parallelism = 3;

// "/client/" has an empty filename, so it becomes "/client"; "/" has no relative path and stays as
// it is.
fs::path WithoutTrailingSeparator(fs::path path) {
    if (!path.has_filename() && path.has_relative_path()) {
        path = path.parent_path();
    }
    return path;
}

// A list starts with a byte-order mark only when its writer chose an encoding; otherwise it is UTF-8.
std::string DecodeList(const std::string& bytes) {
    // FF FE is the little-endian UTF-16 mark and FE FF the big-endian one; the two mark bytes are
    // dropped before converting.
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        return Text::Utf16ToUtf8(std::string_view(bytes).substr(2), false);
    }
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
        static_cast<unsigned char>(bytes[1]) == 0xFF) {
        return Text::Utf16ToUtf8(std::string_view(bytes).substr(2), true);
    }
    return bytes; // ReadAll has already dropped a UTF-8 mark
}

// Runs the work for every item on at most three threads, starting items in list order.
void ForEachInParallel(std::size_t count, const std::function<void(std::size_t)>& work) {
    // Each post-increment hands out one index, so every item is worked exactly once, whichever
    // thread takes it.
    std::atomic<std::size_t> next{0};
    const auto worker = [&] {
        for (std::size_t i = next++; i < count; i = next++) {
            work(i);
        }
    };
    std::vector<std::jthread> workers;
    // The calling thread is one of the workers: 5 items start 2 extra threads, and 0 or 1 items
    // start none. The jthreads join when the function ends, so it returns only after all work is
    // done.
    for (std::size_t i = 1; i < std::min(count, Parallelism); ++i) {
        workers.emplace_back(worker);
    }
    worker();
}

[[noreturn]] void ThrowErrno(const fs::path& path) {
    // errno is saved first, because building the message may overwrite it.
    const int err = errno;
    ThrowIOError(err, DescribeIOError(err, path.string()));
}

} // namespace

DeletionHandler::DeletionHandler(fs::path deletionList, const fs::path& clientFolder)
    : deletionList_(std::move(deletionList)),
      clientFolder_(WithoutTrailingSeparator(fs::absolute(clientFolder).lexically_normal())) {}

void DeletionHandler::ParseDeletions() {
    const std::string text = DecodeList(TextFile::ReadAll(deletionList_));
    for (const std::string_view line : Text::Lines(text)) {
        if (Text::IsBlank(line)) {
            continue;
        }
        const std::string raw(line);
        try {
            // Accept's false result is dropped; only lines that throw are logged.
            Accept(raw);
        } catch (const std::exception& ex) {
            Log::Warning(ex, "Unable to parse file path '{Path}' in deletions stream", raw);
        }
    }
}

bool DeletionHandler::Accept(const std::string& line) {
    if (line.find('\0') != std::string::npos) {
        throw ArgumentException("Null character in path.", "path");
    }
    // An absolute line replaces the base: "/etc/x" stays "/etc/x" and fails the prefix check.
    // "../x" normalizes to a sibling of the client folder and fails it too.
    const fs::path candidate = (clientFolder_ / line).lexically_normal();
    const std::string prefix = clientFolder_.string() == "/" ? "/" : clientFolder_.string() + "/";
    if (!candidate.string().starts_with(prefix) || ClientUserFiles::IsAddonPath(clientFolder_, candidate)) {
        return false;
    }
    // A folder link inside the client folder would let the list delete files elsewhere.
    fs::path folder = clientFolder_;
    // For "a/b/f.dat", lstat checks "<client>/a" and then "<client>/a/b". A link there is not
    // S_ISDIR, so the line is rejected, as is a missing folder.
    for (const auto& part : candidate.lexically_relative(clientFolder_).parent_path()) {
        folder /= part;
        struct stat info {};
        if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            return false;
        }
    }
    struct stat info {};
    // stat follows a link at the file itself, but unlink later removes only the link, not its
    // target.
    if (::stat(candidate.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    AddDirectoriesToCleanup(candidate);
    filesToDelete_.push_back(candidate);
    return true;
}

void DeletionHandler::AddDirectoriesToCleanup(const fs::path& file) {
    // "<client>/a/b/f" adds "<client>/a/b" and then "<client>/a". The loop stops at the client
    // folder, or at the root when there is no relative path left.
    for (fs::path folder = WithoutTrailingSeparator(file.parent_path());
         !folder.empty() && folder != clientFolder_ && folder.has_relative_path();
         folder = folder.parent_path()) {
        if (!folder.string().starts_with(clientFolder_.string() + "/")) {
            break;
        }
        // A linear search keeps each folder only once when many files share it.
        if (std::find(directoriesToCleanup_.begin(), directoriesToCleanup_.end(), folder) ==
            directoriesToCleanup_.end()) {
            directoriesToCleanup_.push_back(folder);
        }
    }
}

void DeletionHandler::DeleteFiles() {
    ForEachInParallel(filesToDelete_.size(), [this](std::size_t i) {
        const fs::path& file = filesToDelete_[i];
        Log::Information("Deleting {Path}", file);
        try {
            // A file that is already gone counts as deleted.
            if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
                ThrowErrno(file);
            }
        } catch (const std::exception& ex) {
            Log::Warning(ex, "Unable to delete {Path}", file);
        }
    });
}

void DeletionHandler::CleanupEmptyDirectories() {
    ForEachInParallel(directoriesToCleanup_.size(), [this](std::size_t i) {
        const fs::path& folder = directoriesToCleanup_[i];
        try {
            DIR* dir = ::opendir(folder.c_str());
            if (dir == nullptr) {
                ThrowErrno(folder);
            }
            bool empty = true;
            while (const dirent* entry = ::readdir(dir)) {
                const std::string_view name = entry->d_name;
                if (name != "." && name != "..") {
                    empty = false;
                    break;
                }
            }
            ::closedir(dir);
            // rmdir would also refuse a folder that is not empty; checking first turns that case
            // into an information message instead of a warning.
            if (!empty) {
                Log::Information("Not deleting {Dir} because it is not empty", folder);
                return;
            }
            Log::Information("Deleting empty directory {Dir}", folder);
            if (::rmdir(folder.c_str()) != 0) {
                ThrowErrno(folder);
            }
        } catch (const std::exception& ex) {
            Log::Warning(ex, "Unable to delete empty directory {Dir}", folder);
        }
    });
}

} // namespace twk
