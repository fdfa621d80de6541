/*
 * Drives the launcher's main window through its fixture. Each test builds the window over a real
 * view model, a local patch server and the test's launcher folder, then checks the widgets and
 * their states, the Play/Patch branches, the settings and addon dialogs and the rendered picture.
 * Most tests follow the same order: serve versions, call Open to wait out the start-up, press a
 * button, then inspect the view model's Status, the log held by LogCapture, the files in the
 * working folder and the requests the server saw. Two helpers at the top find the visible settings
 * dialog and gather label texts.
 */
#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>

#include <gmock/gmock.h>

#include "BuildConfig.h"
#include "MainWindowFixture.h"
#include "OpenedUrls.h"
#include "ViewModels/AddonManagerViewModel.h"
#include "ViewModels/SettingsViewModel.h"
#include "Views/AddonManager.h"
#include "Views/ServerTable.h"
#include "Views/Settings.h"
#include "Views/TrimmedTextBlock.h"
#include "Views/ValueProgressBar.h"
#include "client/ClientOutputCapture.h"
#include "platform/FileLock.h"
#include "support/LogCapture.h"
#include "ui/MarkdownView.h"
#include "ui/Styling.h"
#include "ui/XamlLoader.h"

#include <fstream>

using namespace twk;
using namespace twk::test;
using ::testing::Contains;
using ::testing::ElementsAre;

namespace fs = std::filesystem;

namespace {

// Polls until a visible Settings child of the window exists, because the dialog appears after the
// click has returned. If several are visible, the last one found is returned; if WaitFor gives up,
// nullptr is returned.
launcher::Settings* OpenSettings(QWidget& window) {
    launcher::Settings* dialog = nullptr;
    const bool shown = WaitFor([&] {
        for (auto* candidate : window.findChildren<launcher::Settings*>()) {
            if (candidate->isVisible()) {
                dialog = candidate;
            }
        }
        return dialog != nullptr;
    });
    return shown ? dialog : nullptr;
}

// Collects the labels' texts in order, so a test can check that a caption exists without knowing
// which label holds it.
QStringList Texts(const QList<QLabel*>& labels) {
    QStringList texts;
    for (const QLabel* label : labels) {
        texts.append(label->text());
    }
    return texts;
}

// Gives the main window tests their own suite name over the shared fixture.
class MainWindowView : public MainWindowTest {};

TEST_F(MainWindowView, LoadsItsCompiledViewWithTheNamedElements) {
    auto& window = Window();

    // ASSERT stops the test when no unit is registered under the class name, because the base URI
    // check below reads through the pointer.
    const ui::XamlUnit* unit = ui::XamlLoader::FindByClass(QStringLiteral("twk::launcher::MainWindow"));
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->BaseUri(), "avares://TWK.Launcher/Views/MainWindow");
    EXPECT_EQ(window.windowTitle(), "Tarnwick Launcher");
    // The window opens at its declared size, which is larger than its minimum. The long-status
    // test relies on this width of 450.
    EXPECT_EQ(window.size(), QSize(450, 717));
    EXPECT_EQ(window.minimumSize(), QSize(400, 580));
    EXPECT_FALSE(window.windowIcon().isNull());

    // Each link button and the settings button is looked up by name and checked for its caption.
    // The ASSERT comes first so that a missing button stops the loop before text() is called on
    // null.
    const std::vector<std::pair<const char*, const char*>> buttons = {{"AccountBtn", "Account"},
                                                                      {"WebsiteBtn", "Website"},
                                                                      {"DiscordBtn", "Discord"},
                                                                      {"SettingsBtn", "Settings"}};
    for (const auto& [name, caption] : buttons) {
        ASSERT_NE(Named(name), nullptr) << name;
        EXPECT_EQ(Named(name)->text(), caption) << name;
    }
    // Styling classes are compared as whole lists, so an extra class on a button fails the check
    // as well as a missing one.
    EXPECT_EQ(ui::Styling::Classes(Named("SettingsBtn")), QStringList{"Compact"});
    auto* playPatch = Named("PlayPatchBtn");
    ASSERT_NE(playPatch, nullptr);
    EXPECT_EQ(ui::Styling::Classes(playPatch), (QStringList{"Accent", "Compact"}));
    // The caption is still Loading... because the window is only built here, never shown, so no
    // version check has run.
    EXPECT_EQ(playPatch->width(), 75);
    EXPECT_EQ(playPatch->text(), "Loading...");
    ASSERT_NE(AddonsButton(), nullptr);
    EXPECT_EQ(AddonsButton()->text(), "Emberhold addons");

    // The grid is looked up as a ServerTable, so a widget of another type with that name yields
    // nullptr.
    auto* grid = Named<launcher::ServerTable>("ServerGrid");
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(grid->model()->headerData(0, Qt::Horizontal).toString(), "Server");
    EXPECT_EQ(grid->model()->headerData(1, Qt::Horizontal).toString(), "Players");
    EXPECT_EQ(grid->horizontalHeader()->sectionResizeMode(0), QHeaderView::Stretch);
    // Only an upper bound is fixed for the grid's width, which leaves the layout free below 300.
    EXPECT_LE(grid->maximumWidth(), 300);

    const QStringList labels = Texts(window.findChildren<QLabel*>());
    for (const char* text : {"Tarnwick", "LAUNCHER", "LINKS", "RECENT CHANGES"}) {
        EXPECT_TRUE(labels.contains(QString::fromLatin1(text))) << text;
    }
    // Styles are checked by text: the title carries H2 and the three section headings carry
    // Kicker. Labels with any other text are skipped.
    for (QLabel* label : window.findChildren<QLabel*>()) {
        if (label->text() == "Tarnwick") {
            EXPECT_EQ(ui::Styling::Classes(label), QStringList{"H2"});
        } else if (label->text() == "LAUNCHER" || label->text() == "LINKS" ||
                   label->text() == "RECENT CHANGES") {
            EXPECT_EQ(ui::Styling::Classes(label), QStringList{"Kicker"});
        }
    }
    // Exactly one markdown view, progress bar and trimmed status line exist, so the findChild
    // calls in later tests always reach the intended widget.
    EXPECT_EQ(window.findChildren<ui::MarkdownView*>().size(), 1);
    EXPECT_EQ(window.findChildren<launcher::ValueProgressBar*>().size(), 1);
    EXPECT_EQ(window.findChildren<launcher::TrimmedTextBlock*>().size(), 1);
}

TEST_F(MainWindowView, ActionsWaitForTheStartUpWhileTheLinksWork) {
    // The update check hangs on the patch map for a while.
    server.AddFault(PatchMapPath, Fault::StallBefore(std::chrono::milliseconds(1500)));
    OpenedUrls opened;
    Window().show();
    // Waiting for the first patch map request proves the update check is under way and held by the
    // 1.5 s stall, so the locked state below is seen for certain rather than by chance.
    ASSERT_TRUE(WaitFor([this] { return !server.RequestsFor(PatchMapPath).empty(); }));

    EXPECT_TRUE(Vm().IsUiLocked());
    EXPECT_FALSE(Named("SettingsBtn")->isEnabled());
    EXPECT_FALSE(Named("PlayPatchBtn")->isEnabled());
    EXPECT_FALSE(AddonsButton()->isEnabled());
    EXPECT_TRUE(Named("AccountBtn")->isEnabled());
    EXPECT_TRUE(Named("WebsiteBtn")->isEnabled());
    EXPECT_TRUE(Named("DiscordBtn")->isEnabled());
    // The portal address is written after the window is shown, padded with spaces and a line end.
    // The Account button must read it at the press and trim it.
    TextFile::WriteAll("apiServer.txt", "  http://127.0.0.1:9/portal/  \n");
    Named("AccountBtn")->click();
    Named("WebsiteBtn")->click();
    Named("DiscordBtn")->click();
    // The three links open in click order while the start-up still holds the UI lock.
    EXPECT_THAT(opened.urls, ElementsAre(QUrl("http://127.0.0.1:9/portal/"), QUrl(BuildConfig::WebsiteUrl),
                                         QUrl(BuildConfig::ChatUrl)));

    // Once the stalled map arrives, the lock lifts and the three actions are enabled again.
    ASSERT_TRUE(WaitFor([this] { return !Vm().IsUiLocked(); }));
    EXPECT_TRUE(Named("SettingsBtn")->isEnabled());
    EXPECT_TRUE(Named("PlayPatchBtn")->isEnabled());
    EXPECT_TRUE(AddonsButton()->isEnabled());
}

TEST_F(MainWindowView, ShowsWhatTheViewModelHolds) {
    // The changelog is served before Open, so the news shows its content instead of Loading....
    server.ServeText(ChangelogPath, "## Patch 1.1\n- Faster loading\n", 200, "text/markdown");
    Open();
    ASSERT_TRUE(WaitFor([this] { return Vm().NewsMd() != "Loading..."; }));

    // The caption Patch and the status "Client update required" both come from the update check
    // made during Open.
    EXPECT_EQ(Named("PlayPatchBtn")->text(), "Patch");
    const QStringList labels = Texts(Window().findChildren<QLabel*>());
    EXPECT_TRUE(labels.contains("Client: v1.0.0"));
    EXPECT_TRUE(labels.contains("Launcher: v1.0.0"));
    auto* status = Window().findChild<launcher::TrimmedTextBlock*>();
    EXPECT_EQ(status->Text(), "Client update required");
    EXPECT_EQ(status->toolTip(), "Client update required");
    EXPECT_THAT(Window().findChild<ui::MarkdownView*>()->Markdown().toStdString(),
                ::testing::HasSubstr("Faster loading"));

    auto* grid = Named<launcher::ServerTable>("ServerGrid");
    ASSERT_EQ(grid->model()->rowCount(), 2);
    EXPECT_EQ(grid->model()->index(0, 0).data().toString(), "Alpha");
    EXPECT_EQ(grid->model()->index(0, 1).data().toString(), "12");
    // After Open, the table's selected item and the view model's selected server are the same
    // object, and the first row is selected.
    EXPECT_EQ(grid->SelectedItem(), Vm().SelectedServer());
    EXPECT_EQ(grid->selectionModel()->selectedRows().value(0).row(), 0) << "the first row is selected";

    // The user's choice reaches the view model, and the view model's reaches the table.
    grid->selectRow(1);
    // The selection reaches the view model at once: no wait is needed after selectRow.
    ASSERT_TRUE(Vm().SelectedServer());
    EXPECT_EQ(Vm().SelectedServer()->ServerName(), "Beta");
    // This is the reverse direction: setting the view model's selection moves the table's selected
    // row back to 0.
    Vm().SetSelectedServer(Vm().Servers()->At(0));
    EXPECT_EQ(grid->selectionModel()->selectedRows().value(0).row(), 0);

    // The bar follows the progress and its mode.
    auto* bar = Window().findChild<launcher::ValueProgressBar*>();
    // The bar keeps the value as a double on a 0 to 100 scale and draws it on an integer range of
    // 0 to 1000, so 42.5 becomes 425.
    Vm().SetProgressBar(42.5);
    EXPECT_EQ(bar->Value(), 42.5);
    EXPECT_EQ(bar->value(), 425);
    // Indeterminate mode sets the maximum to 0. Leaving that mode restores the maximum of 1000.
    Vm().SetProgressIndeterminate(true);
    EXPECT_EQ(bar->maximum(), 0);
    Vm().SetProgressIndeterminate(false);
    EXPECT_EQ(bar->maximum(), 1000);
}

TEST_F(MainWindowView, LongStatusEndsInAnEllipsisAndKeepsItsWholeTextAsTooltip) {
    Open();
    // 300 characters are far wider than the 450-pixel window, so the status line must elide.
    const QString longText = QString(300, QLatin1Char('x'));
    Vm().SetStatus(longText);
    auto* status = Window().findChild<launcher::TrimmedTextBlock*>();
    // Text() returns the full value, while text(), the drawn one, is shorter and ends in U+2026,
    // the horizontal ellipsis.
    EXPECT_EQ(status->Text(), longText);
    EXPECT_TRUE(status->text().endsWith(QChar(0x2026)));
    EXPECT_LT(status->text().size(), longText.size());
    EXPECT_EQ(status->toolTip(), longText);
    EXPECT_LE(Window().width(), 450) << "the text does not widen the window";
}

// --- Play/Patch branches ---------------------------------------------------------------------

TEST_F(MainWindowView, PendingUpdaterIsMovedIntoPlaceBeforeAnythingElse) {
    // Both the updater and a pending .tmp copy exist. The press must swap them before it does
    // anything else.
    TextFile::WriteAll("TWK.Launcher.Updater", "old");
    TextFile::WriteAll("TWK.Launcher.Updater.tmp", "new");
    ServeVersions("1.0.0", ""); // up to date: the press starts the game
    Open();
    // Capture starts after Open, so the start-up's log lines cannot shift the fixed indexes
    // checked below.
    LogCapture log;

    PressPlayPatch();

    EXPECT_EQ(TextFile::ReadAll("TWK.Launcher.Updater"), "new");
    EXPECT_FALSE(fs::exists("TWK.Launcher.Updater.tmp"));
    const auto messages = log.Messages();
    const std::string target = fs::absolute("TWK.Launcher.Updater").string();
    // ASSERT_GE guards the four fixed indexes. The expected order is the press, the rename of the
    // .tmp, the deletion of the old file, then the launch.
    ASSERT_GE(messages.size(), 4u);
    EXPECT_EQ(messages[0], "Play/Patch button was pressed");
    EXPECT_EQ(messages[1], "Found a new updater at " + target + ".tmp, renaming to " + target);
    EXPECT_EQ(messages[2], "Deleting old updater " + target);
    EXPECT_EQ(messages[3], "Launching game");
}

TEST_F(MainWindowView, WithoutPendingUpdaterNothingIsTouched) {
    TextFile::WriteAll("TWK.Launcher.Updater", "old");
    ServeVersions("1.0.0", "");
    Open();
    LogCapture log;

    PressPlayPatch();

    EXPECT_EQ(TextFile::ReadAll("TWK.Launcher.Updater"), "old");
    // Without a .tmp file, the log goes straight from the press line to the launch.
    EXPECT_EQ(log.Messages()[1], "Launching game");
}

TEST_F(MainWindowView, LauncherUpdateTakesPrecedenceOverTheClientUpdate) {
    // The stand-in program under the updater's name writes its arguments and ends.
    fs::copy_file(TWK_FAKE_CLIENT, "TWK.Launcher.Updater");
    // A launcher version of 2.0.0 and a client step from 1.0.0 to 1.1.0 are both pending.
    ServeVersions("2.0.0", "1.0.0=1.1.0\n");
    Open();
    ASSERT_TRUE(Vm().IsLauncherUpdateRequired());
    // The client flag is forced on, so both updates are required at the press; only the launcher's
    // may run.
    Vm().SetIsClientUpdateRequired(true);
    ::setenv("TWK_FAKE_CLIENT", "args", 1);
    LogCapture log;

    PressPlayPatch();
    ::unsetenv("TWK_FAKE_CLIENT");

    const auto messages = log.Messages();
    EXPECT_THAT(messages, Contains("Updating to latest launcher"));
    // The test program writes each argument as arg:<value>, so this line shows that the updater
    // was given the launcher's own process id.
    EXPECT_THAT(messages, Contains(::testing::HasSubstr("STDOUT: arg:" +
                                                        std::to_string(QCoreApplication::applicationPid()))));
    EXPECT_THAT(messages, ::testing::Not(Contains("Updating to latest client")));
    // No request for the 1.1.0 archive means the client patch never started.
    EXPECT_TRUE(server.RequestsFor(PatchPath("1.1.0")).empty());
    // The UI lock is released after the launcher update has been started.
    EXPECT_FALSE(Vm().IsUiLocked());
}

TEST_F(MainWindowView, MissingUpdaterIsReportedByThePress) {
    // A launcher update is required, but no TWK.Launcher.Updater file exists in the working
    // folder.
    ServeVersions("2.0.0", "");
    Open();
    LogCapture log;

    PressPlayPatch();

    // The missing updater is caught by the press handler's catch-all. The handler sets the status,
    // logs the error and enables the button again for another try.
    EXPECT_EQ(Vm().Status(), "Error checking for updates, contact support");
    EXPECT_TRUE(log.Contains(Log::Level::Error, "Unhandled exception in Play/Patch handler"));
    EXPECT_TRUE(Named("PlayPatchBtn")->isEnabled());
}

TEST_F(MainWindowView, GameStartsForTheSelectedServer) {
    ServeVersions("1.0.0", "");
    // The client program is put where the launch looks for it, in the client folder.
    fs::copy_file(TWK_FAKE_CLIENT, ClientFolder / "TWK.Client");
    Open();
    // Row 1 is Beta on port 7001, so the launch arguments checked below must carry that port and
    // that name.
    Named<launcher::ServerTable>("ServerGrid")->selectRow(1);
    ::setenv("TWK_FAKE_CLIENT", "args", 1);
    // The recorder is attached after Open, so it sees only the statuses of this press.
    StatusRecorder statuses(Vm());

    PressPlayPatch();
    ::unsetenv("TWK_FAKE_CLIENT");

    EXPECT_THAT(statuses.Values, ElementsAre("Launching game...", "Game launched!"));
    // The exit may be seen before the last output is read; the log is complete once the capture
    // has closed it.
    ASSERT_TRUE(WaitFor([] { return ClientOutputCapture::LiveCount() == 0; }));
    // The logs folder exists only after a client launch. If it holds several files, only the last
    // one listed is read.
    std::string output;
    ASSERT_TRUE(fs::exists("logs"));
    for (const auto& entry : fs::directory_iterator("logs")) {
        output = TextFile::ReadAll(entry.path());
    }
    EXPECT_THAT(output, ::testing::HasSubstr("[launcher] client process exited, exit code 0"));
    // Each argument is logged on its own [stdout] line, so a flag and its value appear on adjacent
    // lines.
    EXPECT_THAT(output, ::testing::HasSubstr("[stdout] arg:--login-port\n[stdout] arg:7001\n"));
    EXPECT_THAT(output, ::testing::HasSubstr("[stdout] arg:--server-name\n[stdout] arg:Beta\n"));
}

// Pressing Play with the mouse disables the button under the focus for the press; the focus is
// the mouse's doing throughout, so no frame shows on the server's cell, and the keyboard's does.
TEST_F(MainWindowView, ServerCellFocusFrameShowsForTheKeyboardNotAfterAMousePress) {
    ServeVersions("1.0.0", "");
    fs::copy_file(TWK_FAKE_CLIENT, ClientFolder / "TWK.Client");
    Open();
    Window().activateWindow();
    // Focus and focus-frame painting need an active window, so the test stops if the window cannot
    // be activated.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Window()));
    auto* grid = Named<launcher::ServerTable>("ServerGrid");
    auto* play = Named("PlayPatchBtn");
    // Grabs the grid and looks for the Spice focus colour inside the current cell. The cell is
    // shifted by the viewport's offset because the grab includes the header.
    auto frameOnCurrentCell = [&] {
        const QImage shot = grid->grab().toImage();
        const QRect cell = grid->visualRect(grid->currentIndex()).translated(grid->viewport()->pos());
        return HasPixel(shot, cell, ResourceColor("Spice"));
    };

    // A mouse click on the first cell selects it and gives the grid focus by mouse, which must
    // paint no frame.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                      grid->visualRect(grid->model()->index(0, 0)).center());
    ASSERT_NE(grid->SelectedItem(), nullptr);
    ASSERT_TRUE(grid->hasFocus());
    EXPECT_FALSE(frameOnCurrentCell()) << "after a click on the server";

    ::setenv("TWK_FAKE_CLIENT", "args", 1);
    QTest::mouseClick(play, Qt::LeftButton);
    // The press has ended when the status reads "Game launched!" and the button is enabled again.
    ASSERT_TRUE(WaitFor([&] { return Vm().Status() == "Game launched!" && play->isEnabled(); }));
    ::unsetenv("TWK_FAKE_CLIENT");
    EXPECT_TRUE(WaitFor([&] { return play->hasFocus(); })) << "the focus is back on Play after the press";
    EXPECT_FALSE(frameOnCurrentCell()) << "after a click on Play";

    // Moving through the rows with the keyboard shows where the focus is.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                      grid->visualRect(grid->model()->index(0, 0)).center());
    ASSERT_TRUE(grid->hasFocus());
    EXPECT_FALSE(frameOnCurrentCell()) << "after a second click on the server";
    // Key_Down moves the current row from 0 to 1 and makes the keyboard the focus reason, which
    // must show the frame.
    QTest::keyClick(grid, Qt::Key_Down);
    ASSERT_EQ(grid->currentIndex().row(), 1);
    EXPECT_TRUE(frameOnCurrentCell()) << "after a key press";
    // Waits for the launched client's output capture to close before the fixture tears down.
    ASSERT_TRUE(WaitFor([] { return ClientOutputCapture::LiveCount() == 0; }));
}

// Stands in for the addon operation lock: held by another holder, the start fails at once.
class LockGuard : public ILaunchGuard {
public:
    // Keeps the path of the lock file that each launch must acquire.
    explicit LockGuard(fs::path file) : file_(std::move(file)) {}
    // Acquires the lock anew for each launch and wraps it in a shared_ptr<void>, so the caller
    // holds the lock for as long as it keeps the pointer without knowing the lock's type.
    std::shared_ptr<void> GuardLaunch() override {
        return std::make_shared<FileLock>(FileLock::Acquire(file_));
    }

private:
    fs::path file_;
};

TEST_F(MainWindowView, GameStartWhileTheAddonLockIsHeldShowsTheLockFailure) {
    const fs::path lockFile = ClientFolder / ".addon-manager" / "operation.lock";
    fs::create_directories(lockFile.parent_path());
    // The fixture's game client is replaced before Window() first builds the window, so the view
    // model receives this one. The factory ignores its string argument and guards every launch
    // with the lock file.
    gameClient = std::make_shared<GameClientService>(
        [lockFile](const std::string&) { return std::make_unique<LockGuard>(lockFile); });
    ServeVersions("1.0.0", "");
    fs::copy_file(TWK_FAKE_CLIENT, ClientFolder / "TWK.Client");
    // The test holds the lock itself for its whole run, so the guard's acquire always meets a lock
    // that is already held.
    const FileLock held = FileLock::Acquire(lockFile);
    Open();
    StatusRecorder statuses(Vm());
    LogCapture log;

    PressPlayPatch();

    // Exactly two statuses are expected: the launching message, then a failure that starts with
    // "Could not launch: " and goes on to a non-empty reason.
    ASSERT_EQ(statuses.Values.size(), 2u);
    EXPECT_EQ(statuses.Values[0], "Launching game...");
    EXPECT_EQ(statuses.Values[1].rfind("Could not launch: ", 0), 0u) << statuses.Values[1];
    EXPECT_GT(statuses.Values[1].size(), std::string("Could not launch: ").size());
    EXPECT_TRUE(log.Contains(Log::Level::Error, "Could not launch the client"));
    // The failure is handled inside the launch path itself, not by the press's catch-all handler.
    EXPECT_FALSE(log.Contains(Log::Level::Error, "Unhandled exception in Play/Patch handler"));
    // No logs folder means no client process was ever started.
    EXPECT_FALSE(fs::exists("logs")) << "no client was started";
}

// The start of a missing program fails with a file-not-found failure, an I/O failure like the lock's.
TEST_F(MainWindowView, GameStartWithoutClientProgramSaysWhyItCouldNotLaunch) {
    ServeVersions("1.0.0", "");
    Open();
    StatusRecorder statuses(Vm());
    LogCapture log;

    PressPlayPatch();

    ASSERT_EQ(statuses.Values.size(), 2u);
    // The reason is the process-start message, which names the full path of the missing client
    // program.
    EXPECT_THAT(statuses.Values[1],
                ::testing::StartsWith("Could not launch: An error occurred trying to start process '" +
                                      (ClientFolder / "TWK.Client").string() + "'"));
    EXPECT_TRUE(log.Contains(Log::Level::Error, "Could not launch the client"));
    EXPECT_FALSE(log.Contains(Log::Level::Error, "Unhandled exception in Play/Patch handler"));
}

TEST_F(MainWindowView, GameStartWithoutServerStartsNothing) {
    ServeVersions("1.0.0", "");
    // An empty server list replaces the fixture's two servers, so nothing is selected after Open.
    server.ServeText(StatusPath, R"({"data": []})", 200, "application/json");
    fs::copy_file(TWK_FAKE_CLIENT, ClientFolder / "TWK.Client");
    Open();
    ASSERT_EQ(Vm().SelectedServer(), nullptr);

    PressPlayPatch();

    EXPECT_EQ(Vm().Status(), "Select a server to play on");
    // The press stops at the missing selection, before any process is started.
    EXPECT_FALSE(fs::exists("logs"));
}

// --- settings and addons ---------------------------------------------------------------------

TEST_F(MainWindowView, SettingsDialogOpensOverTheWindowAndItsAnswerIsSaved) {
    ServeVersions("1.0.0", "");
    Open();
    // The settings file as it was before the dialog opened, so the test can prove that a cancel
    // leaves it byte for byte.
    const std::string before = TextFile::ReadAll("LauncherSettings.json");
    LogCapture log;

    // Cancelled: nothing written.
    Named("SettingsBtn")->click();
    launcher::Settings* dialog = OpenSettings(Window());
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isModal());
    // The dialog's path field starts with the current client folder.
    EXPECT_EQ(dialog->findChild<QLineEdit*>()->text().toStdString(), ClientFolder.string());
    EXPECT_FALSE(Named("SettingsBtn")->isEnabled()) << "one settings dialog at a time";
    ui::NameScope::Of(dialog)->Find<QPushButton>(QStringLiteral("CancelBtn"))->click();
    // The button is enabled again only once the dialog has closed, which happens after the click
    // returns, hence the wait.
    ASSERT_TRUE(WaitFor([&] { return Named("SettingsBtn")->isEnabled(); }));
    EXPECT_EQ(TextFile::ReadAll("LauncherSettings.json"), before);
    EXPECT_THAT(log.Messages(),
                ::testing::IsSupersetOf({"Opening Settings window", "Closed Settings window"}));

    // Saved: the new folder is written and read back.
    Named("SettingsBtn")->click();
    dialog = OpenSettings(Window());
    ASSERT_NE(dialog, nullptr);
    const fs::path other = Folder() / "other-client";
    dialog->findChild<QLineEdit*>()->setText(QString::fromStdString(other.string()));
    ui::NameScope::Of(dialog)->Find<QPushButton>(QStringLiteral("SaveBtn"))->click();
    // The view model's client directory changes only when the save completes, so the test waits
    // for it before reading the file.
    ASSERT_TRUE(WaitFor([&] { return Vm().ClientDirectory().toStdString() == other.string(); }));
    EXPECT_THAT(TextFile::ReadAll("LauncherSettings.json"), ::testing::HasSubstr(other.string()));
}

TEST_F(MainWindowView, HiddenWindowAnswersNoSettingsRequest) {
    Open();
    // The window is hidden after start-up, so the settings request must fail: an error is logged
    // and no Settings child is created.
    Window().hide();
    LogCapture log;

    Named("SettingsBtn")->click();

    EXPECT_TRUE(WaitFor([&] { return log.Contains(Log::Level::Error, "Unable to change settings"); }));
    EXPECT_EQ(Window().findChild<launcher::Settings*>(), nullptr);
}

TEST_F(MainWindowView, AddonsButtonWithInvalidPortalAddressShowsTheFailure) {
    Open();
    // An ftp address is refused, because the portal address must be an absolute HTTP or HTTPS URL.
    TextFile::WriteAll("apiServer.txt", "ftp://portal.example/");
    LogCapture log;

    // AddonsBtn_OnClick returns a future. Await blocks until the attempt has failed and the
    // handler has finished.
    Await(Window().AddonsBtn_OnClick());

    EXPECT_EQ(Vm().Status(), "apiServer.txt must contain an absolute HTTP or HTTPS portal URL.");
    EXPECT_TRUE(log.Contains(Log::Level::Error, "Could not open addon manager"));
    EXPECT_FALSE(Vm().IsUiLocked());
    EXPECT_TRUE(AddonsButton()->isEnabled());
    EXPECT_TRUE(Named("PlayPatchBtn")->isEnabled());
}

TEST_F(MainWindowView, AddonsButtonShowsTheAddonManagerAndKeepsTheWindowLockedUntilItCloses) {
    Open();
    // A second local server acts as the portal, and the addon manager's first page query is
    // answered with an empty list.
    TestServer portal;
    portal.ServeText("/api/addons?query=&page=1", "[]", 200, "application/json");
    TextFile::WriteAll("apiServer.txt", portal.BaseUrl());

    // The future stays unfinished for as long as the manager is open, so it is kept here and not
    // awaited yet.
    QFuture<void> shown = Window().AddonsBtn_OnClick();
    launcher::AddonManager* dialog = nullptr;
    // Waits until the dialog is shown and its first page load has ended, so the single request
    // counted below is complete.
    ASSERT_TRUE(WaitFor([&] {
        dialog = Window().findChild<launcher::AddonManager*>();
        return dialog && dialog->isVisible() && !dialog->ViewModel()->Busy();
    }));
    EXPECT_TRUE(Vm().IsUiLocked());
    EXPECT_TRUE(dialog->isModal());
    EXPECT_EQ(dialog->PortalAddress().port(), portal.Port());
    EXPECT_EQ(portal.RequestsFor("/api/addons?query=&page=1").size(), 1u);
    EXPECT_FALSE(shown.isFinished());

    // close() returns true when the dialog accepts the close. The future then finishes and the
    // main window unlocks.
    EXPECT_TRUE(dialog->close());
    Await(shown);
    EXPECT_FALSE(Vm().IsUiLocked());
    EXPECT_TRUE(AddonsButton()->isEnabled());
}

TEST_F(MainWindowView, InvalidPortalAddressOnTheAccountButtonKeepsTheLauncherRunning) {
    Open();
    TextFile::WriteAll("apiServer.txt", "not an address");
    OpenedUrls opened;
    LogCapture log;

    Named("AccountBtn")->click();

    // No URL is opened and the failure is shown in the status line, while the window keeps
    // running.
    EXPECT_TRUE(opened.urls.isEmpty());
    EXPECT_EQ(Vm().Status(), "apiServer.txt must contain an absolute HTTP or HTTPS portal URL.");
    EXPECT_TRUE(log.Contains(Log::Level::Error, "Could not open the account page"));
}

// --- picture ---------------------------------------------------------------------------------

TEST_F(MainWindowView, RendersTheLookOverTheGround) {
    ServeVersions("1.0.0", "");
    Open();
    const QImage picture = Window().grab().toImage();
    // When TWK_MAINWINDOW_PICTURE is set, the grab is saved as mainwindow.png in that folder. The
    // checks below run either way.
    if (const char* folder = std::getenv("TWK_MAINWINDOW_PICTURE")) {
        picture.save(QString::fromLocal8Bit(folder) + QStringLiteral("/mainwindow.png"));
    }

    ASSERT_EQ(picture.size(), QSize(450, 717));
    // The frame's hairline in Ink900 all round.
    EXPECT_EQ(picture.pixelColor(0, 358).rgb(), ResourceColor("Ink900").rgb());
    EXPECT_EQ(picture.pixelColor(449, 358).rgb(), ResourceColor("Ink900").rgb());
    // The Play button's accent border.
    auto* playPatch = Named("PlayPatchBtn");
    // The button's rectangle is mapped into window coordinates, and some pixel inside it must be
    // the Spice accent.
    const QRect button(playPatch->mapTo(&Window(), QPoint(0, 0)), playPatch->size());
    EXPECT_TRUE(HasPixel(picture, button, ResourceColor("Spice")));
    // The lower part of the ground is the solid end of the shade.
    EXPECT_EQ(picture.pixelColor(3, 640).rgb(), ResourceColor("Ink800").rgb());
}

} // namespace
