/*
 * Tests how addons are installed into a client folder and removed from it, and how that work is
 * guarded against a running client and against a held operation lock. Each test builds an addon
 * listing and archive with MakeAddon, runs it through Installer(), and checks folder snapshots. It
 * compares three folders: the live addon folder, the old folder kept aside in Previous(), and the
 * staging folder Next(). The fixture's clientRunning flag and onRunningCheck hook decide what each
 * running check reports, and runningChecks counts those checks. LockHolder forks a child process
 * that holds the operation lock, so the lock can also be busy from outside this process.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

#include "InstallFixture.h"
#include "addons/AddonJsonContext.h"
#include "client/GameClientService.h"
#include "platform/FileLock.h"
#include "support/TextFile.h"
#include "support/WorkingFolder.h"

using namespace twk;
using namespace twk::addons;
using namespace twk::test;
namespace fs = std::filesystem;
using ::testing::ElementsAre;

namespace {

std::vector<std::string> ListingNames(const std::vector<InstalledAddon>& receipts) {
    std::vector<std::string> names;
    for (const auto& r : receipts) {
        names.push_back(r.Name().value_or("<none>") + "@" + r.Version().value_or("<none>"));
    }
    return names;
}

class AddonInstall : public InstallTest {};

TEST_F(AddonInstall, FirstInstallBuildsTheAddonFolderWithItsReceipt) {
    const auto addon =
        MakeAddon(1, "1.0.0", {{"my.addon-ui", "MyUi"}, {"my.addon-core", "Core"}}, "My Addon");
    ASSERT_FALSE(fs::exists(Client() / "UI"));

    Installer().Install(addon.Listing, addon.Archive, false);

    EXPECT_EQ(ReadFile(Addons() / "my.addon-ui" / "main.lua"), "-- my.addon-ui 1.0.0\n");
    EXPECT_TRUE(fs::exists(Addons() / "my.addon-core" / "package.xml"));
    // A first install has no old folder to keep, and staging is gone.
    EXPECT_FALSE(fs::exists(Previous()));
    EXPECT_FALSE(fs::exists(Next()));

    // The receipt holds the listing and release ids, the name, the version and the package folders
    // in archive order, and .installed.json must be byte-equal to that one receipt as written by
    // WriteReceipts.
    const InstalledAddon expected(TestGuid(1), TestGuid(1001), "My Addon", "1.0.0",
                                  std::vector<std::optional<std::string>>{"my.addon-ui", "my.addon-core"});
    EXPECT_THAT(Installer().Installed(), ElementsAre(expected));
    EXPECT_EQ(ReadFile(Addons() / ".installed.json"), AddonJsonContext::WriteReceipts({expected}));
    EXPECT_THAT(Installer().UnmanagedDirectories(), ::testing::IsEmpty());
}

TEST_F(AddonInstall, UpdateDropsRemovedPackagesKeepsTheOldFolderAsideAndMovesTheReceiptLast) {
    const auto first = MakeAddon(1, "1.0.0", {{"a.one", "One"}, {"a.two", "Two"}}, "A");
    const auto other = MakeAddon(2, "3.0.0", {{"b.only", "Only"}}, "B");
    const auto update = MakeAddon(1, "1.1.0", {{"a.one", "One"}}, "A");
    const auto installer = Installer();
    installer.Install(first.Listing, first.Archive, false);
    installer.Install(other.Listing, other.Archive, false);
    // The snapshot is taken after both installs, so the folder set aside by the update must match
    // the whole live folder as it was, including B's folder, which the update does not touch.
    const auto before = Snapshot(Addons());

    installer.Install(update.Listing, update.Archive, false);

    EXPECT_FALSE(fs::exists(Addons() / "a.two"));
    EXPECT_EQ(ReadFile(Addons() / "a.one" / "main.lua"), "-- a.one 1.1.0\n");
    EXPECT_TRUE(fs::exists(Addons() / "b.only" / "main.lua"));
    // The old folder stays aside, whole, until the next operation that runs with the client closed.
    EXPECT_EQ(Snapshot(Previous()), before);

    // The updated receipt moves to the end of the list. This listing runs with the client closed,
    // so it also removes the folder kept aside, as the next line checks.
    EXPECT_THAT(ListingNames(installer.Installed()), ElementsAre("B@3.0.0", "A@1.1.0"));
    EXPECT_FALSE(fs::exists(Previous()));
}

TEST_F(AddonInstall, ReleaseVersionsCompareNumerically) {
    const auto installer = Installer();
    const auto v290 = MakeAddon(1, "2.9.0", {{"my.pack", "P"}});
    installer.Install(v290.Listing, v290.Archive, false);

    const auto v2100 = MakeAddon(1, "2.10.0", {{"my.pack", "P"}});
    // 2.10.0 must count as newer than 2.9.0; comparing the versions as text would put it lower.
    installer.Install(v2100.Listing, v2100.Archive, false);
    // The same version installs again.
    installer.Install(v2100.Listing, v2100.Archive, false);
    EXPECT_THAT(ListingNames(installer.Installed()), ElementsAre("Addon@2.10.0"));

    const auto before = Snapshot(Addons());
    // Going back to 2.9.0 is refused, and the live folder is left exactly as it was.
    ExpectFailure<InvalidDataException>([&] { installer.Install(v290.Listing, v290.Archive, false); },
                                        "The catalog release is older than your installed version.");
    EXPECT_EQ(Snapshot(Addons()), before);
}

TEST_F(AddonInstall, UninstallRemovesExactlyTheReceiptsFolders) {
    const auto a = MakeAddon(1, "1.0.0", {{"a.one", "One"}, {"a.two", "Two"}}, "A");
    const auto b = MakeAddon(2, "1.0.0", {{"b.one", "One"}}, "B");
    const auto installer = Installer();
    installer.Install(a.Listing, a.Archive, false);
    installer.Install(b.Listing, b.Archive, false);
    // A folder without a receipt, a loose file, and saved variables named like a package show that
    // Uninstall removes only the folders listed in the receipt.
    Temp().Write("client/UI/Addons/Zeta/own.lua", "mine");
    Temp().Write("client/UI/Addons/Alpha/own.lua", "mine");
    Temp().Write("client/UI/Addons/loose.txt", "loose");
    Temp().Write("client/SavedVariables/a.one.lua", "saved");

    installer.Uninstall(TestGuid(1));

    EXPECT_FALSE(fs::exists(Addons() / "a.one"));
    EXPECT_FALSE(fs::exists(Addons() / "a.two"));
    EXPECT_TRUE(fs::exists(Addons() / "b.one" / "main.lua"));
    EXPECT_EQ(ReadFile(Addons() / "loose.txt"), "loose");
    EXPECT_EQ(ReadFile(Client() / "SavedVariables" / "a.one.lua"), "saved");
    EXPECT_THAT(ListingNames(installer.Installed()), ElementsAre("B@1.0.0"));
    // Only directories without a receipt are reported, in sorted order (Alpha before Zeta,
    // although Zeta was written first); the loose file is not listed.
    EXPECT_THAT(installer.UnmanagedDirectories(),
                ElementsAre((Addons() / "Alpha").string(), (Addons() / "Zeta").string()));

    const auto before = Snapshot(Addons());
    // A second uninstall of the same id is refused and changes nothing.
    ExpectFailure<InvalidOperationException>([&] { installer.Uninstall(TestGuid(1)); },
                                             "This addon is not managed by the launcher.");
    EXPECT_EQ(Snapshot(Addons()), before);
}

TEST_F(AddonInstall, ListingInAFreshClientFolderFindsNothing) {
    EXPECT_THAT(Installer().Installed(), ::testing::IsEmpty());
    EXPECT_THAT(Installer().UnmanagedDirectories(), ::testing::IsEmpty());
    // Even a listing in an empty client folder creates the manager folder and its operation.lock.
    EXPECT_TRUE(fs::exists(Manager() / "operation.lock"));
}

TEST_F(AddonInstall, RefusesArchivesThatAreNotTheRelease) {
    const auto addon = MakeAddon(1, "1.0.0", {{"my.pack", "P"}});
    const auto& release = *addon.Listing.LatestRelease();
    const auto size = static_cast<std::int64_t>(addon.Archive.size());
    // The release digest is made lower case so that the cases below can give it in a known letter
    // case.
    std::string lowerDigest = *release.Sha256();
    for (char& c : lowerDigest) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    std::string wrongDigest = lowerDigest;
    // Changing only the first character keeps the length and gives another digest: a '0' becomes
    // '1', and anything else becomes '0'.
    wrongDigest[0] = wrongDigest[0] == '0' ? '1' : '0';
    // One byte over MaxArchiveBytes is refused for size even when the announced size and digest
    // both match the archive.
    const std::string tooBig(static_cast<std::size_t>(AddonInstallation::MaxArchiveBytes) + 1, 'x');
    struct Case {
        const char* label;
        std::string archive;
        AddonRelease release;
        std::string message;
    } cases[] = {
        {"one byte more", addon.Archive + "x", release, "The addon ZIP size does not match the release."},
        {"over 32 MiB as announced", tooBig,
         WithArchiveFacts(release, static_cast<std::int64_t>(tooBig.size()), lowerDigest),
         "The addon ZIP size does not match the release."},
        {"negative size", addon.Archive, WithArchiveFacts(release, -1, lowerDigest),
         "The addon ZIP size does not match the release."},
        {"other digest", addon.Archive, WithArchiveFacts(release, size, wrongDigest),
         "The addon ZIP checksum does not match the release."},
        {"no digest", addon.Archive, WithArchiveFacts(release, size, ""),
         "The addon ZIP checksum does not match the release."},
    };
    // Each case passes its label, so a failure names the case that broke.
    for (const auto& c : cases) {
        ExpectFailure<InvalidDataException>(
            [&] { Installer().Install(WithRelease(addon.Listing, c.release), c.archive, false); }, c.message,
            c.label);
    }
    ExpectFailure<InvalidDataException>(
        [&] { Installer().Install(WithRelease(addon.Listing, std::nullopt), addon.Archive, false); },
        "No release is available.");
    // None of the refused archives left an addon folder behind.
    EXPECT_FALSE(fs::exists(Addons()));

    // A digest differing only in letter case is the same digest.
    Installer().Install(WithRelease(addon.Listing, WithArchiveFacts(release, size, lowerDigest)),
                        addon.Archive, false);
    EXPECT_TRUE(fs::exists(Addons() / "my.pack"));
}

TEST_F(AddonInstall, AnotherAddonApiNeedsConfirmation) {
    // The two packages name different addon API versions, so an install without confirmation
    // (third argument false) is refused before anything is written.
    const auto addon = MakeAddon(1, "1.0.0", {{"my.pack", "P", "1.2.9"}, {"my.other", "O", "1.3.0"}});
    ExpectFailure<InvalidOperationException>(
        [&] { Installer().Install(addon.Listing, addon.Archive, false); },
        "This addon targets a different addon API version. Confirmation is required.");
    EXPECT_FALSE(fs::exists(Addons()));
    Installer().Install(addon.Listing, addon.Archive, true);
    EXPECT_TRUE(fs::exists(Addons() / "my.other"));

    fs::remove(Client() / "addon-api.version.txt");
    // Without the client's API file, even a confirmed install fails, with an IOException.
    ExpectFailure<IOException>([&] { Installer().Install(addon.Listing, addon.Archive, true); },
                               "Update Emberhold before managing addons; addon API metadata is missing.");
    Temp().Write("client/addon-api.version.txt", "1.2");
    // "1.2" has only two parts, so it is refused as an invalid version.
    ExpectFailure<InvalidDataException>([&] { Installer().Install(addon.Listing, addon.Archive, true); },
                                        "Invalid addon version; expected major.minor.patch.");
}

TEST_F(AddonInstall, ARunningClientStopsChangesButNotListing) {
    const auto v1 = MakeAddon(1, "1.0.0", {{"my.pack", "P"}});
    const auto v2 = MakeAddon(1, "2.0.0", {{"my.pack", "P"}});
    Installer().Install(v1.Listing, v1.Archive, false);
    Installer().Install(v2.Listing, v2.Archive, false);
    // Installing v2 over v1 leaves v1 aside, which gives the running-client checks below a folder
    // to leave alone.
    ASSERT_TRUE(fs::exists(Previous()));
    const auto live = Snapshot(Addons());
    const auto aside = Snapshot(Previous());

    clientRunning = true;
    ExpectFailure<IOException>([&] { Installer().Install(v2.Listing, v2.Archive, false); },
                               "Close Emberhold before managing addons.");
    ExpectFailure<IOException>([&] { Installer().Uninstall(TestGuid(1)); },
                               "Close Emberhold before managing addons.");
    EXPECT_FALSE(fs::exists(Next()));

    EXPECT_THAT(ListingNames(Installer().Installed()), ElementsAre("Addon@2.0.0"));
    EXPECT_THAT(Installer().UnmanagedDirectories(), ::testing::IsEmpty());
    // While the client runs, listing and GuardLaunch still work; only Install and Uninstall are
    // refused.
    EXPECT_NE(Installer().GuardLaunch(), nullptr);
    // The client may be loading the folders: nothing was tidied away.
    EXPECT_EQ(Snapshot(Previous()), aside);
    EXPECT_EQ(Snapshot(Addons()), live);

    // Once the client is closed, the next listing removes the folder kept aside.
    clientRunning = false;
    Installer().Installed();
    EXPECT_FALSE(fs::exists(Previous()));
}

TEST_F(AddonInstall, AClientStartedWhileStagingStopsTheSwap) {
    const auto v1 = MakeAddon(1, "1.0.0", {{"my.pack", "P"}});
    const auto v2 = MakeAddon(1, "2.0.0", {{"my.pack", "P"}});
    Installer().Install(v1.Listing, v1.Archive, false);
    Installer().Installed();
    const auto live = Snapshot(Addons());

    // The first check is the lock's; the second comes right before the folders are swapped.
    onRunningCheck = [this](int call) {
        // Check 1 (the lock's) sees the client closed; check 2, just before the swap, sees it
        // running.
        if (call == 2) {
            clientRunning = true;
        }
    };
    *runningChecks = 0;
    ExpectFailure<IOException>([&] { Installer().Install(v2.Listing, v2.Archive, false); },
                               "Close Emberhold before managing addons.");
    // Exactly two checks ran, so the install stopped at the swap and left no staging or aside
    // folder behind.
    EXPECT_EQ(*runningChecks, 2);
    EXPECT_EQ(Snapshot(Addons()), live);
    EXPECT_FALSE(fs::exists(Next()));
    EXPECT_FALSE(fs::exists(Previous()));
}

TEST_F(AddonInstall, AnInterruptedCommitIsRepairedOnlyWhileTheClientIsClosed) {
    const auto addon = MakeAddon(1, "1.0.0", {{"my.pack", "P"}});
    Installer().Install(addon.Listing, addon.Archive, false);
    const auto live = Snapshot(Addons());
    // As if the process ended between the two moves of a commit.
    fs::rename(Addons(), Previous());
    Temp().Write("client/.addon-manager/next/half.txt", "staged");

    clientRunning = true;
    // The listing comes back empty because the live folder is missing, and with the client running
    // nothing is moved back.
    EXPECT_THAT(Installer().Installed(), ::testing::IsEmpty());
    EXPECT_NE(Installer().GuardLaunch(), nullptr);
    EXPECT_FALSE(fs::exists(Addons()));
    EXPECT_EQ(Snapshot(Previous()), live);

    clientRunning = false;
    // With the client closed, the listing first moves the aside folder back into place, so the
    // receipt is found again.
    EXPECT_THAT(ListingNames(Installer().Installed()), ElementsAre("Addon@1.0.0"));
    EXPECT_EQ(Snapshot(Addons()), live);
    EXPECT_FALSE(fs::exists(Previous()));

    // Leftover staging goes with the next install, not before.
    EXPECT_TRUE(fs::exists(Next() / "half.txt"));
    // The install clears the leftover staging first, so the stray file does not reach the live
    // folder.
    Installer().Install(addon.Listing, addon.Archive, false);
    EXPECT_FALSE(fs::exists(Next()));
    EXPECT_FALSE(fs::exists(Addons() / "half.txt"));
}

// Runs a child process that holds the client folder's operation lock until the object goes.
class LockHolder {
public:
    // The ready pipe carries one byte once the child holds the lock. The child then blocks reading
    // the release pipe until the parent closes its end.
    explicit LockHolder(const fs::path& lockFile) {
        int ready[2];
        int release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0) {
            throw std::runtime_error("pipe");
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            // If Acquire throws, the child exits without writing, so the parent's read reaches end
            // of file and Locked() stays false.
            try {
                auto lock = FileLock::Acquire(lockFile);
                char c = 1;
                (void)!::write(ready[1], &c, 1);
                (void)!::read(release[0], &c, 1);
            } catch (...) {
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        // The parent keeps only this write end. Closing it lets the child's read return, so the
        // child exits and its lock is freed.
        releaseFd_ = release[1];
        char c = 0;
        locked_ = ::read(ready[0], &c, 1) == 1;
        ::close(ready[0]);
    }
    // Waiting for the child means the lock is free before the test goes on.
    ~LockHolder() {
        ::close(releaseFd_);
        ::waitpid(pid_, nullptr, 0);
    }
    bool Locked() const { return locked_; }

private:
    pid_t pid_ = -1;
    int releaseFd_ = -1;
    bool locked_ = false;
};

TEST_F(AddonInstall, ABusyLockFailsAtOnceInThisProcessAndFromAnother) {
    const auto addon = MakeAddon(1, "1.0.0", {{"my.pack", "P"}});
    const auto installer = Installer();
    installer.Install(addon.Listing, addon.Archive, false);
    // Every operation, including listing and GuardLaunch, must fail while the lock is held by
    // someone else.
    const std::function<void()> operations[] = {
        [&] { installer.Install(addon.Listing, addon.Archive, false); },
        [&] { installer.Uninstall(TestGuid(1)); },
        [&] { installer.Installed(); },
        [&] { installer.UnmanagedDirectories(); },
        [&] { Installer().GuardLaunch(); },
    };
    // Each failure must be an IOException that FileLock recognises as a lock held elsewhere, and
    // it must come within two seconds, so no operation waits for the lock.
    const auto expectBusy = [&](const char* holder) {
        for (const auto& operation : operations) {
            const auto start = std::chrono::steady_clock::now();
            try {
                operation();
                ADD_FAILURE() << holder << ": the operation ran under a held lock";
            } catch (const IOException& e) {
                EXPECT_TRUE(FileLock::IsHeldElsewhere(e)) << holder << ": " << e.what();
            }
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << holder;
        }
    };
    {
        // The guard holds the lock only until the end of this block.
        const auto guard = Installer().GuardLaunch();
        ASSERT_NE(guard, nullptr);
        expectBusy("a guard in this process");
    }
    {
        LockHolder other(Manager() / "operation.lock");
        ASSERT_TRUE(other.Locked());
        expectBusy("another process");
    }
    // With both holders gone, the lock is free again and the install is unchanged.
    EXPECT_THAT(ListingNames(installer.Installed()), ElementsAre("Addon@1.0.0"));
}

TEST_F(AddonInstall, GuardLaunchTakesNoLockWhereNoAddonOperationEverRan) {
    // With no manager folder, GuardLaunch returns null and creates neither the manager folder nor
    // the UI folder.
    EXPECT_EQ(Installer().GuardLaunch(), nullptr);
    EXPECT_FALSE(fs::exists(Manager()));
    EXPECT_FALSE(fs::exists(Client() / "UI"));
}

class LaunchWithAddonLock : public InWorkingFolder {};

TEST_F(LaunchWithAddonLock, AClientStartFailsAtOnceWhileAnAddonOperationHoldsTheLock) {
    const fs::path client = Folder() / "client";
    // The game client service reads the client path from this settings file in the working folder.
    TextFile::WriteAll("LauncherSettings.json", "{\"ClientPath\": \"" + client.string() + "\"}");
    // The running check always reports the client as closed.
    AddonInstallation installer(client, [] { return false; });
    // Listing creates the manager folder, so GuardLaunch below takes a real lock, unlike in a
    // folder where no operation has run.
    installer.Installed();
    GameClientService service(AddonInstallation::LaunchGuards());
    {
        const auto held = installer.GuardLaunch();
        try {
            service.Launch("127.0.0.1", 1, "x");
            ADD_FAILURE() << "started under a held lock";
        } catch (const IOException& e) {
            EXPECT_TRUE(FileLock::IsHeldElsewhere(e)) << e.what();
        }
        // The start stopped at the lock before it wrote any logs folder.
        EXPECT_FALSE(fs::exists("logs"));
    }
    // Free again: the start gets past the lock and fails only because there is no client here.
    EXPECT_THROW(service.Launch("127.0.0.1", 1, "x"), FileNotFoundException);
    // The listing runs again once the guard is gone, so the lock was released.
    EXPECT_NO_THROW(installer.Installed());
}

} // namespace
