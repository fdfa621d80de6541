/*
 * Checks that an addon operation which fails partway leaves the client's addon folder exactly as
 * it was. The failures covered are a manifest mismatch after extraction, a pipe met while copying,
 * folders that cannot be moved or deleted, a full disk, and symbolic links on any path the
 * installer touches. Each fixture builds on InstallTest, whose Installer() gives an
 * AddonInstallation tied to a running check the test controls. Snapshot records the addon folder's
 * contents before and after, so any change shows. The staging folder Next() and the set-aside
 * folder Previous() are checked as well, because a failure must not leave a stray copy behind.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <sys/stat.h>

#include "InstallFixture.h"
#include "support/Sha256.h"
#include "support/ZipBuilder.h"

using namespace twk;
using namespace twk::addons;
using namespace twk::test;
namespace fs = std::filesystem;

namespace {

// Prefix of the message given when a path holds a link. Each test appends the exact path where the
// link was met, so a match also proves which part of the path was checked.
const std::string LinkMessage = "Addon paths cannot traverse symbolic links: ";

// The refusal of the file system to change that folder, naming it.
::testing::Matcher<std::function<void()>> RefusedOn(const fs::path& folder) {
    // Only the end of the message is matched: a space, a colon and the quoted folder. Any wording
    // before it does not affect the match.
    return ::testing::ThrowsMessage<UnauthorizedAccessException>(
        ::testing::EndsWith(" : '" + folder.string() + "'"));
}

// A client folder with two installed addons and a folder installed by hand, settled (no old
// folder aside), whose addon folder every failing operation below must leave exactly as it was.
class AddonRollback : public InstallTest {
protected:
    void SetUp() override {
        InstallTest::SetUp();
        Installer().Install(a_.Listing, a_.Archive, false);
        Installer().Install(b_.Listing, b_.Archive, false);
        Temp().Write("client/UI/Addons/Mine/own.lua", "mine");
        // The installs are listed while the client counts as closed, which settles them, so the
        // check below expects no old folder set aside.
        Installer().Installed();
        // Taken after both installs and the hand-made folder exist, so every test compares against
        // the full three-folder state.
        before_ = Snapshot(Addons());
        ASSERT_FALSE(fs::exists(Previous()));
    }

    // The addon folder is as it was and no staging is left behind.
    void ExpectUnchanged(const char* label) const {
        EXPECT_EQ(Snapshot(Addons()), before_) << label;
        // symlink_status is used so that a dangling link left at the staging path also counts as
        // leftover staging.
        EXPECT_FALSE(fs::exists(fs::symlink_status(Next()))) << label;
    }

    const PublishedAddon a_ = MakeAddon(1, "1.0.0", {{"a.one", "One"}, {"a.two", "Two"}}, "A");
    const PublishedAddon b_ = MakeAddon(2, "1.0.0", {{"b.one", "One"}}, "B");
    // Version 2.0.0 of listing 1 drops package a.two. After a successful update, the absence of
    // a.two proves the new release was applied.
    const PublishedAddon a2_ = MakeAddon(1, "2.0.0", {{"a.one", "One"}}, "A");
    std::map<std::string, std::string> before_;
};

TEST_F(AddonRollback, AnArchiveThatFailsExtractionChangesNothing) {
    ZipBuilder zip;
    // The manifest claims apiVersion 1.3.0 while the catalog release says 1.2.0, so extraction
    // succeeds but the manifest comparison refuses it.
    zip.File("One/package.xml", "<Package id=\"a.one\" version=\"2.0.0\" apiVersion=\"1.3.0\"/>");
    const std::string bytes = zip.Bytes();
    std::string digest = Sha256::Hex(Sha256::Of(bytes));
    const auto& release = *a2_.Listing.LatestRelease();
    // The release keeps a2_'s packages but takes this zip's true size and digest, so the download
    // checks pass and the failure comes from the manifest alone.
    const auto listing =
        WithRelease(a2_.Listing, WithArchiveFacts(release, static_cast<std::int64_t>(bytes.size()), digest));
    ExpectFailure<InvalidDataException>([&] { Installer().Install(listing, bytes, false); },
                                        "The ZIP package manifest differs from the catalog metadata.");
    ExpectUnchanged("manifest");
}

TEST_F(AddonRollback, AFileThatIsNoRegularFileIsNeverReadWhileCopying) {
    const fs::path pipe = Addons() / "Mine" / "pipe";
    // A FIFO inside the hand-made folder is part of what an uninstall must copy when it stages the
    // whole addon folder.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Snapshotted again because the pipe, recorded as "<special>", now belongs to the state that
    // must survive.
    before_ = Snapshot(Addons());
    // A pipe without a writer would block the copy for ever.
    ExpectFailure<IOException>([&] { Installer().Uninstall(TestGuid(2)); },
                               "Not a regular file : '" + pipe.string() + "'");
    ExpectUnchanged("pipe");
}

TEST_F(AddonRollback, AFolderThatCannotBeMovedAsideStopsTheCommit) {
    LockedFolder locked(Addons());
    // LockedFolder cannot lock on every platform or file system, so the test skips rather than
    // passing for the wrong reason.
    if (!locked.Locked()) {
        GTEST_SKIP() << "folders cannot be locked here";
    }
    // Both an install and an uninstall must be refused at the step that moves the live folder
    // aside, and the error names the live folder.
    EXPECT_THAT([&] { Installer().Install(a2_.Listing, a2_.Archive, false); }, RefusedOn(Addons()));
    EXPECT_THAT([&] { Installer().Uninstall(TestGuid(2)); }, RefusedOn(Addons()));
    ExpectUnchanged("locked addon folder");
    EXPECT_FALSE(fs::exists(Previous()));
}

TEST_F(AddonRollback, AStagingFolderThatCannotBeMovedInPutsTheOldFolderBack) {
    // The last running check comes right before the two moves: the staged folder is complete then.
    std::unique_ptr<LockedFolder> locked;
    // Called with the call number on every running check. Once the staging folder holds its
    // record, staging is complete, so the test locks it before the final moves.
    onRunningCheck = [&](int) {
        if (fs::exists(Next() / ".installed.json")) {
            locked = std::make_unique<LockedFolder>(Next());
        }
    };
    EXPECT_THAT([&] { Installer().Install(a2_.Listing, a2_.Archive, false); }, RefusedOn(Next()));
    // The lock is made only inside the install, so whether locking worked can be known only after
    // the call.
    if (!locked || !locked->Locked()) {
        GTEST_SKIP() << "folders cannot be locked here";
    }
    // The old folder was moved back into place, so the snapshot matches and no Previous() remains.
    EXPECT_EQ(Snapshot(Addons()), before_);
    EXPECT_FALSE(fs::exists(Previous()));
    // The locked staging folder could not be deleted; the next staging deals with it.
    locked.reset();
    onRunningCheck = nullptr;
    // A fresh install with the hook removed must cope with the leftover locked-then-released
    // staging folder.
    Installer().Install(a2_.Listing, a2_.Archive, false);
    EXPECT_FALSE(fs::exists(Next()));
    EXPECT_FALSE(fs::exists(Addons() / "a.two"));
}

TEST_F(AddonRollback, AnUndeletableOldFolderStopsEveryOperationWithoutHarm) {
    // Updating to a2_ leaves the replaced folder, which still holds a.two, under Previous().
    Installer().Install(a2_.Listing, a2_.Archive, false);
    const auto live = Snapshot(Addons());
    // Locking a folder inside the old folder makes deleting Previous() fail.
    LockedFolder locked(Previous() / "a.two");
    if (!locked.Locked()) {
        GTEST_SKIP() << "folders cannot be locked here";
    }
    // Listing while the client is closed tries to clear the old folder first. Both operations are
    // refused, naming Previous(), and the live folder stays as the update left it.
    EXPECT_THAT([&] { Installer().Installed(); }, RefusedOn(Previous()));
    EXPECT_THAT([&] { Installer().Uninstall(TestGuid(2)); }, RefusedOn(Previous()));
    EXPECT_EQ(Snapshot(Addons()), live);
    // The failing operations released the lock.
    clientRunning = true;
    // With the client reported running, listing does not clear the old folder, as the link test
    // below also shows. A success here therefore shows the earlier failures left no hold on the
    // installation.
    EXPECT_NO_THROW(Installer().Installed());
}

// A client folder on a small file system of its own, to run out of space for real.
class AddonDiskFull : public InstallTest {
protected:
    void SetUp() override {
        InstallTest::SetUp();
        fs::create_directories(Client());
        // Mounting needs privileges most test runs lack, so a refusal skips the suite instead of
        // failing it.
        if (::mount("tmpfs", Client().c_str(), "tmpfs", 0, "size=256k") != 0) {
            GTEST_SKIP() << "mounting a small tmpfs was refused here (" << std::strerror(errno) << ")";
        }
        mounted_ = true;
        // Written again because the fresh mount hides the version file InstallTest::SetUp placed
        // in the client folder.
        Temp().Write("client/addon-api.version.txt", "1.2.0");
    }
    void TearDown() override {
        if (mounted_) {
            ::umount2(Client().c_str(), MNT_DETACH);
        }
        InstallTest::TearDown();
    }
    bool mounted_ = false;
};

TEST_F(AddonDiskFull, RunningOutOfSpaceWhileStagingChangesNothing) {
    const auto a = MakeAddon(1, "1.0.0", {{"a.one", "One"}}, "A");
    Installer().Install(a.Listing, a.Archive, false);
    // Fits once, not twice: the staging copy runs out of space.
    Temp().Write("client/UI/Addons/Big/data.bin", std::string(150 * 1024, 'x'));
    const auto before = Snapshot(Addons());
    const auto a2 = MakeAddon(1, "2.0.0", {{"a.one", "One"}}, "A");

    for (const auto& operation :
         std::vector<std::function<void()>>{[&] { Installer().Install(a2.Listing, a2.Archive, false); },
                                            [&] { Installer().Uninstall(TestGuid(1)); }}) {
        try {
            operation();
            ADD_FAILURE() << "the staging copy fitted";
        } catch (const IOException& e) {
            // The installer is expected to keep the OS error number, so this checks for ENOSPC
            // specifically.
            EXPECT_EQ(e.ErrorCode(), ENOSPC) << e.what();
        }
        EXPECT_EQ(Snapshot(Addons()), before);
        EXPECT_FALSE(fs::exists(Next()));
    }

    // With the large folder gone, the same update fits, proving the failed attempts left nothing
    // that blocks a retry.
    fs::remove_all(Addons() / "Big");
    Installer().Install(a2.Listing, a2.Archive, false);
    EXPECT_EQ(ReadFile(Addons() / "a.one" / "main.lua"), "-- a.one 2.0.0\n");
}

class AddonLinks : public InstallTest {};

TEST_F(AddonLinks, ALinkOnTheClientPathStopsEveryOperation) {
    const auto addon = MakeAddon(1, "1.0.0", {{"a.one", "One"}});
    Installer().Install(addon.Listing, addon.Archive, false);
    const fs::path linked = Temp() / "linked-client";
    // The client folder is reached through a directory link, so the first path component is itself
    // a link.
    fs::create_directory_symlink(Client(), linked);
    // An installer built on the linked path, with a running check that always answers closed.
    AddonInstallation installer(linked, [] { return false; });
    const std::function<void()> operations[] = {
        [&] { installer.Install(addon.Listing, addon.Archive, false); },
        [&] { installer.Uninstall(TestGuid(1)); },
        [&] { installer.Installed(); },
        [&] { installer.UnmanagedDirectories(); },
        [&] { installer.GuardLaunch(); },
    };
    // Every operation, including read-only ones such as Installed() and GuardLaunch(), must refuse
    // and name the linked client path.
    for (const auto& operation : operations) {
        ExpectFailure<IOException>(operation, LinkMessage + linked.string());
    }
}

TEST_F(AddonLinks, ALinkAsTheAddonFolderStopsEveryOperation) {
    const auto addon = MakeAddon(1, "1.0.0", {{"a.one", "One"}});
    Installer().Install(addon.Listing, addon.Archive, false);
    const fs::path elsewhere = Temp() / "elsewhere";
    fs::rename(Addons(), elsewhere);
    // The real addon folder is moved elsewhere and a link takes its place, so the addon folder
    // itself is the link.
    fs::create_directory_symlink(elsewhere, Addons());
    const auto installer = Installer();
    const std::function<void()> operations[] = {
        [&] { installer.Install(addon.Listing, addon.Archive, false); },
        [&] { installer.Uninstall(TestGuid(1)); },
        [&] { installer.Installed(); },
        [&] { installer.UnmanagedDirectories(); },
        [&] { Installer().GuardLaunch(); },
    };
    for (const auto& operation : operations) {
        ExpectFailure<IOException>(operation, LinkMessage + Addons().string());
    }
    // The refused operations did not delete or change anything through the link.
    EXPECT_TRUE(fs::exists(elsewhere / "a.one" / "main.lua"));
}

TEST_F(AddonLinks, ALinkInsideTheOldFolderStopsEveryBeginWhileTheClientIsClosed) {
    const auto v1 = MakeAddon(1, "1.0.0", {{"a.one", "One"}});
    const auto v2 = MakeAddon(1, "2.0.0", {{"a.one", "One"}});
    Installer().Install(v1.Listing, v1.Archive, false);
    Installer().Install(v2.Listing, v2.Archive, false);
    const fs::path outside = Temp().Write("outside/keep.txt", "keep");
    // Two installs of listing 1 leave its old folder under Previous(). A directory link placed
    // inside it points outside the client.
    fs::create_directory_symlink(outside.parent_path(), Previous() / "a.one" / "out");

    // While the client is closed, listing first clears the old folder. It must stop at the link
    // instead of deleting through it, as the untouched keep.txt below proves.
    ExpectFailure<IOException>([&] { Installer().Installed(); },
                               LinkMessage + (Previous() / "a.one" / "out").string());
    EXPECT_THROW(Installer().GuardLaunch(), IOException);
    EXPECT_EQ(ReadFile(outside), "keep");
    // With the client running the old folder is not cleared, so listing and the launch guard work
    // despite the link.
    clientRunning = true;
    EXPECT_EQ(Installer().Installed().size(), 1u);
    EXPECT_NE(Installer().GuardLaunch(), nullptr);
}

TEST_F(AddonLinks, ALinkInsideTheAddonFolderStopsChangesWhileCopying) {
    const auto a = MakeAddon(1, "1.0.0", {{"a.one", "One"}});
    Installer().Install(a.Listing, a.Archive, false);
    Installer().Installed();
    const fs::path outside = Temp().Write("outside/keep.txt", "keep");
    // A file link inside a managed package folder would be copied when the addon folder is staged.
    fs::create_symlink(outside, Addons() / "a.one" / "link.txt");
    const auto before = Snapshot(Addons());
    const auto a2 = MakeAddon(1, "2.0.0", {{"a.one", "One"}});

    // Install and uninstall both stage a copy and so meet the link. Both are refused, naming the
    // link, with no staging left and the outside file untouched.
    ExpectFailure<IOException>([&] { Installer().Install(a2.Listing, a2.Archive, false); },
                               LinkMessage + (Addons() / "a.one" / "link.txt").string());
    ExpectFailure<IOException>([&] { Installer().Uninstall(TestGuid(1)); },
                               LinkMessage + (Addons() / "a.one" / "link.txt").string());
    EXPECT_EQ(Snapshot(Addons()), before);
    EXPECT_FALSE(fs::exists(Next()));
    EXPECT_EQ(ReadFile(outside), "keep");
    // Listing does not copy, so it still works.
    EXPECT_EQ(Installer().Installed().size(), 1u);
}

TEST_F(AddonLinks, ALinkedPackageFolderIsRefusedBeforeItsManifestIsRead) {
    const fs::path outside = Temp().Write("outside/pkg/package.xml", "<Package id=\"z.other\"/>");
    fs::create_directories(UiPackages());
    // The per-user ui-packages folder holds a linked package folder whose manifest lies outside
    // it.
    fs::create_directory_symlink(outside.parent_path(), UiPackages() / "linked");
    const auto a = MakeAddon(1, "1.0.0", {{"a.one", "One"}});
    ExpectFailure<IOException>([&] { Installer().Install(a.Listing, a.Archive, false); },
                               LinkMessage + (UiPackages() / "linked").string());
    // The install stops while checking for conflicts, before the addon folder is even created.
    EXPECT_FALSE(fs::exists(Addons()));
}

} // namespace
