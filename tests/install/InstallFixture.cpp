/*
 * Implements InstallTest and its helpers: building published addons, copying catalog records with
 * a few members replaced, snapshotting a folder tree, and the per-test environment. SetUp points
 * XDG_DATA_HOME into the temporary folder so per-user data such as ui-packages stays per test, and
 * TearDown restores the previous value. Installer() returns a new AddonInstallation on each call,
 * whose running check counts calls in a shared counter and answers clientRunning.
 */
#include "InstallFixture.h"

#include <cstdlib>

namespace twk::test {

namespace fs = std::filesystem;
using namespace twk::addons;

PublishedAddon MakeAddon(int listing, const std::string& version, const std::vector<TestPackage>& packages,
                         const std::string& name) {
    // UpperCaseDigest gives the release an upper-case SHA-256 text, so every install also covers
    // digests that differ from the computed ones in case.
    return BuildAddon({.Number = listing,
                       .Name = name,
                       .Description = "Description",
                       .Author = "Author",
                       .Version = version,
                       .Api = "1.2.0",
                       .Packages = packages,
                       .UpperCaseDigest = true});
}

AddonRelease WithPackages(const AddonRelease& r, std::vector<std::optional<AddonPackage>> packages,
                          std::optional<std::string> version) {
    // An absent version keeps the release's own version, and every other member is carried over
    // unchanged.
    return AddonRelease(r.Id(), version ? version : r.Version(), r.Changelog(), r.Sha256(), r.Bytes(),
                        r.PublishedAt(), std::move(packages), r.DownloadPath());
}

AddonListing WithRelease(const AddonListing& l, std::optional<AddonRelease> release) {
    return AddonListing(l.Id(), l.Name(), l.Description(), l.Author(), std::move(release));
}

AddonRelease WithArchiveFacts(const AddonRelease& r, std::int64_t bytes, std::string sha256) {
    return AddonRelease(r.Id(), r.Version(), r.Changelog(), std::move(sha256), bytes, r.PublishedAt(),
                        r.Packages(), r.DownloadPath());
}

std::map<std::string, std::string> Snapshot(const fs::path& folder) {
    std::map<std::string, std::string> entries;
    // A missing folder gives an empty map, so it compares equal only to another missing or empty
    // folder.
    if (!fs::exists(fs::symlink_status(folder))) {
        return entries;
    }
    // The directory iterator does not follow directory links by default, so a linked folder is
    // recorded once as "<link>" and not entered.
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        const auto relative = fs::relative(it->path(), folder).string();
        // The link test comes first because is_directory and is_regular_file follow links and
        // would report the target instead.
        if (it->is_symlink()) {
            entries[relative] = "<link>";
        } else if (it->is_directory()) {
            entries[relative] = "<dir>";
        } else if (it->is_regular_file()) {
            entries[relative] = ReadFile(it->path());
        } else {
            entries[relative] = "<special>";
        }
    }
    return entries;
}

void InstallTest::SetUp() {
    client_ = temp_.Path() / "client";
    // Written with a leading blank and a line end, so every test also runs the installer on a
    // padded API version file.
    temp_.Write("client/addon-api.version.txt", " 1.2.0\n");
    // Any value already set is saved, so TearDown can restore it or unset the variable if there
    // was none.
    if (const char* home = std::getenv("XDG_DATA_HOME")) {
        savedDataHome_ = home;
    }
    ::setenv("XDG_DATA_HOME", (temp_.Path() / "data").c_str(), 1);
}

void InstallTest::TearDown() {
    if (savedDataHome_) {
        ::setenv("XDG_DATA_HOME", savedDataHome_->c_str(), 1);
    } else {
        ::unsetenv("XDG_DATA_HOME");
    }
}

AddonInstallation InstallTest::Installer() const {
    // The counter is shared through the shared_ptr, so call numbers keep counting across the
    // separate installers a test creates. clientRunning and onRunningCheck are read at each call,
    // so a test may change them after Installer() returned, but the installer must not outlive the
    // fixture it points to.
    return AddonInstallation(client_, [this, calls = runningChecks] {
        ++*calls;
        if (onRunningCheck) {
            onRunningCheck(*calls);
        }
        return clientRunning;
    });
}

} // namespace twk::test
