/*
 * Carries out the launcher update as one blocking sequence. UpdateLauncher checks the launcher's
 * program path, stops every launcher process, downloads and unpacks the newest package into the
 * temporary root, copies the unpacked tree over the launcher's folder, deletes the temporary files
 * and starts the launcher again. A stage is reported to the progress sink before each step runs.
 * Each step before the copy that fails returns its own result code, and no later step runs. A
 * failed copy still goes on to clean up and restart. The patch-server client is shared state
 * behind a mutex, and ReplaceLauncher, CopyTree and CopyFiles turn copy errors into false rather
 * than exceptions.
 */
#include "LauncherUpdater.h"

#include <algorithm>
#include <mutex>

#include "BuildConfig.h"
#include "downloads/LauncherTempDirectory.h"
#include "files/FileReplacement.h"
#include "files/FileRetry.h"
#include "patching/PatchArchive.h"
#include "patchserver/HttpPatchServerService.h"
#include "platform/Process.h"
#include "support/Exceptions.h"
#include "support/Log.h"
#include "support/ZipArchive.h"

namespace twk::updater {

namespace fs = std::filesystem;

namespace {

// Guards every read and write of `server`, so that the lazy creation in PatchServer and a
// replacement by UsePatchServer never overlap.
std::mutex serverMutex;
// Empty until the first PatchServer or UsePatchServer call. Callers keep their own shared_ptr, so
// a replacement does not end a client that is already in use.
std::shared_ptr<HttpPatchServerService> server;

// Does nothing when no sink is set. The percentage stays empty for stages that have nothing to
// measure.
void Report(const UpdateProgressSink& progress, UpdateStage stage,
            std::optional<double> percent = std::nullopt) {
    if (progress) {
        progress(UpdateProgress{stage, percent});
    }
}

// The entries directly in a folder, by name, so that the order of the copies and of their log
// lines does not depend on the file system.
struct FolderListing {
    std::vector<fs::path> Files;
    std::vector<fs::path> Folders;
};

// Lists one level only; CopyTree descends into Folders itself. Links and entries of any other kind
// go in neither list.
FolderListing List(const fs::path& folder) {
    FolderListing listing;
    for (const auto& entry : fs::directory_iterator(folder)) {
        // Nothing is followed: the unpacked tree holds only files and folders of its own.
        const auto status = entry.symlink_status();
        if (fs::is_regular_file(status)) {
            listing.Files.push_back(entry.path());
        } else if (fs::is_directory(status)) {
            listing.Folders.push_back(entry.path());
        }
    }
    std::sort(listing.Files.begin(), listing.Files.end());
    std::sort(listing.Folders.begin(), listing.Folders.end());
    return listing;
}

} // namespace

// Created with the built-in URL on the first call; later calls return that same client until
// UsePatchServer replaces it.
std::shared_ptr<HttpPatchServerService> LauncherUpdater::PatchServer() {
    std::lock_guard lock(serverMutex);
    if (!server) {
        server = std::make_shared<HttpPatchServerService>(BuildConfig::PatchServerUrl);
    }
    return server;
}

void LauncherUpdater::UsePatchServer(std::string baseUrl) {
    std::lock_guard lock(serverMutex);
    server = std::make_shared<HttpPatchServerService>(std::move(baseUrl));
}

Process LauncherUpdater::GetLauncherProcess(std::int32_t pid) {
    const std::string id = std::to_string(pid);
    // Ids of zero and below name process groups or every process to the system's kill, never one
    // launcher.
    if (pid <= 0) {
        throw ArgumentException("Process with an Id of " + id + " is not running.");
    }
    Process process = Process::GetProcessById(pid);
    const std::string launcherName = Process::ProgramFileName(LauncherName);
    const auto& program = process.MainModuleFileName();
    // A main-module path that cannot be read also fails the check, so such a process is never
    // taken for the launcher. Both the module's file name and the process name must equal
    // ProgramFileName(LauncherName).
    if (!program || program->filename() != launcherName || process.ProcessName() != launcherName) {
        const std::string runs = program ? program->string() : std::string("an unknown program");
        throw ArgumentException("Process with an Id of " + id + " is not the launcher: it runs " + runs +
                                " named \"" + process.ProcessName() + "\".");
    }
    return process;
}

// Every early return except RestartFailed happens before anything is written to the launcher's
// folder. A partial copy does not return early, so the temporary files are still removed and a
// launcher is still started.
int LauncherUpdater::UpdateLauncher(const Process& launcher, const UpdateProgressSink& progress) {
    Log::Information("Getting launcher process info");
    const auto& mainModule = launcher.MainModuleFileName();
    if (!mainModule) {
        Log::Error("Unable to get launcher info - MainModule was null");
        return LauncherFileUnknown;
    }
    const fs::path launcherFile = *mainModule;
    const fs::path launcherFolder = launcherFile.parent_path();
    // A bare file name has an empty parent path, which names no folder to install into.
    if (launcherFolder.empty()) {
        Log::Error("Unable to get launcher parent directory");
        return LauncherFolderUnknown;
    }

    Report(progress, UpdateStage::ClosingLauncher);
    // Nothing has been downloaded yet, so a launcher that keeps running leaves its files
    // untouched.
    if (!TryKillProcesses(launcher)) {
        return LauncherNotStopped;
    }

    Report(progress, UpdateStage::Downloading, 0.0);
    // Each download report is passed on as Reconnecting while a retry is pending (RetryIn is set)
    // and as Downloading otherwise, both with the download's percentage.
    const auto package = DownloadLatestLauncher([&progress](const DownloadProgress& report) {
        Report(progress, report.RetryIn ? UpdateStage::Reconnecting : UpdateStage::Downloading,
               report.Percent());
    });
    if (!package) {
        return DownloadFailed;
    }

    Report(progress, UpdateStage::Unpacking);
    const auto unpacked = ExtractLauncher(*package);
    std::error_code ec;
    // The error_code overload of is_directory gives false instead of throwing when the folder
    // cannot be checked.
    if (!unpacked || !fs::is_directory(*unpacked, ec)) {
        return UnpackFailed;
    }

    Report(progress, UpdateStage::Installing);
    // A failed copy is only logged here. The result becomes FilesNotReplaced at the end, after
    // cleanup and restart.
    const bool replaced = ReplaceLauncher(*unpacked, launcherFolder);
    if (!replaced) {
        Log::Error("Failed to replace one or more launcher files, the update did not complete");
    }

    Report(progress, UpdateStage::CleaningUp);
    // Runs after a good copy and after a failed one. Its own failures are only logged and never
    // change the result.
    Cleanup(*package, *unpacked);

    Report(progress, UpdateStage::Restarting);
    Log::Information(replaced ? "Done! Restarting launcher"
                              : "Restarting launcher without a completed update");
    const std::string launcherPath = fs::absolute(launcherFile).string();
    // Started directly with an empty argument list, never through a shell command line. Its
    // standard streams are ours, and the launcher that read them is gone: a write there must fail
    // rather than end the new launcher.
    ProcessStartInfo start;
    start.FileName = launcherFile;
    start.IgnoreBrokenPipe = true;
    // Tries to start the launcher up to FileRetry::DefaultAttempts times, waiting DefaultDelay
    // between tries and logging each failure. A program file that was just written can still be
    // locked for a moment.
    const Process restarted = FileRetry::Execute<Process>(
        [&] { return Process::Start(start); }, FileRetry::DefaultAttempts, FileRetry::DefaultDelay,
        [&](int attempt, const std::exception& failure) {
            Log::Warning("{Launcher} is locked, retrying (attempt {Attempt}/{Attempts}): {Message}",
                         launcherPath, attempt, FileRetry::DefaultAttempts, failure.what());
        });
    // A launcher that dies while starting has usually done so within this time; checking at once
    // would almost always find it still running.
    if (restarted.WaitForExit(RestartSettleTime)) {
        // The process has already ended, so this wait returns at once. A missing exit code is
        // logged as "unknown".
        const auto code = restarted.WaitForExit();
        Log::Error("The restarted launcher {Launcher} is not running, exit code {Code}", launcherPath,
                   code ? std::to_string(*code) : std::string("unknown"));
        return RestartFailed;
    }
    // A copy failure outranks a good restart: the launcher is running, but the caller still learns
    // that the update is incomplete.
    return replaced ? Updated : FilesNotReplaced;
}

// Each Kill is followed by WaitForExit, so no stopped instance is still exiting when the download
// and copy begin.
bool LauncherUpdater::TryKillProcesses(const Process& launcher) {
    const std::string& name = launcher.ProcessName();
    Log::Information("Stopping any existing launcher processes named {ProcessName}", name);
    try {
        // Only the current user's processes of exactly this program: another user's launcher is
        // not ours to stop, and a longer name that merely starts the same is another program.
        for (const Process& instance : Process::GetProcessesByName(name)) {
            instance.Kill();
            instance.WaitForExit();
        }
    } catch (const std::exception& ex) {
        Log::Error(ex, "Unable to stop launcher process");
        return false;
    }
    // Outside the try: an error while stopping the given launcher is not turned into false.
    launcher.Kill();
    launcher.WaitForExit();
    return true;
}

// UpdateVersions runs before DownloadLauncherAsync on the same client. An exception from either
// call becomes an empty result and a log line.
std::optional<fs::path> LauncherUpdater::DownloadLatestLauncher(const DownloadProgressSink& progress) {
    Log::Information("Downloading new launcher");
    try {
        const auto service = PatchServer();
        service->UpdateVersions();
        return service->DownloadLauncherAsync(progress);
    } catch (const std::exception& ex) {
        Log::Error(ex, "Unable to download latest launcher");
        return std::nullopt;
    }
}

// Each call unpacks into a new name from LauncherTempDirectory. create_directory returns false
// when that folder already exists, and this is raised as an error so that nothing already there is
// mixed into the unpacked files.
std::optional<fs::path> LauncherUpdater::ExtractLauncher(const fs::path& package) {
    Log::Information("Extracting {Archive}", fs::absolute(package));
    try {
        const ZipArchive archive = ZipArchive::OpenRead(package);
        const fs::path folder = LauncherTempDirectory::NewFilePath();
        if (!fs::create_directory(folder)) {
            throw IOException("The folder '" + folder.string() + "' already exists.", EEXIST);
        }
        PatchArchive::ExtractToDirectory(archive, folder);
        return folder;
    } catch (const std::exception& ex) {
        Log::Error(ex, "Unable to extract archive");
        return std::nullopt;
    }
}

// Example: a package holds the version file, b.dll and a/x.dll. CopyTree writes b.dll and a/x.dll,
// then CopyFiles writes the version file alone. If CopyTree returns false, && stops the expression
// and the version file is never written. A package without a regular version file is copied in one
// pass with an empty held-back path.
bool LauncherUpdater::ReplaceLauncher(const fs::path& source, const fs::path& target) {
    // The launcher offers an update for as long as its version file names an older version. That
    // file goes in last, and only once every other file is in place: a partly replaced launcher
    // must keep offering the update that would finish it.
    const fs::path versionFile = source / LauncherVersionFileName;
    std::error_code ec;
    const bool versioned = fs::is_regular_file(fs::symlink_status(versionFile, ec));
    return CopyTree(source, target, versioned ? versionFile : fs::path()) &&
           (!versioned || CopyFiles({versionFile}, target));
}

// Copies this folder's files first, then each subfolder in name order, creating it in the target
// before descending. A failure in this folder's files or in one subfolder makes the result false,
// but the remaining subfolders are still copied. An exception from List or create_directory ends
// this level with false.
bool LauncherUpdater::CopyTree(const fs::path& source, const fs::path& target, const fs::path& heldBack) {
    Log::Information("Copying files from {TempDir} to {LauncherDir}", fs::absolute(source),
                     fs::absolute(target));
    bool complete = true;
    try {
        FolderListing listing = List(source);
        // Removes the held-back file only where its full path matches. An empty heldBack matches
        // nothing, because listed paths are never empty.
        std::erase(listing.Files, heldBack);
        complete = CopyFiles(listing.Files, target);
        for (const auto& folder : listing.Folders) {
            const fs::path targetFolder = target / folder.filename();
            // Returns false without an error when the folder already exists, as it does for an
            // existing install. A real failure throws and ends this level.
            fs::create_directory(targetFolder);
            if (!CopyTree(folder, targetFolder, heldBack)) {
                complete = false;
            }
        }
    } catch (const std::exception& ex) {
        Log::Error(ex, "Failed to copy files");
        return false;
    }
    return complete;
}

// Each destination is built from the absolute target and the source file's name. The first
// exception ends the loop with false: files copied before it stay replaced, and files after it are
// not copied.
bool LauncherUpdater::CopyFiles(const std::vector<fs::path>& files, const fs::path& target) {
    const fs::path targetPath = fs::absolute(target);
    Log::Information("Copying {Count} files to {Path}", files.size(), targetPath);
    for (const auto& file : files) {
        const fs::path filePath = fs::absolute(file);
        try {
            std::string name = file.filename().string();
            // For example, TWK.Launcher.Updater.dll goes in as TWK.Launcher.Updater.dll.tmp.
            // TWK.Launcher.dll does not contain the longer name, so it keeps its own name.
            if (name.find(UpdaterName) != std::string::npos) {
                name += ".tmp";
                Log::Information("Temporarily renaming updater to {Name}", name);
            }
            const fs::path destination = targetPath / name;
            Log::Information("Copying {File} to {Destination}", filePath, destination);
            // The callback only logs each failed attempt with the attempt count; the retrying
            // itself is left to CopyOver.
            FileReplacement::CopyOver(file, destination, [&](int attempt, const std::exception& failure) {
                Log::Warning("{Destination} is locked, retrying (attempt {Attempt}/{Attempts}): {Message}",
                             destination, attempt, FileRetry::DefaultAttempts, failure.what());
            });
        } catch (const std::exception& ex) {
            Log::Error(ex, "Unable to copy {File} to {Path}", filePath, targetPath);
            return false;
        }
    }
    return true;
}

void LauncherUpdater::Cleanup(const fs::path& package, const fs::path& folder) {
    Log::Information("Cleaning up {TempFile} and {TempDir}", package.filename(), folder.filename());
    try {
        // The throwing overloads are used, so errors reach the log. If removing the package
        // throws, remove_all is skipped and the unpacked folder stays.
        fs::remove(package);
        fs::remove_all(folder);
    } catch (const std::exception& ex) {
        Log::Error(ex, "Unable to clean up temporary files");
    }
}

} // namespace twk::updater
