#include "BuildConfig.h"
#include "patchserver/HttpPatchServerService.h"
#include "platform/Process.h"
#include "support/ChildProcess.h"
#include "support/DevServer.h"
#include "support/LauncherProcessTurn.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/TextFile.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <vector>

namespace twk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The processes of a program name that run from the folder.
std::vector<Process> RunningFrom(const fs::path& folder, const std::string& name) {
    std::vector<Process> found;
    for (auto& process : Process::GetProcessesByName(name)) {
        std::error_code ec;
        if (process.MainModuleFileName() &&
            fs::equivalent(process.MainModuleFileName()->parent_path(), folder, ec)) {
            found.push_back(std::move(process));
        }
    }
    return found;
}

// Collects the exit status of a process that became our child when its parent ended.
std::optional<int> ReapStatus(int pid, std::chrono::seconds limit) {
    int status = 0;
    const bool reaped = test::WaitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, limit);
    return reaped ? std::optional<int>(status) : std::nullopt;
}

// A launcher folder whose launcher hands over to the updater program beside it, and a devserver
// whose sample offers a newer launcher: the package made of the build's launcher folder.
class LauncherHandOff : public ::testing::Test {
protected:
    void SetUp() override {
        // The updater, orphaned when it stops the launcher that started it, comes to this process,
        // which can then read its exit status; so does the launcher it starts.
        ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        fs::create_directories(launcherFolder);
        fs::copy_file(TWK_HANDOFF_LAUNCHER, launcherFolder / "TWK.Launcher");
        fs::copy_file(TWK_HANDOFF_UPDATER, launcherFolder / "TWK.Launcher.Updater");
        TextFile::WriteAll(launcherFolder / "emberhold.launcher.version", "0.0.0");
        server.emplace(TWK_DEVSERVER, work / "site", std::vector<std::string>{"--port", TWK_HANDOFF_PORT});
        ASSERT_EQ(server->Url(), std::string("http://127.0.0.1:") + TWK_HANDOFF_PORT);
    }

    void TearDown() override {
        for (const char* name : {"TWK.Launcher", "TWK.Launcher.Updater"}) {
            for (const Process& left : RunningFrom(launcherFolder, name)) {
                left.Kill();
                left.WaitForExit();
                ::waitpid(left.Id(), nullptr, WNOHANG);
            }
        }
    }

    test::LauncherProcessTurn turn;
    test::TempDir work{"handoff"};
    test::ScopedEnv temp{"TWK_LAUNCHER_TEMP", (work / "temp").string()};
    test::ScopedEnv display{"QT_QPA_PLATFORM", "offscreen"};
    fs::path launcherFolder = work / "launcher";
    std::optional<test::DevServer> server;
};

TEST_F(LauncherHandOff, TheUpdaterStopsTheLauncherInstallsThePackageAndStartsTheNewLauncher) {
    const fs::path built = TWK_LAUNCHER_FOLDER;
    // Standard output and error piped to us, so that the launcher's own pipes to the updater are
    // the only ones that break when the updater stops it.
    ProcessStartInfo start;
    start.FileName = launcherFolder / "TWK.Launcher";
    start.RedirectStandardOutput = true;
    start.RedirectStandardError = true;
    const Process handingOver = Process::Start(start);

    std::optional<Process> updater;
    ASSERT_TRUE(test::WaitUntil(
        [&] {
            auto found = RunningFrom(launcherFolder, "TWK.Launcher.Updater");
            if (!found.empty()) {
                updater.emplace(std::move(found.front()));
            }
            return updater.has_value() || handingOver.HasExited();
        },
        30s));
    ASSERT_TRUE(updater) << "no updater started; launcher log:\n" << test::LogsIn(launcherFolder, "launcher");
    EXPECT_EQ(handingOver.WaitForExit(), 128 + SIGKILL) << "the updater stops the launcher";

    const std::optional<int> status = ReapStatus(updater->Id(), 60s);
    const std::string updaterLog = test::LogsIn(launcherFolder, "updater");
    ASSERT_TRUE(status) << "the updater did not end; its log:\n" << updaterLog;
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << (WIFSIGNALED(*status) ? "ended by signal " + std::to_string(WTERMSIG(*status))
                                 : "exit code " + std::to_string(WEXITSTATUS(*status)))
        << "; its log:\n"
        << updaterLog;

    // The whole run is in the log, in order, without a failure.
    const std::vector<std::string> steps = {
        "[INF] Tarnwick launcher update started",
        "[INF] Getting launcher process info",
        "[INF] Stopping any existing launcher processes named TWK.Launcher",
        "[INF] Downloading new launcher",
        "[INF] Downloading launcher from " + HttpPatchServerService::VersionedLauncherUrl(
                                                 VersionIdentifier::Parse(BuildConfig::ProjectVersion),
                                                 HttpPatchServerService::GetPlatformName(), server->Url()),
        "[INF] Copying files from ",
        "[INF] Temporarily renaming updater to TWK.Launcher.Updater.tmp",
        "[INF] Done! Restarting launcher",
        "[INF] Updating finished with exit code 0",
        "[INF] Tarnwick launcher update finished",
    };
    std::size_t at = 0;
    for (const auto& step : steps) {
        at = updaterLog.find(step, at);
        ASSERT_NE(at, std::string::npos) << "missing or out of order: " << step << "\n" << updaterLog;
    }
    EXPECT_EQ(updaterLog.find("[ERR]"), std::string::npos) << updaterLog;
    EXPECT_NE(test::LogsIn(launcherFolder, "launcher")
                  .find(R"([INF] Starting process TWK.Launcher.Updater ["\")" +
                        std::to_string(handingOver.Id()) + R"(\""])"),
              std::string::npos);

    // The folder holds the package: the built launcher and version, the built updater beside the
    // running one.
    EXPECT_EQ(test::ReadFile(launcherFolder / "TWK.Launcher"), test::ReadFile(built / "TWK.Launcher"));
    EXPECT_EQ(test::ReadFile(launcherFolder / "TWK.Launcher.Updater.tmp"),
              test::ReadFile(built / "TWK.Launcher.Updater"));
    EXPECT_EQ(test::ReadFile(launcherFolder / "TWK.Launcher.Updater"), test::ReadFile(TWK_HANDOFF_UPDATER));
    EXPECT_EQ(test::ReadFile(launcherFolder / "emberhold.launcher.version"),
              test::ReadFile(built / "emberhold.launcher.version"));

    // The new launcher runs from the folder and reads its new version there.
    const auto restarted = RunningFrom(launcherFolder, "TWK.Launcher");
    ASSERT_EQ(restarted.size(), 1u);
    EXPECT_NE(restarted[0].Id(), handingOver.Id());
    EXPECT_TRUE(test::WaitUntil(
        [&] {
            return test::LogsIn(launcherFolder, "launcher")
                       .find(std::string("[INF] Launcher version ") + BuildConfig::ProjectVersion +
                             " read from " + (launcherFolder / "emberhold.launcher.version").string()) !=
                   std::string::npos;
        },
        30s))
        << test::LogsIn(launcherFolder, "launcher");
    EXPECT_EQ(test::LogsIn(launcherFolder, "launcher").find("Launcher initialization failed"),
              std::string::npos);
}

} // namespace
} // namespace twk
