/*
 * Runs the launcher updater end to end against a local test server and real launcher processes
 * started from a temporary folder. Each test serves a zip package and version files, starts
 * launchers from the fixture's folder, and calls UpdateLauncher with a callback that records
 * progress reports. It then checks the return code, the stage order, the log, the folder's files,
 * and which launchers run afterwards. HookSink lets a test act on single log lines on the logging
 * thread, and TearDown kills every launcher still running from the folder.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <spdlog/sinks/base_sink.h>

#include <QTest>

#include "LauncherUpdater.h"
#include "EventLoopWait.h"
#include "UiTestApp.h"
#include "ViewModels/MainWindowViewModel.h"
#include "client/GameClientService.h"
#include "downloads/LauncherTempDirectory.h"
#include "patchserver/HttpPatchServerService.h"
#include "platform/Process.h"
#include "support/BusyPath.h"
#include "support/LauncherProcessTurn.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/TestServer.h"
#include "support/WaitUntil.h"
#include "support/ZipBuilder.h"

using namespace twk;
using namespace twk::updater;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Runs an action on the logging thread for each line, so a test can act at an exact point of the
// procedure (lift a lock after the sixth retry, hold a file just before the restart).
class HookSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit HookSink(std::function<void(const std::string&)> hook) : hook_(std::move(hook)) {}

protected:
    // Passes only the formatted payload, without level or time, so hooks compare against bare text
    // such as "Done! Restarting launcher".
    void sink_it_(const spdlog::details::log_msg& msg) override {
        hook_(std::string(msg.payload.data(), msg.payload.size()));
    }
    // Nothing is buffered, so a flush has nothing to do.
    void flush_() override {}

private:
    std::function<void(const std::string&)> hook_;
};

// Collapses consecutive reports of one stage into a single entry: Downloading at 0, 50 and 100
// followed by Unpacking gives Downloading, Unpacking. A stage that came back later would appear
// twice.
std::vector<UpdateStage> StagesOf(const std::vector<UpdateProgress>& reports) {
    std::vector<UpdateStage> stages;
    for (const auto& report : reports) {
        if (stages.empty() || stages.back() != report.Stage) {
            stages.push_back(report.Stage);
        }
    }
    return stages;
}

class LauncherUpdaterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The updater is pointed at this test's server first; the version file then names 1.4.0,
        // and the patch map one patch from 1.0.0 to 1.0.1.
        LauncherUpdater::UsePatchServer(server.BaseUrl());
        server.ServeText("/emberhold/launcher/launcher.version", "1.4.0\n");
        server.ServeText("/emberhold/patches/patches.map", "1.0.0=1.0.1\n");
        // The program becomes TWK.Launcher with mode 0755 so it can be started. keep.txt is absent
        // from the package, the updater file must survive untouched, and libx.so must be replaced.
        fs::copy_file(TWK_FAKE_LAUNCHER, launcherFile);
        fs::permissions(launcherFile, fs::perms(0755));
        launcherFolder.Write("keep.txt", "mine");
        launcherFolder.Write("TWK.Launcher.Updater", "running updater");
        launcherFolder.Write("launcher-native/libx.so", "old lib");
    }

    void TearDown() override {
        // Kills and reaps every launcher still running from the folder, including one a successful
        // update restarted, so none outlives the test.
        for (const auto& process : Running()) {
            process.Kill();
            process.WaitForExit();
        }
    }

    std::string PackagePath() const {
        // For example /emberhold/launcher/<platform>/launcher_v1.4.0.zip, matching the version
        // 1.4.0 served in SetUp.
        return "/emberhold/launcher/" + HttpPatchServerService::GetPlatformName() + "/launcher_v1.4.0.zip";
    }

    test::ZipBuilder Package() const {
        // A runnable launcher, a new updater, a replacement for libx.so, and an icon in a folder
        // the launcher folder does not yet have.
        return test::ZipBuilder()
            .File("TWK.Launcher", test::ReadFile(TWK_FAKE_LAUNCHER), {.UnixMode = 0755})
            .File("TWK.Launcher.Updater", "new updater", {.UnixMode = 0755})
            .File("launcher-native/libx.so", "new lib")
            .File("Assets/icon.ico", "icon");
    }

    void ServePackage(const test::ZipBuilder& zip) {
        // The zip is saved under work, outside the launcher folder, and served from the package
        // path.
        zip.Save(work / "package.zip");
        test::ServedResource resource;
        resource.File = work / "package.zip";
        server.Serve(PackagePath(), resource);
    }

    // A launcher of the folder, running its own program.
    Process StartLauncher() {
        ProcessStartInfo info;
        info.FileName = launcherFile;
        Process process = Process::Start(info);
        // The launcher program writes started-<pid> into its own folder when it runs. Waiting for
        // that file means the process has started its program; one that never writes it is killed,
        // and the exception fails the test.
        const auto marker = launcherFolder / ("started-" + std::to_string(process.Id()));
        if (!test::WaitUntil([&] { return fs::exists(marker); })) {
            process.Kill();
            throw std::runtime_error("the stand-in launcher did not note its start");
        }
        return process;
    }

    // The launchers running from this test's folder.
    std::vector<Process> Running() const {
        std::vector<Process> found;
        // Other launchers on the machine may share the name; only those whose main module sits in
        // this test's folder count. equivalent with an error code returns false instead of
        // throwing when a path cannot be compared.
        for (auto& process : Process::GetProcessesByName("TWK.Launcher")) {
            std::error_code ec;
            if (process.MainModuleFileName() &&
                fs::equivalent(process.MainModuleFileName()->parent_path(), launcherFolder.Path(), ec)) {
                found.push_back(std::move(process));
            }
        }
        return found;
    }

    int Update(const Process& launcher) {
        // Every report is appended in order, for StagesOf and for direct checks.
        return LauncherUpdater::UpdateLauncher(
            launcher, [this](const UpdateProgress& report) { reports.push_back(report); });
    }

    test::LauncherProcessTurn turn;
    test::TempDir work{"updater"};
    test::TempDir launcherFolder{"launcher"};
    fs::path launcherFile = launcherFolder / "TWK.Launcher";
    test::TestServer server;
    test::LogCapture log;
    std::vector<UpdateProgress> reports;
};

TEST_F(LauncherUpdaterTest, StopsEveryInstanceReplacesTheFilesAndRestarts) {
    ServePackage(Package());
    const Process first = StartLauncher();
    const Process second = StartLauncher();
    const Process launcher = Process::GetProcessById(first.Id());
    // Handles that see an end the moment it happens, not when our reaper gets to it.
    const Process otherInstance = Process::GetProcessById(second.Id());

    bool stoppedBeforeDownload = false;
    const int result = LauncherUpdater::UpdateLauncher(launcher, [&](const UpdateProgress& report) {
        // When the report after ClosingLauncher arrives, both instances must already have ended;
        // the flag is true only if closing finished before the next stage began.
        if (!reports.empty() && reports.back().Stage == UpdateStage::ClosingLauncher) {
            stoppedBeforeDownload = launcher.HasExited() && otherInstance.HasExited();
        }
        reports.push_back(report);
    });

    EXPECT_EQ(result, LauncherUpdater::Updated);
    EXPECT_TRUE(stoppedBeforeDownload);
    ASSERT_GE(reports.size(), 2u);
    // First comes ClosingLauncher without a percentage, then Downloading at 0.
    EXPECT_EQ(reports[0], (UpdateProgress{UpdateStage::ClosingLauncher, std::nullopt}));
    EXPECT_EQ(reports[1], (UpdateProgress{UpdateStage::Downloading, 0.0}));
    EXPECT_EQ(StagesOf(reports),
              (std::vector<UpdateStage>{UpdateStage::ClosingLauncher, UpdateStage::Downloading,
                                        UpdateStage::Unpacking, UpdateStage::Installing,
                                        UpdateStage::CleaningUp, UpdateStage::Restarting}));
    // Together with the stage order, this means the last four reports are exactly one each for
    // Unpacking, Installing, CleaningUp and Restarting, and the download ended at 100.
    EXPECT_EQ(reports[reports.size() - 5], (UpdateProgress{UpdateStage::Downloading, 100.0}));

    // Replaced, kept, and the running updater's own file left alone.
    EXPECT_EQ(test::ReadFile(launcherFile), test::ReadFile(TWK_FAKE_LAUNCHER));
    EXPECT_EQ(test::ReadFile(launcherFolder / "launcher-native/libx.so"), "new lib");
    EXPECT_EQ(test::ReadFile(launcherFolder / "Assets/icon.ico"), "icon");
    EXPECT_EQ(test::ReadFile(launcherFolder / "keep.txt"), "mine");
    EXPECT_EQ(test::ReadFile(launcherFolder / "TWK.Launcher.Updater"), "running updater");
    // The new updater is set down beside the running one under a .tmp name, not over it.
    EXPECT_EQ(test::ReadFile(launcherFolder / "TWK.Launcher.Updater.tmp"), "new updater");
    EXPECT_TRUE(
        log.Contains(Log::Level::Information, "Temporarily renaming updater to TWK.Launcher.Updater.tmp"));
    EXPECT_TRUE(log.Contains(Log::Level::Information, "Done! Restarting launcher"));
    EXPECT_EQ(log.Count(Log::Level::Error), 0u);

    // The download and the unpacked folder are gone from the temporary root.
    bool cleanedUp = false;
    for (const auto& line : log.Messages(Log::Level::Information)) {
        if (line.starts_with("Cleaning up ")) {
            // "Cleaning up " is 12 characters and " and " is 5. For example, "Cleaning up a.zip
            // and a" splits into a.zip and a, and both must be gone from the temporary root.
            const auto names = line.substr(12);
            const auto split = names.find(" and ");
            EXPECT_FALSE(fs::exists(fs::path(LauncherTempDirectory::Root()) / names.substr(0, split)));
            EXPECT_FALSE(fs::exists(fs::path(LauncherTempDirectory::Root()) / names.substr(split + 5)));
            cleanedUp = true;
        }
    }
    EXPECT_TRUE(cleanedUp);

    const auto running = Running();
    ASSERT_EQ(running.size(), 1u) << "the restarted launcher";
    // The one launcher left must be a new process, neither of the two that ran before.
    EXPECT_NE(running[0].Id(), first.Id());
    EXPECT_NE(running[0].Id(), second.Id());
}

// The server does not say how big the package is, and the new launcher ends as soon as it starts.
TEST_F(LauncherUpdaterTest, UnknownSizeHasNoPercentageAndALauncherThatEndsAtOnceIsReported) {
    // The package brings an exit-at-once file, so the installed launcher returns 3 as soon as it
    // is restarted; the fault drops Content-Length from the response.
    ServePackage(Package().File("exit-at-once", ""));
    server.AddFault(PackagePath(), test::Fault::WithoutContentLength());
    const Process started = StartLauncher();

    EXPECT_EQ(Update(Process::GetProcessById(started.Id())), LauncherUpdater::RestartFailed);
    std::size_t downloading = 0;
    // Skips the first two reports; every later Downloading report must carry no percentage, and at
    // least one must exist.
    for (std::size_t i = 2; i < reports.size(); ++i) {
        if (reports[i].Stage == UpdateStage::Downloading) {
            ++downloading;
            EXPECT_EQ(reports[i].Percent, std::nullopt) << reports[i].ToString();
        }
    }
    EXPECT_GT(downloading, 0u);
    const auto errors = log.Messages(Log::Level::Error);
    ASSERT_EQ(errors.size(), 1u);
    // The error names the restarted file and exit code 3, which the program returns when
    // exit-at-once lies beside it.
    EXPECT_EQ(errors[0], "The restarted launcher " + launcherFile.string() + " is not running, exit code 3");
}

// A launcher file held during the first six tries, and the launcher program itself held open for
// writing when it is first started: both are waited out.
TEST_F(LauncherUpdaterTest, WaitsOutBusyFiles) {
    ServePackage(Package());
    const auto held = launcherFolder / "launcher-native/libx.so";
    // Holds libx.so busy; where that is impossible the test is skipped.
    test::BusyPath busy(held);
    if (!busy.Available()) {
        GTEST_SKIP() << "no way to hold a file busy here";
    }
    const Process started = StartLauncher();
    const Process launcher = Process::GetProcessById(started.Id());

    int copyRetries = 0;
    int writer = -1;
    // Runs on the logging thread for each line. The sixth "is locked" line for libx.so releases
    // it. "Done! Restarting launcher" opens the launcher file for writing so the restart meets a
    // busy program. The second retry line for the launcher file closes that descriptor.
    const auto hook = std::make_shared<HookSink>([&](const std::string& line) {
        if (line.starts_with(held.string() + " is locked") && ++copyRetries == 6) {
            busy.Release();
        } else if (line == "Done! Restarting launcher") {
            writer = ::open(launcherFile.c_str(), O_WRONLY | O_CLOEXEC);
        } else if (line.starts_with(launcherFile.string() + " is locked, retrying (attempt 2/60)")) {
            ::close(writer);
        }
    });
    // The sink exists only around the update call, so the hook's references to the locals above
    // never outlive them.
    Log::AddSink(hook);
    const int result = Update(launcher);
    Log::RemoveSink(hook);

    EXPECT_EQ(result, LauncherUpdater::Updated);
    const auto warnings = log.Messages(Log::Level::Warning);
    // Six retries for libx.so, then attempts 1 and 2 for the launcher file, the second being the
    // line that lets it go.
    ASSERT_EQ(warnings.size(), 8u);
    for (int attempt = 1; attempt <= 6; ++attempt) {
        EXPECT_TRUE(warnings[attempt - 1].starts_with(held.string() + " is locked, retrying (attempt " +
                                                      std::to_string(attempt) +
                                                      "/60): Device or resource busy"))
            << warnings[attempt - 1];
    }
    EXPECT_TRUE(warnings[6].starts_with(launcherFile.string() + " is locked, retrying (attempt 1/60): "))
        << warnings[6];
    // Text file busy is the system's error for starting a program file that is open for writing.
    EXPECT_NE(warnings[6].find("Text file busy"), std::string::npos) << warnings[6];
    EXPECT_EQ(test::ReadFile(held), "new lib");
    EXPECT_EQ(Running().size(), 1u);
}

// One file of a sub-folder cannot be replaced: the rest of that folder is skipped, other folders
// are installed, and the launcher still comes back.
TEST_F(LauncherUpdaterTest, AFileThatCannotBeReplacedLeavesAPartialUpdateAndRestarts) {
    ServePackage(Package()
                     .File("launcher-native/a.so", "new a")
                     .File("launcher-native/b.so", "new b")
                     .File("launcher-native/c.so", "new c"));
    // A folder named b.so, with a file inside, stands where the package's b.so must go, so copying
    // b.so fails.
    launcherFolder.Write("launcher-native/b.so/in-the-way", "a folder where a file should go");
    const Process started = StartLauncher();

    EXPECT_EQ(Update(Process::GetProcessById(started.Id())), LauncherUpdater::FilesNotReplaced);
    EXPECT_EQ(test::ReadFile(launcherFolder / "launcher-native/a.so"), "new a");
    // c.so never appears, while a.so before b.so and the Assets folder are installed.
    EXPECT_FALSE(fs::exists(launcherFolder / "launcher-native/c.so"));
    EXPECT_EQ(test::ReadFile(launcherFolder / "launcher-native/libx.so"), "old lib") << "after b.so: skipped";
    EXPECT_EQ(test::ReadFile(launcherFolder / "Assets/icon.ico"), "icon");
    const auto errors = log.Messages(Log::Level::Error);
    ASSERT_EQ(errors.size(), 2u);
    const std::string unpacked = fs::path(LauncherTempDirectory::Root()).string();
    // The first error names the source under the temporary root and the destination folder; the
    // second is the overall failure.
    EXPECT_TRUE(errors[0].starts_with("Unable to copy " + unpacked)) << errors[0];
    EXPECT_TRUE(
        errors[0].ends_with("/launcher-native/b.so to " + (launcherFolder / "launcher-native").string()))
        << errors[0];
    EXPECT_EQ(errors[1], "Failed to replace one or more launcher files, the update did not complete");
    EXPECT_TRUE(log.Contains(Log::Level::Information, "Restarting launcher without a completed update"));
    // Despite the failure the launcher is restarted, and exactly one runs from the folder.
    EXPECT_EQ(Running().size(), 1u);
}

// A sub-folder file that stays busy: the update ends unfinished, and the launcher's version file
// still names the old version, so the launcher's own update check offers the update again.
TEST_F(LauncherUpdaterTest, AnUnfinishedUpdateKeepsTheOldVersionSoTheLauncherOffersItAgain) {
    // The folder starts with version 1.0.0 and the package carries 1.4.0; with libx.so busy
    // throughout, the file on disk must still read 1.0.0.
    launcherFolder.Write(launcher::MainWindowViewModel::LauncherVersionFileName, "1.0.0");
    ServePackage(Package().File(launcher::MainWindowViewModel::LauncherVersionFileName, "1.4.0"));
    test::BusyPath busy(launcherFolder / "launcher-native/libx.so");
    if (!busy.Available()) {
        GTEST_SKIP() << "no way to hold a file busy here";
    }
    const Process started = StartLauncher();

    EXPECT_EQ(Update(Process::GetProcessById(started.Id())), LauncherUpdater::FilesNotReplaced);
    EXPECT_EQ(test::ReadFile(launcherFolder / "Assets/icon.ico"), "icon") << "the other files are installed";
    EXPECT_EQ(test::ReadFile(launcherFolder / launcher::MainWindowViewModel::LauncherVersionFileName),
              "1.0.0");
    EXPECT_EQ(Running().size(), 1u);

    // The working directory is the launcher folder while the view model runs and is restored after
    // its scope. With 1.0.0 on disk and 1.4.0 served, it must answer LauncherUpdate.
    test::TestApp();
    const fs::path previous = fs::current_path();
    fs::current_path(launcherFolder.Path());
    {
        launcher::MainWindowViewModel vm(std::make_shared<HttpPatchServerService>(server.BaseUrl()),
                                         std::make_shared<GameClientService>());
        QFuture<launcher::UpdateState> state = vm.DetermineUpdateState();
        test::Await(state);
        EXPECT_EQ(state.result(), launcher::UpdateState::LauncherUpdate);
    }
    fs::current_path(previous);
}

// Nothing was written into the launcher's folder and nothing is restarted when the package cannot
// be had or cannot be unpacked.
TEST_F(LauncherUpdaterTest, MissingOrBadPackageStopsBeforeInstalling) {
    struct Case {
        const char* Name;
        std::optional<test::ZipBuilder> Zip;
        int Result;
        std::vector<std::string> Errors;
    };
    // Without a package the download fails and logs its error twice. A zip with a ../ entry must
    // be refused at unpacking, before anything is installed.
    const Case cases[] = {
        {"not on the server",
         std::nullopt,
         LauncherUpdater::DownloadFailed,
         {"Unable to download latest launcher", "Unable to download latest launcher"}},
        {"entry outside the folder",
         Package().File("../evil.txt", "evil"),
         LauncherUpdater::UnpackFailed,
         {"Unable to extract archive"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case starts with no package on the server and an empty log and report list, so
        // nothing carries over from the previous case.
        server.Remove(PackagePath());
        if (c.Zip) {
            ServePackage(*c.Zip);
        }
        log.Clear();
        reports.clear();
        const Process started = StartLauncher();

        EXPECT_EQ(Update(Process::GetProcessById(started.Id())), c.Result);
        // The running launcher was already stopped, and after the failure none runs: nothing is
        // restarted.
        EXPECT_TRUE(started.HasExited());
        EXPECT_EQ(log.Messages(Log::Level::Error), c.Errors);
        EXPECT_TRUE(Running().empty());
        EXPECT_EQ(test::ReadFile(launcherFolder / "launcher-native/libx.so"), "old lib");
        // A ../evil.txt entry written inside an unpack folder under the root would land at the
        // root itself, so that path is checked.
        EXPECT_FALSE(fs::exists(fs::path(LauncherTempDirectory::Root()) / "evil.txt"));
        // The last stage reached must not be Installing.
        EXPECT_NE(StagesOf(reports).back(), UpdateStage::Installing);
    }
}

// ToString prints nothing after "Percent = " for a missing percentage. Equality compares stage and
// percentage, and 0.0 differs from no percentage.
TEST(UpdateProgress, TextFormAndEquality) {
    EXPECT_EQ((UpdateProgress{UpdateStage::Downloading, 42.5}).ToString(),
              "UpdateProgress { Stage = Downloading, Percent = 42.5 }");
    EXPECT_EQ((UpdateProgress{UpdateStage::CleaningUp, std::nullopt}).ToString(),
              "UpdateProgress { Stage = CleaningUp, Percent =  }");
    EXPECT_EQ((UpdateProgress{UpdateStage::Reconnecting, 10.0}),
              (UpdateProgress{UpdateStage::Reconnecting, 10.0}));
    EXPECT_NE((UpdateProgress{UpdateStage::Reconnecting, 10.0}),
              (UpdateProgress{UpdateStage::Downloading, 10.0}));
    EXPECT_NE((UpdateProgress{UpdateStage::Restarting, 0.0}),
              (UpdateProgress{UpdateStage::Restarting, std::nullopt}));
}

} // namespace
