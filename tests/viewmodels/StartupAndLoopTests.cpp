/*
 * Tests InitializeAsync, the server list and patch check loops it starts, news loading, and the
 * loops ending when the view model is destroyed. Each test sets its loop intervals and request
 * timeout on options before it first uses Vm(). Timing checks use WaitFor to poll for an outcome
 * and Spin to let time pass. Log messages are matched exactly through LogCapture and CountOf.
 */
#include <QSignalSpy>

#include <gmock/gmock.h>

#include "ViewModelFixture.h"
#include "support/LogCapture.h"

using namespace twk;
using namespace twk::test;
using namespace std::chrono_literals;
using ::testing::ElementsAre;

namespace {

// Counts exact matches across all log levels.
std::size_t CountOf(const LogCapture& log, const std::string& message) {
    const auto messages = log.Messages();
    return static_cast<std::size_t>(std::count(messages.begin(), messages.end(), message));
}

TEST_F(ViewModelTest, InitializeLoadsEverythingAndUnlocksLast) {
    SetClientVersion("1.0.0");
    LogCapture log;
    std::vector<bool> lockedWhenStatusSet;
    // Records the lock state each time the status changes, which shows the status is set before
    // the window unlocks.
    QObject::connect(&Vm(), &launcher::MainWindowViewModel::StatusChanged,
                     [&] { lockedWhenStatusSet.push_back(Vm().IsUiLocked()); });
    QSignalSpy unlocked(&Vm(), &launcher::MainWindowViewModel::IsUiLockedChanged);

    Await(Vm().InitializeAsync({}));

    EXPECT_FALSE(Vm().IsUiLocked());
    // Exactly one lock change: the single unlock at the end.
    EXPECT_EQ(unlocked.count(), 1);
    // The status is set once during start-up, and it happens while the window is still locked.
    EXPECT_THAT(lockedWhenStatusSet, ElementsAre(true));
    EXPECT_EQ(Vm().Status(), "Client update required");
    EXPECT_EQ(Vm().ClientDirectory().toStdString(), ClientFolder.string());
    EXPECT_EQ(Vm().DisplayClientVersion(), "Client: v1.0.0");
    EXPECT_EQ(Vm().Servers()->Count(), 1);
    EXPECT_EQ(Vm().SelectedServer(), Vm().Servers()->At(0));
    EXPECT_EQ(log.Messages().front(), "Loading data for MainWindowViewModel");
    EXPECT_EQ(log.Count(Log::Level::Error), 0u);
    // The news is not waited for, but it comes.
    EXPECT_TRUE(WaitFor([&] { return Vm().NewsMd() != "Loading..."; }));
    // Only the newest entry is shown, not the whole changelog.
    EXPECT_EQ(Vm().NewsMd(), "- Fixed login\n");
}

TEST_F(ViewModelTest, FailedStartupLogsUnlocksAndStartsNoLoops) {
    // Without the launcher version file, start-up fails.
    std::filesystem::remove(launcher::MainWindowViewModel::LauncherVersionFileName);
    options.ServerListInterval = 50ms;
    options.PatchCheckInterval = 50ms;
    LogCapture log;

    Await(Vm().InitializeAsync({}));
    // With 50ms intervals, 400ms gives the loops several chances to run; the log shows that none
    // ran.
    Spin(400ms);

    EXPECT_FALSE(Vm().IsUiLocked());
    EXPECT_TRUE(log.Contains(Log::Level::Error, "Launcher initialization failed"));
    // Both texts keep their initial "Loading...".
    EXPECT_EQ(Vm().Status(), "Loading...");
    EXPECT_EQ(Vm().PlayPatchBtnText(), "Loading...");
    EXPECT_EQ(CountOf(log, "Updating server list"), 0u);
    EXPECT_EQ(CountOf(log, "Periodic check for updates"), 0u);
}

TEST_F(ViewModelTest, HostNameInTheServerListDoesNotStopTheStartupOrTheLoops) {
    TextFile::WriteAll(
        "servers.json",
        R"([{"loginIp": "127.0.0.9", "loginPort": 9000, "serverName": "Local", "count": 4},)"
        R"( {"loginIp": "realm.example", "loginPort": 7500, "serverName": "Test Realm", "count": 0},)"
        R"( {"loginIp": "127.0.0.10", "loginPort": 9001, "serverName": "Other", "count": 5}])");
    SetClientVersion("1.0.0");
    options.ServerListInterval = 50ms;
    options.PatchCheckInterval = 50ms;
    LogCapture log;

    Await(Vm().InitializeAsync({}));

    EXPECT_FALSE(log.Contains(Log::Level::Error, "Launcher initialization failed"));
    EXPECT_EQ(Vm().Status(), "Client update required");
    std::vector<std::string> names;
    for (const auto& row : Vm().Servers()->Items()) {
        names.push_back(row->ServerName().value_or("<null>"));
    }
    EXPECT_THAT(names, ElementsAre("Local", "Test Realm", "Other", "Alpha"));
    // The host name line is logged once during start-up.
    EXPECT_EQ(CountOf(log, "Test Realm - realm.example:7500 (IA n/a IP 7500) - 0 players"), 1u);
    // Both loops run: the server list comes round again, and so does the update check.
    EXPECT_TRUE(WaitFor([&] { return CountOf(log, "Updating server list") >= 2; }));
    EXPECT_TRUE(WaitFor([&] { return CountOf(log, "Periodic check for updates") >= 1; }));
    EXPECT_FALSE(log.Contains(Log::Level::Warning, "Periodic server list refresh failed"));
}

TEST_F(ViewModelTest, CancelledStartupFailsWithTheCancellationAndUnlocks) {
    // The stop is requested before the call. InitializeAsync then throws
    // OperationCanceledException, logs no failure and still unlocks.
    std::stop_source cancelled;
    cancelled.request_stop();
    LogCapture log;

    EXPECT_THROW(Await(Vm().InitializeAsync(cancelled.get_token())), OperationCanceledException);

    EXPECT_FALSE(Vm().IsUiLocked());
    EXPECT_FALSE(log.Contains(Log::Level::Error, "Launcher initialization failed"));
    EXPECT_FALSE(log.Contains(Log::Level::Error, "Failed to check for updates"));
}

TEST_F(ViewModelTest, ServerListLoopRefreshesAndSurvivesAFailedPass) {
    options.ServerListInterval = 100ms;
    Await(Vm().InitializeAsync({}));
    const auto alpha = Vm().Servers()->At(0);
    LogCapture log;

    // A portal address that cannot be read fails the whole pass.
    std::filesystem::create_directory("apiServer.txt");
    ASSERT_TRUE(
        WaitFor([&] { return log.Contains(Log::Level::Warning, "Periodic server list refresh failed"); }));

    std::filesystem::remove("apiServer.txt");
    server.ServeText(StatusPath, StatusJson({{"Alpha", "127.0.0.1", 7000, 40}}), 200, "application/json");
    EXPECT_TRUE(WaitFor([&] { return alpha->Count() == 40; }));
    // After recovering, the loop updates the same row object in place.
    EXPECT_EQ(Vm().Servers()->At(0), alpha);
}

TEST_F(ViewModelTest, PatchCheckLoopAppliesItsResult) {
    SetClientVersion("1.1.0");
    options.PatchCheckInterval = 100ms;
    Await(Vm().InitializeAsync({}));
    ASSERT_EQ(Vm().Status(), "Ready to play!");

    // The new version answers make the loop's next pass find an update.
    ServeVersions("1.0.0", "1.0.0=1.1.0\n1.1.0=1.2.0\n");
    EXPECT_TRUE(WaitFor([&] { return Vm().Status() == "Client update required"; }));
    EXPECT_EQ(Vm().PlayPatchBtnText(), "Patch");
}

TEST_F(ViewModelTest, PatchCheckLoopSkipsWhileLockedAndKeepsTextsWhenItFails) {
    SetClientVersion("1.1.0");
    options.PatchCheckInterval = 100ms;
    Await(Vm().InitializeAsync({}));
    LogCapture log;

    // While locked, passes are skipped: nothing is logged and no patch map is requested.
    Vm().SetIsUiLocked(true);
    // Clearing first means only requests made during the lock are counted.
    server.ClearRequests();
    Spin(500ms);
    EXPECT_EQ(CountOf(log, "Periodic check for updates"), 0u);
    EXPECT_TRUE(server.RequestsFor(PatchMapPath).empty());

    // The next pass fails; it only warns, and the texts from the last good check stay.
    patchServer->FailUpdateVersions = true;
    Vm().SetIsUiLocked(false);
    ASSERT_TRUE(
        WaitFor([&] { return log.Contains(Log::Level::Warning, "Periodic check for updates failed"); }));
    EXPECT_EQ(Vm().Status(), "Ready to play!");
    EXPECT_EQ(Vm().PlayPatchBtnText(), "Play");
    EXPECT_EQ(log.Count(Log::Level::Error), 0u);
}

TEST_F(ViewModelTest, PatchCheckResultIsDroppedWhenTheWindowLockedMeanwhile) {
    SetClientVersion("1.1.0");
    Await(Vm().InitializeAsync({}));
    ASSERT_EQ(Vm().Status(), "Ready to play!");
    ServeVersions("1.0.0", "1.1.0=1.2.0\n");
    // The 600ms stall on the patch map leaves time to lock between the request and its answer.
    server.AddFault(PatchMapPath, twk::test::Fault::StallBefore(600ms));
    server.ClearRequests();
    LogCapture log;
    std::stop_source loop;

    // The loop is called directly with its own 50ms interval and stop token.
    auto check = Vm().PeriodicPatchCheck(50ms, loop.get_token());
    // The check has started unlocked; lock while its answer is still on the way.
    ASSERT_TRUE(WaitFor([&] { return !server.RequestsFor(PatchMapPath).empty(); }));
    Vm().SetIsUiLocked(true);
    Vm().SetStatus("Unpacking v1.2.0...");
    // The test waits for at least two requests on LauncherVersionPath, then spins so the stalled
    // answer arrives while the window is locked.
    ASSERT_TRUE(WaitFor([&] { return server.RequestsFor(LauncherVersionPath).size() >= 2; }));
    Spin(300ms);
    loop.request_stop();
    // Stopping the loop ends its future with OperationCanceledException.
    EXPECT_THROW(Await(check), OperationCanceledException);

    // Only the unlocked pass logged, and its late result was discarded: the status and the update
    // flag are untouched.
    EXPECT_EQ(CountOf(log, "Periodic check for updates"), 1u);
    EXPECT_EQ(Vm().Status(), "Unpacking v1.2.0...");
    EXPECT_FALSE(Vm().IsClientUpdateRequired());
    EXPECT_EQ(Vm().PlayPatchBtnText(), "Play");
}

struct NewsCase {
    const char* Name;
    int Status;
    std::string Body;
    std::optional<std::chrono::milliseconds> Stall;
    std::string Expected;
};

void PrintTo(const NewsCase& c, std::ostream* os) {
    *os << c.Name;
}

class News : public ViewModelTest, public ::testing::WithParamInterface<NewsCase> {};

TEST_P(News, PaneShowsTheLatestEntryOrSaysItCannot) {
    const auto& c = GetParam();
    server.ServeText(ChangelogPath, c.Body, c.Status, "text/markdown");
    if (c.Stall) {
        server.AddFault(ChangelogPath, twk::test::Fault::StallBefore(*c.Stall));
    }
    // The 500ms timeout makes the 30000ms stall case end quickly, which the 5s bound below checks.
    options.RequestTimeout = 500ms;
    LogCapture log;

    const auto started = std::chrono::steady_clock::now();
    Await(Vm().LoadNews({}));

    EXPECT_EQ(Vm().NewsMd().toStdString(), c.Expected);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    // News failures are shown in the pane only and are never logged as errors or warnings.
    EXPECT_EQ(log.Count(Log::Level::Error) + log.Count(Log::Level::Warning), 0u);
}

const std::string Unable = "Unable to load the latest news";

INSTANTIATE_TEST_SUITE_P(
    Table, News,
    ::testing::Values(NewsCase{"Latest", 200, "# Changes\n## 2024-06-01\n- New map\n## 2024-05-01\n- Old\n",
                               std::nullopt, "- New map\n"},
                      NewsCase{"NoEntry", 200, "", std::nullopt, Unable},
                      NewsCase{"NotFound", 404, "", std::nullopt, Unable},
                      NewsCase{"SiteTooSlow", 200, "## S\n- x\n", std::chrono::milliseconds(30000), Unable}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(ViewModelTest, DestroyingTheViewModelEndsItsLoops) {
    options.ServerListInterval = 50ms;
    options.PatchCheckInterval = 50ms;
    Await(Vm().InitializeAsync({}));
    // Both loops have come round at least once beyond the start-up's own requests.
    ASSERT_TRUE(WaitFor([&] {
        return server.RequestsFor(StatusPath).size() >= 2 && server.RequestsFor(PatchMapPath).size() >= 2;
    }));

    const auto started = std::chrono::steady_clock::now();
    // Destroying the view model while both loops are running must return within 5s.
    vm.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

} // namespace
