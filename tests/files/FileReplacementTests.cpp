/*
 * Tests for FileReplacement's two jobs. The first job is DeleteMovedAside. It removes files ending
 * in ".twk-old" or ".twk-new" from the top level of each folder it is given, and logs each one it
 * deletes. The second job is CopyAndRenameOver and CopyOver. They put a source file's bytes and
 * permissions at a destination name. Each test then checks that no ".twk-new" copy stays behind,
 * whether the call succeeds, fails at once or waits out a busy destination through a retry
 * callback.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "files/FileReplacement.h"
#include "support/BusyPath.h"
#include "support/Exceptions.h"
#include "support/LogCapture.h"
#include "support/LockedFolder.h"
#include "support/TempDir.h"

using namespace twk;
namespace fs = std::filesystem;

TEST(FileReplacement, DeletesMovedAsideFilesOldBeforeNew) {
    test::TempDir root("moved");
    // Neither this path nor root/"missing" is ever created, so both show that an absent folder is
    // skipped quietly, without a log line or an exception.
    const auto native = root / "launcher-native";
    root.Write("b.twk-new", "n");
    root.Write("a.twk-old", "o");
    root.Write("keep.txt", "k");
    // A match one level down must survive, because only each folder's own entries are scanned.
    root.Write("sub/a.twk-old", "deeper");
    // A directory carrying the suffix is kept: only files are removed.
    fs::create_directories(root / "folder.twk-old");
    // A second folder, passed last, whose deletion must be logged after all of root's.
    test::TempDir other("moved");
    other.Write("lib.so.twk-old", "o");

    test::LogCapture log;
    FileReplacement::DeleteMovedAside({root / "missing", root.Path(), native, other.Path()});

    // The expected log puts a.twk-old before b.twk-new within root, as the test's name says, and
    // then the other folder's file, in the order the folders were passed.
    EXPECT_EQ(log.Messages(),
              (std::vector<std::string>{
                  "Deleted " + (root / "a.twk-old").string() + ", left behind by a launcher update",
                  "Deleted " + (root / "b.twk-new").string() + ", left behind by a launcher update",
                  "Deleted " + (other / "lib.so.twk-old").string() + ", left behind by a launcher update"}));
    EXPECT_FALSE(fs::exists(root / "a.twk-old"));
    EXPECT_FALSE(fs::exists(root / "b.twk-new"));
    EXPECT_TRUE(fs::exists(root / "keep.txt"));
    EXPECT_TRUE(fs::exists(root / "sub/a.twk-old"));
    EXPECT_TRUE(fs::is_directory(root / "folder.twk-old"));
}

TEST(FileReplacement, LeavesAFileThatCannotBeDeletedAndGoesOn) {
    test::TempDir locked("moved");
    locked.Write("stuck.twk-old", "o");
    test::TempDir other("moved");
    other.Write("x.twk-new", "n");

    test::LogCapture log;
    {
        // While the guard lives, deletions in the folder fail; where it cannot lock, the test is
        // skipped rather than passed.
        test::LockedFolder guard(locked.Path());
        if (!guard.Locked()) {
            GTEST_SKIP() << "no way to make a folder refuse deletions here";
        }
        // The call sits inside the guard's scope so that the lock is gone before the checks and
        // the temporary folder's cleanup.
        FileReplacement::DeleteMovedAside({locked.Path(), other.Path()});
    }
    // The undeletable file stays, the other folder is still processed, and the failed deletion
    // adds no "Deleted" line.
    EXPECT_TRUE(fs::exists(locked / "stuck.twk-old"));
    EXPECT_FALSE(fs::exists(other / "x.twk-new"));
    EXPECT_EQ(log.Messages(), (std::vector<std::string>{"Deleted " + (other / "x.twk-new").string() +
                                                        ", left behind by a launcher update"}));
}

namespace {

// Lists only the folder's own entries whose names end in ".twk-new", the name a leftover copy
// would carry.
std::vector<fs::path> LeftoverCopies(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().ends_with(".twk-new")) {
            found.push_back(entry.path());
        }
    }
    return found;
}

} // namespace

TEST(FileReplacementCopy, ReplacesWholeFileWithItsPermissionsAndLeavesNoCopy) {
    test::TempDir dir("copy");
    const auto source = dir.Write("new/TWK.Launcher", "new launcher");
    fs::permissions(source, fs::perms(0755));
    const auto existing = dir.Write("app/TWK.Launcher", "old");
    // The existing file starts at 0644, so a 0755 result proves the source's permissions were
    // carried over, not the destination's kept.
    fs::permissions(existing, fs::perms(0644));

    FileReplacement::CopyAndRenameOver(source, existing);
    // A destination that does not exist yet is created the same way.
    FileReplacement::CopyAndRenameOver(source, dir / "app/fresh");

    for (const auto& target : {existing, dir / "app/fresh"}) {
        EXPECT_EQ(test::ReadFile(target), "new launcher");
        // Masking with perms::all keeps the nine rwx bits, so set-id and sticky bits cannot make
        // the comparison fail.
        EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms(0755));
    }
    // The source is copied, not moved: it keeps its content.
    EXPECT_EQ(test::ReadFile(source), "new launcher");
    EXPECT_TRUE(LeftoverCopies(dir / "app").empty());
}

// A link at the destination is replaced as a name; the file it pointed to is never written.
TEST(FileReplacementCopy, ReplacesALinkInsteadOfWritingThroughIt) {
    test::TempDir dir("copy");
    const auto source = dir.Write("new.bin", "new");
    const auto elsewhere = dir.Write("outside/keep.bin", "keep");
    fs::create_directories(dir / "app");
    // The destination name is a link to a file outside "app"; afterwards it must be a plain file
    // while "keep.bin" still reads "keep".
    fs::create_symlink(elsewhere, dir / "app/linked.bin");

    FileReplacement::CopyAndRenameOver(source, dir / "app/linked.bin");

    EXPECT_FALSE(fs::is_symlink(dir / "app/linked.bin"));
    EXPECT_EQ(test::ReadFile(dir / "app/linked.bin"), "new");
    EXPECT_EQ(test::ReadFile(elsewhere), "keep");
}

TEST(FileReplacementCopy, MissingFolderOrSourceFailsAtOnceWithoutRetry) {
    test::TempDir dir("copy");
    const auto source = dir.Write("new.bin", "new");
    int retries = 0;
    // Counts retries; it must stay at zero, because these failures are not worth waiting out.
    const auto count = [&](int, const std::exception&) { ++retries; };

    // A missing destination folder surfaces as DirectoryNotFoundException and a missing source as
    // FileNotFoundException, each on the first try.
    EXPECT_THROW(FileReplacement::CopyOver(source, dir / "missing/file.bin", count),
                 DirectoryNotFoundException);
    EXPECT_THROW(FileReplacement::CopyOver(dir / "gone.bin", dir / "file.bin", count), FileNotFoundException);
    EXPECT_EQ(retries, 0);
    // Neither failed call may leave a destination file or a ".twk-new" copy in the folder.
    EXPECT_FALSE(fs::exists(dir / "file.bin"));
    EXPECT_TRUE(LeftoverCopies(dir.Path()).empty());
}

// The destination is held on the first two tries: the short form pauses, tells the callback of
// tries 1 and 2, and the third try, with a fresh copy, replaces the file.
TEST(FileReplacementCopy, WaitsOutABusyDestination) {
    test::TempDir dir("copy");
    const auto source = dir.Write("new.bin", "new");
    const auto destination = dir.Write("app/held.bin", "old");
    // BusyPath holds the destination so that replacing it fails; where that is impossible the test
    // is skipped.
    test::BusyPath busy(destination);
    if (!busy.Available()) {
        GTEST_SKIP() << "no way to hold a file busy here";
    }
    std::vector<int> retried;
    FileReplacement::CopyOver(source, destination, [&](int attempt, const std::exception& failure) {
        retried.push_back(attempt);
        // Each failure handed to the callback must be one FileRetry counts as a transient lock, or
        // no retry would have happened.
        EXPECT_TRUE(FileRetry::IsTransientLock(failure)) << failure.what();
        // The check runs inside the callback, so each failed try must already have removed its
        // copy before the retry is announced.
        EXPECT_TRUE(LeftoverCopies(dir / "app").empty()) << "a failed try leaves its copy behind";
        // Releasing during the second callback lets the third try succeed, giving exactly the
        // retry numbers {1, 2}.
        if (attempt == 2) {
            busy.Release();
        }
    });
    EXPECT_EQ(retried, (std::vector<int>{1, 2}));
    EXPECT_EQ(test::ReadFile(destination), "new");
    EXPECT_TRUE(LeftoverCopies(dir / "app").empty());
}
