/*
 * Tests how LauncherTempDirectory picks and creates its root folder from TWK_LAUNCHER_TEMP,
 * XDG_CACHE_HOME, HOME and TMPDIR, falling back to a private folder when the default cannot be
 * made. It also tests how fresh file names are handed out, how single entries are deleted and how
 * stale groups of entries are purged. The TempRoot fixture points each of those variables into the
 * test's own folder through ScopedEnv members, so CreateRoot can be called again and again. Root
 * is settled once per process, so tests of it run their calls inside EXPECT_EXIT child processes.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <regex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "downloads/LauncherTempDirectory.h"
#include "support/Exceptions.h"
#include "support/LogCapture.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/TextFile.h"

using namespace twk;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Gives an entry (a link itself, not its target) a last write time.
void SetWriteTime(const fs::path& entry, std::chrono::system_clock::time_point when) {
    // Splits the time into whole seconds and the nanoseconds left over, as timespec wants:
    // 1700000000250000000 ns gives 1700000000 s and 250000000 ns.
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
    const timespec stamp{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    // The first element sets the access time and the second the modification time, and both get
    // the same stamp.
    const timespec times[2] = {stamp, stamp};
    // AT_SYMLINK_NOFOLLOW dates the link itself, so aging twk-link.lnk leaves the folder it points
    // at untouched.
    ASSERT_EQ(::utimensat(AT_FDCWD, entry.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << entry;
}

class TempRoot : public ::testing::Test {
protected:
    test::TempDir temp;
    test::LogCapture log;
    fs::path home = temp.Path() / "home";
    fs::path cache = temp.Path() / "cache";
    fs::path system = temp.Path() / "system";
    // The default and the fallback root are kept inside the test's folder.
    test::ScopedEnv homeEnv{"HOME", home.c_str()};
    test::ScopedEnv cacheEnv{"XDG_CACHE_HOME", cache.c_str()};
    test::ScopedEnv tmpEnv{"TMPDIR", system.c_str()};
    // Unset by default, so a test gets the cache-folder root unless it sets the variable through
    // rootEnv.
    test::ScopedEnv noRootEnv{"TWK_LAUNCHER_TEMP", nullptr};
    // Emplaced only by tests that choose a root. It is declared after the other ScopedEnv members,
    // so it is destroyed before them.
    std::optional<test::ScopedEnv> rootEnv;

    // Only the TMPDIR folder exists beforehand; the cache folder is left for CreateRoot to create
    // along with its parents.
    void SetUp() override { fs::create_directories(system); }
};

TEST_F(TempRoot, TheVariableNamesTheRootRelativeToTheWorkingDirectory) {
    const auto cwd = fs::current_path();
    // The working directory is changed only around the CreateRoot call, because the relative value
    // is resolved against it at that moment.
    fs::current_path(temp.Path());
    rootEnv.emplace("TWK_LAUNCHER_TEMP", "relative/root");
    const auto root = LauncherTempDirectory::CreateRoot();
    fs::current_path(cwd);

    // The returned root is absolute: relative/root is joined to the working directory that was
    // current during the call.
    EXPECT_EQ(root, (temp.Path() / "relative/root").string());
    EXPECT_TRUE(fs::is_directory(root));
    // That line is the only message of any level that CreateRoot logs here.
    EXPECT_EQ(log.Messages(), std::vector<std::string>{"Using temp directory " + root});
}

TEST_F(TempRoot, BlankVariableMeansTheUsersCacheFolder) {
    // A value made only of spaces and tabs counts as unset, so the root becomes TWK.Launcher in
    // XDG_CACHE_HOME.
    rootEnv.emplace("TWK_LAUNCHER_TEMP", "  \t ");
    EXPECT_EQ(LauncherTempDirectory::CreateRoot(), (cache / "TWK.Launcher").string());
    EXPECT_TRUE(fs::is_directory(cache / "TWK.Launcher"));

    // With XDG_CACHE_HOME unset, the default becomes .cache/TWK.Launcher under HOME.
    test::ScopedEnv noXdg("XDG_CACHE_HOME", nullptr);
    EXPECT_EQ(LauncherTempDirectory::GetDefaultPath(), home / ".cache" / "TWK.Launcher");
}

TEST_F(TempRoot, FallsBackToAPrivateFolderInTheSystemTemporaryFolder) {
    fs::create_directories(cache);
    // A regular file already sitting at the default root's path makes creating that folder fail.
    TextFile::WriteAll(cache / "TWK.Launcher", "a file where the root should be");

    const auto root = LauncherTempDirectory::CreateRoot();

    EXPECT_EQ(root, (system / "TWK.Launcher").string());
    EXPECT_EQ(log.Messages(Log::Level::Warning),
              std::vector<std::string>{"Unable to create temp directory " +
                                       (cache / "TWK.Launcher").string() +
                                       ", falling back to the system temp directory"});
    struct stat info {};
    ASSERT_EQ(::stat(root.c_str(), &info), 0);
    // Only the owner may read, write or enter the fallback folder.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// The fallback lies in a folder every user shares: one left open to others by an earlier run, or
// made so since, is closed again before anything is kept in it.
TEST_F(TempRoot, AnExistingFallbackFolderOpenToOthersIsMadePrivate) {
    fs::create_directories(cache);
    TextFile::WriteAll(cache / "TWK.Launcher", "a file where the root should be");
    const auto fallback = system / "TWK.Launcher";
    fs::create_directories(fallback);
    // Each mode gives group or others some right, and 01777 also sets the sticky bit. Masking with
    // 07777 below checks that the special bits are cleared as well as the rights of others.
    for (const int mode : {0750, 0705, 0777, 01777}) {
        SCOPED_TRACE(::testing::Message() << std::oct << mode);
        fs::permissions(fallback, fs::perms(mode));
        EXPECT_EQ(LauncherTempDirectory::CreateRoot(), fallback.string());
        struct stat info {};
        ASSERT_EQ(::stat(fallback.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0700u);
    }
}

TEST_F(TempRoot, RefusesAFallbackFolderPlantedByAnotherUser) {
    fs::create_directories(cache);
    TextFile::WriteAll(cache / "TWK.Launcher", "");

    const auto linkTarget = temp.Path() / "elsewhere";
    fs::create_directories(linkTarget);
    // A link standing where the fallback should be is refused, even though its target is a real
    // folder.
    fs::create_directory_symlink(linkTarget, system / "TWK.Launcher");
    EXPECT_THROW(LauncherTempDirectory::CreateRoot(), IOException);

    // The link is replaced by a real folder, so the second check differs only in who owns it.
    fs::remove(system / "TWK.Launcher");
    fs::create_directories(system / "TWK.Launcher");
    // Changing a folder's owner needs root, so the second check runs only as root.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "handing a folder to another user needs root";
    }
    // Hands the folder to a user and group other than root, which is the test's effective user at
    // this point.
    ASSERT_EQ(::chown((system / "TWK.Launcher").c_str(), 65534, 65534), 0);
    EXPECT_THROW(LauncherTempDirectory::CreateRoot(), IOException);
}

// Root is fixed for the life of a process, so these run in a child process of their own.
TEST_F(TempRoot, RootIsCreatedOnceUnderConcurrentFirstReads) {
    // Set before EXPECT_EXIT, so the child process inherits it.
    rootEnv.emplace("TWK_LAUNCHER_TEMP", (temp.Path() / "shared").c_str());
    const auto expected = (temp.Path() / "shared").string();
    // Runs the block in a child process, so the Root it settles and logs never becomes the test
    // program's own.
    EXPECT_EXIT(
        {
            test::LogCapture childLog;
            std::vector<std::string> seen(8);
            std::vector<std::thread> readers;
            for (auto& s : seen) {
                // Each thread writes only its own element of seen, so the threads write to no
                // shared state.
                readers.emplace_back([&s] { s = LauncherTempDirectory::Root(); });
            }
            for (auto& r : readers) {
                r.join();
            }
            const bool same =
                std::all_of(seen.begin(), seen.end(), [&](const auto& s) { return s == expected; });
            std::exit(same && childLog.Count(Log::Level::Information) == 1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(TempRoot, AFailedRootFailsEveryLaterRead) {
    TextFile::WriteAll(temp.Path() / "file", "");
    // The chosen root lies beneath a regular file, so it cannot be created.
    rootEnv.emplace("TWK_LAUNCHER_TEMP", (temp.Path() / "file" / "root").c_str());
    // The fallback's parent is the same regular file, so the fallback fails as well.
    test::ScopedEnv badFallback("TMPDIR", (temp.Path() / "file").c_str());
    EXPECT_EXIT(
        {
            int failures = 0;
            for (int i = 0; i < 2; ++i) {
                // Both calls must throw; the second shows that the failure stays in place and does
                // not pass when tried again.
                try {
                    LauncherTempDirectory::NewFilePath();
                } catch (const IOException&) {
                    ++failures;
                }
            }
            std::exit(failures == 2 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The process's own root (set up for the whole test program).
TEST(TempRootPaths, NewFilePathGivesFreshNamesInTheRootAndCreatesNothing) {
    const auto a = LauncherTempDirectory::NewFilePath();
    const auto b = LauncherTempDirectory::NewFilePath();
    EXPECT_NE(a, b);
    for (const auto& p : {a, b}) {
        EXPECT_EQ(p.parent_path().string(), LauncherTempDirectory::Root());
        // The name is "twk-", then eight lowercase letters or digits, a dot and three more, such
        // as twk-a1b2c3d4.x9z.
        EXPECT_TRUE(std::regex_match(p.filename().string(), std::regex("twk-[a-z0-9]{8}\\.[a-z0-9]{3}")));
        // Only a name is handed out; no file is made for it.
        EXPECT_FALSE(fs::exists(p));
    }
}

TEST_F(TempRoot, TryDeleteNeverFails) {
    const auto file = temp.Path() / "twk-file.abc";
    TextFile::WriteAll(file, "x");
    LauncherTempDirectory::TryDelete(file);
    EXPECT_FALSE(fs::exists(file));

    LauncherTempDirectory::TryDelete(file); // gone already: nothing to say
    EXPECT_TRUE(log.Messages().empty());

    const auto folder = temp.Path() / "twk-full.dir";
    fs::create_directories(folder);
    TextFile::WriteAll(folder / "inside", "x");
    // A folder with content is not removed recursively. The call leaves it in place and logs a
    // warning instead of throwing.
    LauncherTempDirectory::TryDelete(folder);
    EXPECT_TRUE(fs::exists(folder / "inside"));
    EXPECT_EQ(log.Messages(Log::Level::Warning),
              std::vector<std::string>{"Unable to delete temp file " + folder.string()});
}

// Entries belong to one group when their names agree up to the first dot. A group is kept if any
// of its members changed within the day before now.
TEST_F(TempRoot, PurgeDeletesOnlyGroupsUntouchedForMoreThanADay) {
    const auto root = temp.Path() / "root";
    const auto now = std::chrono::system_clock::now();
    const auto outside = temp.Path() / "outside";
    fs::create_directories(outside);
    TextFile::WriteAll(outside / "precious", "x");
    fs::create_directories(root);

    struct Entry {
        const char* Name;
        std::chrono::system_clock::duration Age;
        bool Folder;
        bool Kept;
    };
    const Entry entries[] = {
        // One group: a fresh lock file keeps the old part file.
        {"twk-dl-a.part", 48h, false, true},
        {"twk-dl-a.part.lock", 1h, false, true},
        // All three files of a group old: all go.
        {"twk-dl-b.part", 48h, false, false},
        {"twk-dl-b.part.validator", 49h, false, false},
        {"twk-dl-b.part.lock", 50h, false, false},
        // A folder goes with everything inside it.
        {"twk-abc.def", 48h, true, false},
        // Exactly one day old is not older than the cut-off.
        {"twk-edge.txt", 24h, false, true},
        // Names without the prefix are never touched.
        {"other.part", 480h, false, true},
        {"TWK-upper.part", 480h, false, true},
        // A name without a dot is a whole group name: "twk-nodot.x" belongs to it and keeps it.
        {"twk-nodot", 48h, false, true},
        {"twk-nodot.x", 1h, false, true},
    };
    // Each folder gets a file one level down, so only a recursive delete can remove it.
    for (const auto& e : entries) {
        if (e.Folder) {
            fs::create_directories(root / e.Name / "sub");
            TextFile::WriteAll(root / e.Name / "sub" / "f", "x");
        } else {
            TextFile::WriteAll(root / e.Name, "x");
        }
    }
    // An old link to a folder outside: the link goes, what it points at stays.
    fs::create_directory_symlink(outside, root / "twk-link.lnk");
    // Times are set only after everything is created, since creating sub and f would refresh their
    // parents' times. Each folder's own time is the one set here, and its fresh contents do not
    // keep it.
    for (const auto& e : entries) {
        SetWriteTime(root / e.Name, now - e.Age);
    }
    SetWriteTime(root / "twk-link.lnk", now - 48h);

    // now is passed in, so each entry's age is exactly the one set above.
    LauncherTempDirectory::PurgeStale(root, now);

    for (const auto& e : entries) {
        // symlink_status checks each entry without following links.
        EXPECT_EQ(fs::exists(fs::symlink_status(root / e.Name)), e.Kept) << e.Name;
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "twk-link.lnk")));
    EXPECT_TRUE(fs::exists(outside / "precious"));
    EXPECT_TRUE(log.Messages(Log::Level::Warning).empty());
}

} // namespace
