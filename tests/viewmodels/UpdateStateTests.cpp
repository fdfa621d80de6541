/*
 * Tests how the launcher view model decides and shows its update state. A table-driven test serves
 * a launcher version and a patch map, and may inject a fault, either through the fixture's
 * FaultyPatchServer switches or as a 500 answer. It then runs one client-directory update and
 * checks the two required flags, the button caption, the status text and the logged warnings and
 * errors. The other tests cover how a launcher update persists across repeated LoadVersions calls,
 * the initial "Loading..." state, launcher version parsing and signal counts, and cross-thread
 * change announcements. They also check that DetermineUpdateState does not apply its result, how
 * launcher-version read failures throw, and the Qt property bindings.
 */
#include <QSignalSpy>

#include <gmock/gmock.h>

#include "ViewModelFixture.h"
#include "support/LogCapture.h"

using namespace twk;
using namespace twk::test;
using launcher::UpdateState;

namespace {

// Picks the single failure a table row injects: LauncherQuestion makes the launcher version path
// answer 500, WholeCheck sets FailUpdateVersions, and ClientCheck sets FailClientCheck.
enum class Fault { None, LauncherQuestion, WholeCheck, ClientCheck };

// One table row: the inputs (served launcher version, installed client version, patch map, fault),
// then the expected flags, caption, status and log lines.
struct StateCase {
    const char* Name;
    std::string RemoteLauncher;
    std::optional<std::string> Client; // the client's version file, none when no client is installed
    // Patch map text, one "from=to" step per line; for example, "1.0.0=1.1.0" offers a step from
    // an installed 1.0.0.
    std::string Map;
    Fault Failure;
    bool LauncherRequired;
    bool ClientRequired;
    const char* Caption;
    const char* Status;
    // Each listed warning must have been logged at Warning level; an empty list checks nothing.
    std::vector<std::string> Warnings;
    // Each listed error must have been logged; an empty list instead requires that no error was
    // logged at all.
    std::vector<std::string> Errors;
};

// Lets gtest print a failing row as its Name instead of a dump of the struct's bytes.
void PrintTo(const StateCase& c, std::ostream* os) {
    *os << c.Name;
}

const std::string LauncherQuestionWarning =
    "Unable to determine the latest launcher version; continuing with the client update check";

class UpdateStates : public ViewModelTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(UpdateStates, OneCheckSetsTheFlagsAndTexts) {
    const auto& c = GetParam();
    SetClientVersion(c.Client);
    ServeVersions(c.RemoteLauncher, c.Map);
    // Comes after ServeVersions, so this empty 500 answer replaces the launcher version that call
    // served.
    if (c.Failure == Fault::LauncherQuestion) {
        server.ServeText(LauncherVersionPath, "", 500);
    }
    // Both switches are assigned on every row, and each is true only for its own Fault value.
    patchServer->FailUpdateVersions = c.Failure == Fault::WholeCheck;
    patchServer->FailClientCheck = c.Failure == Fault::ClientCheck;
    // Created before the check, so it records what the check logs.
    LogCapture log;

    // Await waits for the returned future, so every expectation below sees the state after the
    // whole check has finished.
    Await(Vm().UpdateClientDirectory());

    EXPECT_EQ(Vm().ClientDirectory().toStdString(), ClientFolder.string());
    EXPECT_EQ(Vm().IsLauncherUpdateRequired(), c.LauncherRequired);
    EXPECT_EQ(Vm().IsClientUpdateRequired(), c.ClientRequired);
    EXPECT_EQ(Vm().PlayPatchBtnText(), c.Caption);
    EXPECT_EQ(Vm().Status(), c.Status);
    for (const auto& warning : c.Warnings) {
        EXPECT_TRUE(log.Contains(Log::Level::Warning, warning)) << warning;
    }
    for (const auto& error : c.Errors) {
        EXPECT_TRUE(log.Contains(Log::Level::Error, error)) << error;
    }
    if (c.Errors.empty()) {
        EXPECT_EQ(log.Count(Log::Level::Error), 0u);
    }
}

// The lambda names each instance after its row. In NewerLauncherWinsOverAClientStep, the map
// offers a step from the installed 1.0.0, yet only the launcher flag is expected. A failed client
// check with a client installed falls back to "Play" with both flags false. A failed whole check
// without a client keeps the client flag and "Install".
INSTANTIATE_TEST_SUITE_P(Table, UpdateStates,
                         ::testing::Values(StateCase{"NoClientInstalled",
                                                     "1.0.0",
                                                     std::nullopt,
                                                     "0.0.0=1.0.0\n",
                                                     Fault::None,
                                                     false,
                                                     true,
                                                     "Install",
                                                     "Client installation required",
                                                     {},
                                                     {}},
                                           StateCase{"StepFromTheInstalledVersion",
                                                     "1.0.0",
                                                     "1.0.0",
                                                     "1.0.0=1.1.0\n",
                                                     Fault::None,
                                                     false,
                                                     true,
                                                     "Patch",
                                                     "Client update required",
                                                     {},
                                                     {}},
                                           StateCase{"UpToDate",
                                                     "1.0.0",
                                                     "1.1.0",
                                                     "1.0.0=1.1.0\n",
                                                     Fault::None,
                                                     false,
                                                     false,
                                                     "Play",
                                                     "Ready to play!",
                                                     {},
                                                     {}},
                                           StateCase{"NewerLauncherWinsOverAClientStep",
                                                     "v1.0.1",
                                                     "1.0.0",
                                                     "1.0.0=1.1.0\n",
                                                     Fault::None,
                                                     true,
                                                     false,
                                                     "Patch",
                                                     "Launcher update required",
                                                     {},
                                                     {}},
                                           StateCase{
                                               "LauncherQuestionFailsThenClientStep",
                                               "",
                                               "1.0.0",
                                               "1.0.0=1.1.0\n",
                                               Fault::LauncherQuestion,
                                               false,
                                               true,
                                               "Patch",
                                               "Client update required",
                                               {LauncherQuestionWarning},
                                               {"Failed to get remote launcher version",
                                                "Unable to load latest versions from the Tarnwick server"}},
                                           StateCase{"ClientCheckFailsWithAClient",
                                                     "1.0.0",
                                                     "1.0.0",
                                                     "1.0.0=1.1.0\n",
                                                     Fault::ClientCheck,
                                                     false,
                                                     false,
                                                     "Play",
                                                     "Unable to check for updates",
                                                     {},
                                                     {"Failed to check for updates"}},
                                           StateCase{"CheckFailsWithoutAClient",
                                                     "1.0.0",
                                                     std::nullopt,
                                                     "0.0.0=1.0.0\n",
                                                     Fault::WholeCheck,
                                                     false,
                                                     true,
                                                     "Install",
                                                     "Unable to check for updates",
                                                     {},
                                                     {"Failed to check for updates"}}),
                         [](const auto& info) { return std::string(info.param.Name); });

// The launcher flag set by one check survives a later check that finds only a client step. Only a
// failed check or an up-to-date result clears it.
TEST_F(ViewModelTest, ClientStepLeavesAnEarlierLauncherUpdateStandingUntilUpToDate) {
    SetClientVersion("1.0.0");
    ServeVersions("1.0.1", "1.0.0=1.1.0\n");
    Await(Vm().LoadVersions());
    ASSERT_EQ(Vm().Status(), "Launcher update required");

    ServeVersions("1.0.0", "1.0.0=1.1.0\n");
    Await(Vm().LoadVersions());
    EXPECT_EQ(Vm().Status(), "Client update required");
    EXPECT_TRUE(Vm().IsLauncherUpdateRequired());
    EXPECT_TRUE(Vm().IsClientUpdateRequired());

    // A failed check starts over: no launcher hand-off on the strength of an old answer.
    patchServer->FailClientCheck = true;
    Await(Vm().LoadVersions());
    EXPECT_FALSE(Vm().IsLauncherUpdateRequired());
    EXPECT_FALSE(Vm().IsClientUpdateRequired());
    EXPECT_EQ(Vm().PlayPatchBtnText(), "Play");

    patchServer->FailClientCheck = false;
    ServeVersions("1.0.1", "1.0.0=1.1.0\n");
    Await(Vm().LoadVersions());
    // An empty map has no step from 1.0.0, so this check ends up to date and clears the launcher
    // flag that the previous check raised.
    ServeVersions("1.0.0", "");
    Await(Vm().LoadVersions());
    EXPECT_EQ(Vm().Status(), "Ready to play!");
    EXPECT_FALSE(Vm().IsLauncherUpdateRequired());
    EXPECT_FALSE(Vm().IsClientUpdateRequired());
}

// The state before any load: the UI is locked, no update is flagged, both versions display as
// v0.0.0, and there are no servers.
TEST_F(ViewModelTest, StartsLockedAndLoadingWithAnEmptyClientVersion) {
    EXPECT_TRUE(Vm().IsUiLocked());
    EXPECT_FALSE(Vm().IsLauncherUpdateRequired());
    EXPECT_FALSE(Vm().IsClientUpdateRequired());
    // All four texts start out as the same "Loading..." placeholder.
    for (const auto& text : {Vm().PlayPatchBtnText(), Vm().Status(), Vm().ClientDirectory(), Vm().NewsMd()}) {
        EXPECT_EQ(text, "Loading...");
    }
    EXPECT_EQ(Vm().ProgressBar(), 0.0);
    EXPECT_FALSE(Vm().ProgressIndeterminate());
    EXPECT_EQ(Vm().DisplayClientVersion(), "Client: v0.0.0");
    EXPECT_EQ(Vm().DisplayLauncherVersion(), "Launcher: v0.0.0");
    EXPECT_EQ(Vm().Servers()->Count(), 0);
    EXPECT_EQ(Vm().SelectedServer(), nullptr);
}

TEST_F(ViewModelTest, LauncherVersionIsTrimmedAndEachReadAnnouncesTheDisplayTexts) {
    // The surrounding spaces and the CRLF must be trimmed before parsing, giving 1.2.3.
    TextFile::WriteAll(launcher::MainWindowViewModel::LauncherVersionFileName, "  1.2.3 \r\n");
    // The pre-release and build parts are kept verbatim in the displayed client version.
    SetClientVersion("1.0.0-rc1+7");
    QSignalSpy launcherChanged(&Vm(), &launcher::MainWindowViewModel::LauncherVersionChanged);
    QSignalSpy launcherDisplay(&Vm(), &launcher::MainWindowViewModel::DisplayLauncherVersionChanged);
    QSignalSpy clientDisplay(&Vm(), &launcher::MainWindowViewModel::DisplayClientVersionChanged);
    LogCapture log;

    Await(Vm().LoadVersions());
    Await(Vm().LoadVersions());

    EXPECT_EQ(Vm().LauncherVersion(), VersionIdentifier::Parse("1.2.3"));
    EXPECT_EQ(Vm().DisplayLauncherVersion(), "Launcher: v1.2.3");
    EXPECT_EQ(Vm().DisplayClientVersion(), "Client: v1.0.0-rc1+7");
    // The log names the file's full path below the fixture's folder.
    EXPECT_TRUE(
        log.Contains(Log::Level::Information, "Launcher version 1.2.3 read from " +
                                                  (Folder() / "emberhold.launcher.version").string()));
    // The version itself changed once; its display text is announced on every read.
    EXPECT_EQ(launcherChanged.count(), 1);
    // Two loads produce two display announcements each, even though the value read is the same.
    EXPECT_EQ(launcherDisplay.count(), 2);
    EXPECT_EQ(clientDisplay.count(), 2);
}

// The handler records the thread that emits StatusChanged and counts the emissions.
TEST_F(ViewModelTest, ChangesAreAnnouncedOnTheUiThreadOnlyWhenTheValueDiffers) {
    SetClientVersion("1.0.0");
    QThread* announcedOn = nullptr;
    int statusChanges = 0;
    QObject::connect(&Vm(), &launcher::MainWindowViewModel::StatusChanged, [&] {
        announcedOn = QThread::currentThread();
        ++statusChanges;
    });

    Await(Vm().LoadVersions()); // runs on the pool
    Await(Vm().LoadVersions());
    // ClientUpdate must give the same status the loads already set, since only one change is
    // expected in total.
    Vm().ApplyUpdateState(UpdateState::ClientUpdate);

    // Although LoadVersions runs on the pool, the signal is emitted on the application's thread.
    EXPECT_EQ(announcedOn, TestApp().thread());
    EXPECT_EQ(statusChanges, 1);
}

TEST_F(ViewModelTest, DetermineUpdateStateGivesTheOutcomeWithoutApplyingIt) {
    SetClientVersion("1.0.0");
    Await(Vm().LoadVersions());
    // Served after the first load, so only DetermineUpdateState sees the new step from 1.0.0.
    ServeVersions("1.0.0", "1.0.0=1.0.5\n");
    Vm().SetStatus("Update to v1.0.0 complete!");

    auto state = Vm().DetermineUpdateState();
    Await(state);

    EXPECT_EQ(state.result(), UpdateState::ClientUpdate);
    // The status set by hand is untouched, so the computed state was returned but not applied.
    EXPECT_EQ(Vm().Status(), "Update to v1.0.0 complete!");
}

TEST_F(ViewModelTest, UnreadableLauncherVersionFails) {
    // Rewrites the version file, then calls the static reader directly, without a view model.
    const auto read = [](const char* text) {
        TextFile::WriteAll(launcher::MainWindowViewModel::LauncherVersionFileName, text);
        launcher::MainWindowViewModel::GetLauncherVersion();
    };
    // An empty file throws an ArgumentException whose ParamName is "s".
    EXPECT_THAT([&] { read(""); }, ::testing::Throws<ArgumentException>(
                                       ::testing::Property(&ArgumentException::ParamName, "s")));
    // Fewer than three numbers.
    EXPECT_THROW(read("one.two"), ArgumentOutOfRangeException);
    // Without the file, the reader throws FileNotFoundException.
    std::filesystem::remove(launcher::MainWindowViewModel::LauncherVersionFileName);
    EXPECT_THROW(launcher::MainWindowViewModel::GetLauncherVersion(), FileNotFoundException);
}

} // namespace

namespace {

// The window binds these by name through Qt's property system.
TEST_F(ViewModelTest, BoundMembersAreQtPropertiesUnderTheirOwnNames) {
    // ASSERT stops at the first missing property; each property that is present must also have a
    // notify signal.
    const QMetaObject* meta = Vm().metaObject();
    for (const char* name :
         {"IsUiLocked", "IsLauncherUpdateRequired", "IsClientUpdateRequired", "PlayPatchBtnText", "Status",
          "ProgressBar", "ProgressIndeterminate", "ClientDirectory", "LauncherVersion", "ClientVersion",
          "DisplayLauncherVersion", "DisplayClientVersion", "NewsMd", "SelectedServer", "CanChangeSettings"}) {
        const int index = meta->indexOfProperty(name);
        ASSERT_GE(index, 0) << name;
        EXPECT_TRUE(meta->property(index).hasNotifySignal()) << name;
    }
    // Servers is a constant property, and DisplayClientVersion has no setter.
    EXPECT_TRUE(meta->property(meta->indexOfProperty("Servers")).isConstant());
    EXPECT_FALSE(meta->property(meta->indexOfProperty("DisplayClientVersion")).isWritable());

    QSignalSpy status(&Vm(), &launcher::MainWindowViewModel::StatusChanged);
    // Writing through the property system goes through the setter, so StatusChanged fires exactly
    // once.
    EXPECT_TRUE(Vm().setProperty("Status", QStringLiteral("Game launched!")));
    EXPECT_EQ(Vm().property("Status").toString(), "Game launched!");
    EXPECT_EQ(status.count(), 1);
}

} // namespace
