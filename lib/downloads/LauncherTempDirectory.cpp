/*
 * Picks and prepares the per-user temporary root once per process, hands out random file names
 * inside it, deletes single files without raising, and purges old entries. Root keeps CreateRoot's
 * outcome in a static, whether a path or an exception. CreateRoot takes TWK_LAUNCHER_TEMP or the
 * cache folder, falls back to a private folder in the system temp folder, then runs PurgeStale.
 * NewFilePath goes through Root, so the first name asked for also establishes and purges the root.
 */
#include "downloads/LauncherTempDirectory.h"

#include <cstdlib>
#include <exception>
#include <map>
#include <random>
#include <sys/stat.h>
#include <vector>

#include "platform/UserFolders.h"
#include "support/Exceptions.h"
#include "support/Log.h"
#include "support/Text.h"

namespace twk {

namespace fs = std::filesystem;

namespace {

// PurgeStale touches only names with this prefix, and NewFilePath starts every name with it.
constexpr const char* EntryPrefix = "twk-";
constexpr const char* FolderName = "TWK.Launcher";

// Raises the IOException form of an error code, keeping its number and naming the path.
[[noreturn]] void ThrowFor(const std::error_code& ec, const fs::path& path) {
    ThrowIOError(ec.value(), DescribeIOError(ec.value(), path.string()));
}

// The entry's own last write time; a symbolic link counts by itself, not by its target.
std::chrono::system_clock::time_point LastWriteTimeUtc(const fs::path& entry) {
    struct stat info {};
    // A missing entry raises here, and PurgeStale catches that.
    if (::lstat(entry.c_str(), &info) != 0) {
        ThrowIOError(errno, DescribeIOError(errno, entry.string()));
    }
#if defined(__APPLE__)
    // macOS names the modification stamp st_mtimespec, other systems st_mtim. Both hold seconds
    // and nanoseconds.
    const auto& stamp = info.st_mtimespec;
#else
    const auto& stamp = info.st_mtim;
#endif
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(stamp.tv_sec) + std::chrono::nanoseconds(stamp.tv_nsec)));
}

void CreateFolder(const fs::path& folder) {
    std::error_code ec;
    // An existing folder is no error, so later runs reuse the same root.
    fs::create_directories(folder, ec);
    if (ec) {
        ThrowFor(ec, folder);
    }
    // create_directories accepts a path whose last part is a link to a folder; the root must be
    // a folder, so a file at that place fails here as it would on creation.
    if (!fs::is_directory(folder, ec)) {
        throw IOException("Not a folder: '" + folder.string() + "'", ENOTDIR);
    }
}

// Holds either the root or the exception CreateRoot raised, so a failure is raised again on each
// read instead of retried.
struct Established {
    std::string root;
    std::exception_ptr failure;
};

} // namespace

const std::string& LauncherTempDirectory::Root() {
    // A function-local static is initialised exactly once; concurrent first readers wait for it.
    static const Established established = [] {
        try {
            return Established{CreateRoot(), nullptr};
        } catch (...) {
            return Established{{}, std::current_exception()};
        }
    }();
    if (established.failure) {
        std::rethrow_exception(established.failure);
    }
    return established.root;
}

fs::path LauncherTempDirectory::GetDefaultPath() {
    const auto cache = UserFolders::Cache();
    // An unknown cache folder stays an empty path rather than becoming "TWK.Launcher" alone.
    // CreateRoot treats that as a failure and falls back.
    return cache.empty() ? cache : cache / FolderName;
}

std::string LauncherTempDirectory::CreateRoot() {
    const char* variable = std::getenv("TWK_LAUNCHER_TEMP");
    fs::path candidate;
    // An unset or blank variable means the default path, and a relative value is resolved against
    // the current working folder.
    if (variable == nullptr || Text::IsBlank(variable)) {
        candidate = GetDefaultPath();
    } else {
        candidate = fs::absolute(variable);
    }

    fs::path root;
    try {
        if (candidate.empty()) {
            // Raising here sends an unknown cache folder down the same fallback as a failed
            // creation.
            throw DirectoryNotFoundException("The user's cache folder is unknown", ENOENT);
        }
        CreateFolder(candidate);
        root = candidate;
    } catch (const std::exception& ex) {
        Log::Warning(ex, "Unable to create temp directory {Path}, falling back to the system temp directory",
                     candidate);
        // The system folder is shared with every other user: the root there must be ours alone.
        std::error_code ec;
        const auto system = fs::temp_directory_path(ec);
        if (ec) {
            ThrowFor(ec, system);
        }
        root = system / FolderName;
        UserFolders::CreatePrivateFolder(root);
    }

    Log::Information("Using temp directory {Path}", root);
    // The purge runs once, when the root is set up. A purge failure leaves CreateRoot and is kept
    // by Root like any other failure.
    PurgeStale(root, std::chrono::system_clock::now());
    return root.string();
}

fs::path LauncherTempDirectory::NewFilePath() {
    // sizeof counts the terminating null, so indexes run from 0 to 35 over the 36 characters.
    static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    // Each thread seeds its own generator once, so concurrent callers share no generator state.
    thread_local std::mt19937_64 random{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof(alphabet) - 2);
    std::string name = EntryPrefix;
    // The eight characters before the dot form the group that PurgeStale ages as one.
    for (int i = 0; i < 11; ++i) {
        if (i == 8) {
            name += '.';
        }
        name += alphabet[pick(random)];
    }
    return fs::path(Root()) / name;
}

void LauncherTempDirectory::TryDelete(const fs::path& file) noexcept {
    try {
        std::error_code ec;
        fs::remove(file, ec);
        // A file that is already gone counts as deleted, and only other errors are logged.
        if (ec && ec != std::errc::no_such_file_or_directory) {
            ThrowFor(ec, fs::absolute(file));
        }
    } catch (const std::exception& ex) {
        // Logging may fail too. That is swallowed as well, since an exception leaving a noexcept
        // function ends the program.
        try {
            Log::Warning(ex, "Unable to delete temp file {Path}", fs::absolute(file));
        } catch (...) {
        }
    }
}

void LauncherTempDirectory::PurgeStale(const fs::path& root, std::chrono::system_clock::time_point now) {
    // With now at noon, a group is deleted when its newest entry was written before noon of the
    // day before.
    const auto cutoff = now - std::chrono::hours(24);

    struct Group {
        std::vector<fs::path> entries;
        std::chrono::system_clock::time_point latest = std::chrono::system_clock::time_point::min();
    };
    // Keyed by the name before the first dot. A name without a dot is a group of its own, because
    // find gives npos and substr then takes the whole name.
    std::map<std::string, Group> groups;

    std::error_code ec;
    fs::directory_iterator it(root, ec);
    if (ec) {
        ThrowFor(ec, root);
    }
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        const auto name = it->path().filename().string();
        if (!name.starts_with(EntryPrefix)) {
            continue;
        }
        auto& group = groups[name.substr(0, name.find('.'))];
        group.entries.push_back(it->path());
        try {
            // The group's age is that of its newest entry, so one fresh file keeps all its
            // siblings.
            group.latest = std::max(group.latest, LastWriteTimeUtc(it->path()));
        } catch (const std::exception&) {
            // An entry that vanished or cannot be read keeps its group: better kept than lost.
            group.latest = std::chrono::system_clock::time_point::max();
        }
    }
    // Errors raised while walking the folder are checked only after the loop.
    if (ec) {
        ThrowFor(ec, root);
    }

    for (const auto& [name, group] : groups) {
        // A group written exactly at the cutoff is kept.
        if (group.latest >= cutoff) {
            continue;
        }
        for (const auto& entry : group.entries) {
            try {
                // remove_all deletes a link itself and never descends through one.
                fs::remove_all(entry, ec);
                if (ec) {
                    ThrowFor(ec, entry);
                }
            } catch (const std::exception& ex) {
                // A failed entry is logged, and the rest of its group is still tried.
                Log::Warning(ex, "Unable to remove stale temp entry {Path}", entry);
            }
        }
    }
}

} // namespace twk
