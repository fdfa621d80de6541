#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BuildConfig.h"

#include "UpdateProgress.h"
#include "downloads/DownloadProgress.h"

namespace twk {
class HttpPatchServerService;
class Process;
} // namespace twk

namespace twk::updater {

// The updater's whole job: stop the launcher, fetch and unpack its newest package, copy it over
// the launcher's folder and start the launcher again. Every member blocks; the window runs the
// procedure on a background task.
class LauncherUpdater {
public:
    // Result codes of UpdateLauncher.
    static constexpr int Updated = 0;
    static constexpr int LauncherNotStopped = 1;
    static constexpr int DownloadFailed = 2;
    static constexpr int UnpackFailed = 3;
    static constexpr int FilesNotReplaced = 4; // the launcher was restarted all the same
    static constexpr int LauncherFileUnknown = 5;
    static constexpr int RestartFailed = 6;
    static constexpr int LauncherFolderUnknown = 7;

    // The program file of the updater itself carries this in its name; the running updater's files
    // are written beside themselves with ".tmp" appended, for the launcher to move into place.
    static constexpr const char* UpdaterName = "TWK.Launcher.Updater";

    // The launcher's own version, in its folder; it comes with the package.
    static constexpr const char* LauncherVersionFileName = BuildConfig::LauncherVersionFileName;

    // The launcher's program file carries exactly this name (".exe" added on Windows).
    static constexpr const char* LauncherName = "TWK.Launcher";

    // How long the restarted launcher must keep running for the restart to count.
    static constexpr std::chrono::milliseconds RestartSettleTime{1000};

    // The running launcher with this id: a process whose program file and process name are the
    // launcher's. Raises ArgumentException for an id of no running process or of any other
    // program, as the update stops every process of that name and writes into that program's folder.
    static Process GetLauncherProcess(std::int32_t pid);

    // Reports each stage, and each download report, to `progress` on the calling thread in order.
    // Failures outside the steps' own handling (a launcher that cannot be signalled at the last
    // step, a restart that fails for another reason than a busy file) are passed on.
    static int UpdateLauncher(const Process& launcher, const UpdateProgressSink& progress);

    // Stops every process of the current user with the launcher's program name, then the launcher
    // itself, waiting for each to end. False when one of the others could not be stopped.
    static bool TryKillProcesses(const Process& launcher);

    // The newest launcher package in a new file of the temporary root, or nothing.
    static std::optional<std::filesystem::path> DownloadLatestLauncher(const DownloadProgressSink& progress);

    // The package unpacked into a new folder of the temporary root, or nothing.
    static std::optional<std::filesystem::path> ExtractLauncher(const std::filesystem::path& package);

    // Copies the tree below `source` over `target`, folder by folder; nothing in the target is
    // deleted. The launcher's version file is copied last, and only when everything else was.
    // False when any file or folder could not be written.
    static bool ReplaceLauncher(const std::filesystem::path& source, const std::filesystem::path& target);

    // Copies the files into the folder one by one; the first that cannot be copied ends the folder.
    static bool CopyFiles(const std::vector<std::filesystem::path>& files,
                          const std::filesystem::path& target);

    // Deletes the package file, then the unpacked folder; failures are only logged.
    static void Cleanup(const std::filesystem::path& package, const std::filesystem::path& folder);

    // The patch-server client of the procedure, made on first use with the built-in address.
    static std::shared_ptr<HttpPatchServerService> PatchServer();
    // Points the procedure at another patch server (a local one); later calls use the new client.
    static void UsePatchServer(std::string baseUrl);

private:
    // ReplaceLauncher's copy of one folder and those below it, leaving out the held-back file.
    static bool CopyTree(const std::filesystem::path& source, const std::filesystem::path& target,
                         const std::filesystem::path& heldBack);
};

} // namespace twk::updater
