#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "addons/AddonListing.h"
#include "addons/AddonRelease.h"
#include "addons/InstalledAddon.h"
#include "client/LaunchGuard.h"
#include "platform/FileLock.h"
#include "support/Guid.h"

namespace twk::addons {

// The addon installer of one game-client folder.
//
// Every operation runs under the exclusive lock file ".addon-manager/operation.lock", so no two
// addon operations (in this or another process) and no client start overlap; a busy lock fails at
// once with an IOException, nobody waits. Installs and uninstalls build the new "UI/Addons" in the
// staging folder ".addon-manager/next" and swap it in with two folder moves, keeping the old folder
// as ".addon-manager/previous" until the next operation that runs while the client is closed. The
// receipts live inside the swapped folder, so they always describe the folders beside them.
// Folders without a receipt are never touched.
//
// The installer keeps no mutable state: one object may be used from several threads.
class AddonInstallation : public ILaunchGuard {
public:
    using RunningCheck = std::function<bool()>;

    static constexpr const char* ReceiptFileName = ".installed.json";
    static constexpr const char* LockFileName = "operation.lock";
    static constexpr const char* ApiVersionFileName = "addon-api.version.txt";
    static constexpr std::int64_t MaxReceiptBytes = 1048576;
    static constexpr std::int64_t MaxArchiveBytes = 33554432;
    static constexpr std::size_t MaxPackages = 32;

    // The client folder is made absolute. The running check answers whether the game client runs
    // (by default any "TWK.Client" process).
    explicit AddonInstallation(const std::filesystem::path& clientFolder, RunningCheck isClientRunning = {});

    const std::filesystem::path& ClientFolder() const { return clientFolder_; }
    // client folder/UI/Addons
    const std::filesystem::path& AddonFolder() const { return addonFolder_; }
    // client folder/.addon-manager
    const std::filesystem::path& ManagerFolder() const { return managerFolder_; }

    // The operation lock for a client start: held until the result goes. Null, and no lock taken,
    // when no addon operation ever ran in the client folder. Works while the client runs, then
    // repairs and deletes nothing.
    std::shared_ptr<void> GuardLaunch() override;
    // The guard factory for GameClientService: an installer for the client folder.
    static LaunchGuardFactory LaunchGuards();

    // The receipts, in stored order. Allowed while the client runs.
    std::vector<InstalledAddon> Installed() const;
    // Full paths of the addon folder's subfolders that no receipt owns, sorted ordinally.
    // Allowed while the client runs.
    std::vector<std::string> UnmanagedDirectories() const;
    // Installs or updates the listing's latest release from its archive bytes (the caller's).
    // acceptWarning confirms installing packages made for another addon API than the client's.
    void Install(const AddonListing& listing, std::string_view archive, bool acceptWarning) const;
    // Removes the package folders and the receipt of a managed addon; everything else stays.
    void Uninstall(const Guid& listingId) const;

    // The package-id rule: a valid segment of 3 to 128 characters from a-z, 0-9, ".", "_" and
    // "-", with at least one "." but none at either end and no "..", not starting with "twk.".
    static bool ValidId(std::optional<std::string_view> id);
    // Refuses a release the installer cannot place safely (InvalidDataException, or the strict
    // version rule's failure): bad versions, 0 or more than 32 packages, an invalid package id or
    // folder, a package version other than the release's, duplicate ids or folders (folders
    // ignoring case), or a requirement outside the release.
    static void ValidatePackages(const AddonRelease& release);

    // Refuses a path that is, or lies below, a symbolic link: raises IOException
    // "Addon paths cannot traverse symbolic links: " + the path as given. The path is made absolute
    // and each element from the path itself up to the root is looked at; missing elements pass.
    static void RejectLinks(const std::filesystem::path& path);
    // RejectLinks on the folder and on everything inside it, at any depth.
    static void RejectTreeLinks(const std::filesystem::path& folder);

private:
    FileLock Begin(bool requireClosed) const;
    std::vector<InstalledAddon> ReadReceipts() const;
    static void WriteReceipts(const std::filesystem::path& folder,
                              const std::vector<InstalledAddon>& receipts);
    void CheckConflicts(const AddonRelease& release, const InstalledAddon* existing,
                        const std::vector<InstalledAddon>& receipts) const;
    std::filesystem::path PrepareSnapshot() const;
    void Commit(const std::filesystem::path& staging) const;
    void ApplyStaged(
        const std::function<std::vector<InstalledAddon>(const std::filesystem::path& staging)>& change) const;
    static void RemovePackages(const std::filesystem::path& folder, const InstalledAddon* receipt);
    static void CopyTree(const std::filesystem::path& source, const std::filesystem::path& destination);
    std::filesystem::path PreviousFolder() const { return managerFolder_ / "previous"; }
    std::filesystem::path StagingFolder() const { return managerFolder_ / "next"; }
    bool ClientRuns() const;

    std::filesystem::path clientFolder_;
    std::filesystem::path addonFolder_;
    std::filesystem::path managerFolder_;
    RunningCheck isClientRunning_;
};

} // namespace twk::addons
