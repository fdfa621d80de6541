/*
 * Drives UpdateWindow in a live QApplication and checks its look, how each UpdateProgress report
 * is shown, and the final screen it reaches in each case: no id, an id of no launcher process, a
 * successful update, and each kind of failed one. Elements finds the window's named widgets.
 * StandInLauncher copies a test executable into its own TempDir and counts its starts through the
 * lines of started.txt. UpdateRunTest serves one launcher version from a local TestServer and
 * points LauncherUpdater at it. Run tests start a launcher copy, give its process id to the
 * window, show it, and wait until the window hides or its Close button appears.
 */
#include "UpdateWindow.h"

#include "LauncherUpdater.h"

#include "EventLoopWait.h"
#include "patchserver/HttpPatchServerService.h"
#include "platform/Process.h"
#include "support/LauncherProcessTurn.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/TestServer.h"
#include "support/ZipBuilder.h"
#include "ui/NameScope.h"
#include "ui/ResourceDictionary.h"
#include "ui/Styling.h"
#include "ui/UpdaterLook.h"
#include "ui/XamlLoader.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

namespace twk::updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::WaitFor;

// One QApplication serves the whole test binary. It is created on first use with the updater's
// look loaded and is never deleted. argc and argv are static because QApplication needs them to
// stay valid for its lifetime.
QApplication& TestApp() {
    static QApplication* app = [] {
        static int argc = 1;
        static char name[] = "test_updaterui";
        static char* argv[] = {name, nullptr};
        auto* created = new QApplication(argc, argv);
        ui::UpdaterLook::Load(*created);
        return created;
    }();
    return *app;
}

// The window's named elements, found the way its own code finds them.
struct Elements {
    // Looks each widget up through the window's NameScope by its name; the first test checks that
    // none of the five came back null.
    explicit Elements(const UpdateWindow& window) {
        const ui::NameScope* scope = ui::NameScope::Of(&window);
        heading = scope->Find<QLabel>(QStringLiteral("HeadingText"));
        body = scope->Find<QLabel>(QStringLiteral("BodyText"));
        status = scope->Find<QLabel>(QStringLiteral("StatusText"));
        progress = scope->Find<QProgressBar>(QStringLiteral("StepProgress"));
        close = scope->Find<QPushButton>(QStringLiteral("CloseButton"));
    }
    QLabel* heading;
    QLabel* body;
    QLabel* status;
    QProgressBar* progress;
    QPushButton* close;
};

// A QProgressBar whose range is 0..0 draws as a busy indicator, so this range means no percentage
// is shown.
bool Indeterminate(const QProgressBar* bar) {
    return bar->minimum() == 0 && bar->maximum() == 0;
}

// Reads a colour from the application-wide resources that UpdaterLook loaded. The key is expected
// to exist, because the result of TryGetResource is dereferenced directly.
QColor Resource(const char* key) {
    return ui::ResourceDictionary::ApplicationResources()
        ->TryGetResource(QLatin1String(key))
        ->value<QColor>();
}

// A copy of the stand-in launcher alone in a folder, as the launcher sits in its own folder, under
// the launcher's program name unless another is asked for.
class StandInLauncher {
public:
    // Copies the built test launcher into the fresh folder. copy_file would throw if the target
    // existed, which a new TempDir rules out.
    explicit StandInLauncher(const std::string& name = LauncherUpdater::LauncherName)
        : file_(folder_ / name) {
        fs::copy_file(TWK_STANDIN_LAUNCHER, file_);
    }
    // The body runs before folder_ is destroyed, so every process of this copy ends before its
    // folder goes.
    ~StandInLauncher() {
        for (const Process& left : Running()) {
            left.Kill();
            left.WaitForExit();
        }
    }
    // The processes of this copy.
    std::vector<Process> Running() const {
        std::vector<Process> found;
        // Matching by name alone would also list copies in other folders or other tests. Comparing
        // the main module's file with fs::equivalent keeps only this copy. A process whose module
        // path is unknown, or whose comparison fails, is skipped.
        for (auto& process : Process::GetProcessesByName(file_.filename().string())) {
            std::error_code ec;
            if (process.MainModuleFileName() && fs::equivalent(*process.MainModuleFileName(), file_, ec)) {
                found.push_back(std::move(process));
            }
        }
        return found;
    }
    StandInLauncher(const StandInLauncher&) = delete;
    StandInLauncher& operator=(const StandInLauncher&) = delete;
    // Each start appends one whole line, so counting '\n' counts starts.
    int Starts() const {
        const std::string text = test::ReadFile(folder_ / "started.txt");
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    }
    Process Start() const {
        ProcessStartInfo start;
        start.FileName = file_;
        // Taking the count before the start lets the wait below tell this start apart from earlier
        // ones.
        const int before = Starts();
        Process process = Process::Start(start);
        // The whole line, not just the file: it is created before the line is in it.
        EXPECT_TRUE(WaitFor([&] { return Starts() > before; }));
        return process;
    }
    const fs::path& File() const { return file_; }
    const fs::path& Folder() const { return folder_.Path(); }

private:
    // Declared before file_ so that the folder exists when file_ is built from its path in the
    // constructor.
    test::TempDir folder_{"updaterui-launcher"};
    fs::path file_;
};

class UpdateWindowTest : public ::testing::Test {
protected:
    // Every test needs the shared QApplication before any widget is built.
    void SetUp() override { TestApp(); }
};

TEST_F(UpdateWindowTest, OpensOnTheGettingReadyScreenInTheUpdatersLook) {
    UpdateWindow window(std::nullopt);
    const Elements e(window);
    window.show(); // the run starts only once events are handled, which this test never does
    ASSERT_TRUE(e.heading && e.body && e.status && e.progress && e.close);
    // The window's markup is found through XamlLoader by its Qt class name, and its base URI must
    // be the updater's own UpdateWindow markup.
    EXPECT_EQ(ui::XamlLoader::FindByClass(QString::fromLatin1(UpdateWindow::staticMetaObject.className()))
                  ->BaseUri(),
              QStringLiteral("avares://TWK.Launcher.Updater/UpdateWindow"));

    EXPECT_EQ(window.windowTitle(), QStringLiteral("Tarnwick Launcher Update"));
    EXPECT_FALSE(window.windowIcon().isNull());
    EXPECT_EQ(window.width(), 500);
    EXPECT_EQ(window.minimumSize(), window.maximumSize()); // not resizable

    EXPECT_EQ(e.heading->text(), QStringLiteral("Updating your launcher"));
    EXPECT_EQ(
        e.body->text(),
        QStringLiteral("A new version of the launcher is available. It's being downloaded and installed "
                       "now, and the launcher will reopen by itself when it's done. You don't need to "
                       "do anything."));
    EXPECT_EQ(e.status->text(), QStringLiteral("Getting ready..."));
    EXPECT_EQ(ui::Styling::Classes(e.heading), QStringList{QStringLiteral("Heading")});
    EXPECT_EQ(ui::Styling::Classes(e.body), QStringList{QStringLiteral("Body")});
    EXPECT_EQ(ui::Styling::Classes(e.status), QStringList{QStringLiteral("Status")});
    EXPECT_TRUE(e.body->wordWrap());
    EXPECT_TRUE(Indeterminate(e.progress));
    EXPECT_FALSE(e.close->isVisibleTo(&window));
    EXPECT_EQ(e.close->text(), QStringLiteral("Close"));

    // The TARNWICK label is not one of the named elements, so it is found among all child labels
    // by its text.
    const auto labels = window.findChildren<QLabel*>();
    const auto kicker = std::find_if(labels.begin(), labels.end(),
                                     [](const QLabel* l) { return l->text() == QLatin1String("TARNWICK"); });
    ASSERT_NE(kicker, labels.end());
    EXPECT_TRUE(ui::Styling::HasClass(*kicker, QStringLiteral("Kicker")));
    // Kicker, heading, body and status run top to bottom, the bar below the status text.
    EXPECT_LT((*kicker)->geometry().bottom(), e.heading->geometry().top());
    EXPECT_LT(e.heading->geometry().bottom(), e.body->geometry().top());

    // Ink800 ground, a Hair line (translucent) along the top edge.
    const QImage shot = window.grab().toImage();
    QColor hairOnGround = Resource("Ink800");
    const QColor hair = Resource("Hair");
    // Blends one channel by alpha: ground + (line - ground) * alpha. For a ground of 20, a line of
    // 220 and alpha 0.1, this gives 20 + 200 * 0.1 = 40.
    const auto blend = [&](int ground, int line) { return qRound(ground + (line - ground) * hair.alphaF()); };
    hairOnGround.setRgb(blend(hairOnGround.red(), hair.red()), blend(hairOnGround.green(), hair.green()),
                        blend(hairOnGround.blue(), hair.blue()));
    // Row 0 carries the hair line; a tolerance of 2 per channel allows for rounding in the painted
    // blend.
    const QColor top = shot.pixelColor(5, 0);
    EXPECT_NEAR(top.red(), hairOnGround.red(), 2);
    EXPECT_NEAR(top.green(), hairOnGround.green(), 2);
    EXPECT_NEAR(top.blue(), hairOnGround.blue(), 2);
    // Pixels away from the top edge, near the top and near the bottom, show the plain ground
    // colour exactly.
    EXPECT_EQ(shot.pixelColor(5, 5).rgb(), Resource("Ink800").rgb());
    EXPECT_EQ(shot.pixelColor(5, shot.height() - 2).rgb(), Resource("Ink800").rgb());
}

struct ProgressCase {
    const char* name;
    UpdateProgress report;
    const char* status;
    std::optional<int> barValue; // empty: indeterminate
    // Whether close() must return false while this report is on screen.
    bool closeRefused;
};

void PrintTo(const ProgressCase& c, std::ostream* os) {
    *os << c.name;
}

class ShowProgressTest : public ::testing::TestWithParam<ProgressCase> {
protected:
    void SetUp() override { TestApp(); }
};

TEST_P(ShowProgressTest, EachReportShowsItsStageAndBlocksClosingFromInstallingOn) {
    const ProgressCase& c = GetParam();
    UpdateWindow window(std::nullopt);
    const Elements e(window);
    // No show() is needed: ShowProgress updates the widgets directly.
    window.ShowProgress(c.report);
    EXPECT_EQ(e.status->text(), QString::fromUtf8(c.status));
    if (c.barValue) {
        EXPECT_FALSE(Indeterminate(e.progress));
        EXPECT_EQ(e.progress->maximum(), 100);
        EXPECT_EQ(e.progress->value(), *c.barValue);
    } else {
        EXPECT_TRUE(Indeterminate(e.progress));
    }
    // QWidget::close() returns whether the window closed, so its result shows whether the stage
    // blocks closing.
    EXPECT_EQ(window.close(), !c.closeRefused);

    // An earlier stage lets the window close again.
    window.ShowProgress({UpdateStage::Downloading, 10.0});
    EXPECT_TRUE(window.close());
}

INSTANTIATE_TEST_SUITE_P(
    Stages, ShowProgressTest,
    ::testing::Values(
        ProgressCase{"ClosingLauncher",
                     {UpdateStage::ClosingLauncher, std::nullopt},
                     "Closing the launcher...",
                     std::nullopt,
                     false},
        ProgressCase{"DownloadingStart",
                     {UpdateStage::Downloading, 0.0},
                     "Downloading the new version... 0%",
                     0,
                     false},
        ProgressCase{"DownloadingRoundsDown",
                     {UpdateStage::Downloading, 42.4},
                     "Downloading the new version... 42%",
                     42,
                     false},
        ProgressCase{"DownloadingRoundsHalfUp",
                     {UpdateStage::Downloading, 99.5},
                     "Downloading the new version... 100%",
                     100,
                     false},
        ProgressCase{"DownloadingSizeUnknown",
                     {UpdateStage::Downloading, std::nullopt},
                     "Downloading the new version...",
                     std::nullopt,
                     false},
        ProgressCase{"ReconnectingKeepsTheBar",
                     {UpdateStage::Reconnecting, 37.0},
                     "Connection lost - reconnecting to carry on where it stopped...",
                     37,
                     false},
        ProgressCase{"ReconnectingSizeUnknown",
                     {UpdateStage::Reconnecting, std::nullopt},
                     "Connection lost - reconnecting to carry on where it stopped...",
                     std::nullopt,
                     false},
        ProgressCase{
            "Unpacking", {UpdateStage::Unpacking, std::nullopt}, "Unpacking...", std::nullopt, false},
        ProgressCase{"Installing",
                     {UpdateStage::Installing, std::nullopt},
                     "Installing - this can take a few seconds while your antivirus checks the new files...",
                     std::nullopt,
                     true},
        ProgressCase{
            "CleaningUp", {UpdateStage::CleaningUp, std::nullopt}, "Tidying up...", std::nullopt, true},
        ProgressCase{"Restarting",
                     {UpdateStage::Restarting, std::nullopt},
                     "All done - opening the launcher...",
                     std::nullopt,
                     true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdateWindowTest, AReportAfterTheFinalScreenIsIgnored) {
    UpdateWindow window(std::nullopt);
    const Elements e(window);
    // ShowFinished hides the status and the bar and shows the Close button; here no button action
    // is given.
    window.ShowFinished(QStringLiteral("Done"), QStringLiteral("All good"), std::nullopt);
    EXPECT_FALSE(e.status->isVisibleTo(&window));
    EXPECT_FALSE(e.progress->isVisibleTo(&window));
    EXPECT_TRUE(e.close->isVisibleTo(&window));
    // Installing would block closing on a running screen, but after the final screen it changes
    // neither the text nor the close result.
    window.ShowProgress({UpdateStage::Installing, std::nullopt});
    EXPECT_EQ(e.status->text(), QString());
    EXPECT_EQ(e.heading->text(), QStringLiteral("Done"));
    EXPECT_TRUE(window.close()); // the late report did not block closing
}

TEST_F(UpdateWindowTest, WithoutALauncherIdThereIsNothingToUpdate) {
    test::LogCapture log;
    // nullopt: the window is given no launcher id at all.
    UpdateWindow window(std::nullopt);
    const Elements e(window);
    window.show();
    // The run starts only as events are handled while WaitFor polls. It ends on this screen with
    // exactly one warning and no error.
    ASSERT_TRUE(WaitFor([&] { return e.close->isVisible(); }));
    EXPECT_EQ(e.heading->text(), QStringLiteral("Nothing to update"));
    EXPECT_EQ(e.body->text(),
              QStringLiteral("The updater runs by itself when the Tarnwick launcher finds a new "
                             "version. To check for updates, open the launcher instead."));
    EXPECT_FALSE(e.status->isVisible());
    EXPECT_TRUE(e.status->text().isEmpty());
    EXPECT_FALSE(e.progress->isVisible());
    EXPECT_EQ(e.close->text(), QStringLiteral("Close"));
    EXPECT_EQ(log.Messages(Log::Level::Warning),
              std::vector<std::string>{"Updater started without a launcher process id, nothing to do"});
    EXPECT_EQ(log.Count(Log::Level::Error), 0u);

    // On this screen the button only closes the window; nothing is started.
    QTest::mouseClick(e.close, Qt::LeftButton);
    EXPECT_FALSE(window.isVisible());
}

TEST_F(UpdateWindowTest, ALauncherThatIsGoneOrAnIdOfNoOneProcessOrOfAnotherProgramEndsOnTheFailureScreen) {
    StandInLauncher launcher;
    // Started and then killed, so its id belonged to a launcher copy that is now gone.
    const Process ended = launcher.Start();
    ended.Kill();
    ended.WaitForExit();
    // Another program of the user, whose name only begins like the launcher's: it must be neither
    // stopped nor have anything written beside it.
    StandInLauncher other("TWK.Launcher-old");
    // Still running, with a name that only begins like the launcher's.
    const Process otherRunning = other.Start();
    // Zero and negative ids stand for process groups (or all processes) and must never be used.
    for (const std::int32_t pid : {ended.Id(), otherRunning.Id(), 0, -1}) {
        SCOPED_TRACE(pid);
        test::LogCapture log;
        UpdateWindow window(pid);
        const Elements e(window);
        window.show();
        ASSERT_TRUE(WaitFor([&] { return e.close->isVisible(); }));
        EXPECT_EQ(e.heading->text(), QStringLiteral("The update didn't finish"));
        EXPECT_EQ(e.body->text(), QStringLiteral("The launcher closed before the update could start. Open it "
                                                 "again to retry the update."));
        // The logs path is built from the current directory and shown with native separators.
        EXPECT_EQ(e.status->text(), QStringLiteral("Details have been saved in ") +
                                        QDir::toNativeSeparators(QDir::current().absoluteFilePath("logs")));
        EXPECT_TRUE(e.status->isVisible());
        EXPECT_TRUE(ui::Styling::HasClass(e.status, QStringLiteral("Error")));
        // The Error class colours the status text with the Offline resource.
        EXPECT_EQ(e.status->palette().color(QPalette::WindowText).rgb(), Resource("Offline").rgb());
        EXPECT_FALSE(e.progress->isVisible());
        // No launcher file is known, so there is nothing to open.
        EXPECT_EQ(e.close->text(), QStringLiteral("Close"));
        const auto errors = log.Messages(Log::Level::Error);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0], "Unable to find launcher process " + std::to_string(pid));
        QTest::mouseClick(e.close, Qt::LeftButton);
        EXPECT_FALSE(window.isVisible());
    }
    // Nothing was started from the launcher's folder; the other program runs on, its folder as it was.
    EXPECT_EQ(test::ReadFile(launcher.Folder() / "started.txt"), "started\n");
    EXPECT_FALSE(otherRunning.HasExited());
    std::vector<std::string> otherFiles;
    for (const auto& entry : fs::directory_iterator(other.Folder())) {
        otherFiles.push_back(entry.path().filename().string());
    }
    std::sort(otherFiles.begin(), otherFiles.end());
    // Exactly the copied executable and its note remain: no log or other file was added beside the
    // other program.
    EXPECT_EQ(otherFiles, (std::vector<std::string>{"TWK.Launcher-old", "started.txt"}));
    EXPECT_EQ(test::ReadFile(other.Folder() / "started.txt"), "started\n");
}

// A patch server on 127.0.0.1 offering one launcher version, and the update procedure pointed at
// it. Each test offers its own version, so no download resumes another test's file.
class UpdateRunTest : public UpdateWindowTest {
protected:
    void Offer(const std::string& version, std::optional<std::string> package) {
        // Each call repoints LauncherUpdater at this test's server before serving, and every Offer
        // in a test goes to the same server.
        LauncherUpdater::UsePatchServer(server_.BaseUrl());
        server_.ServeText("/emberhold/launcher/launcher.version", version);
        server_.ServeText("/emberhold/patches/patches.map", "");
        // For version 3.1.0 the package path ends in launcher_v3.1.0.zip under the platform's
        // folder. Without a package, that path answers 404.
        const std::string path = "/emberhold/launcher/" + HttpPatchServerService::GetPlatformName() +
                                 "/launcher_v" + version + ".zip";
        if (package) {
            test::ServedResource resource;
            resource.Body = *package;
            server_.Serve(path, resource);
        } else {
            server_.ServeText(path, "not here", 404);
        }
    }

    static test::ZipFileOptions Executable() {
        test::ZipFileOptions options;
        // Mode 0755 keeps the unpacked launcher executable on systems that use Unix permissions.
        options.UnixMode = 0755;
        return options;
    }

    // A launcher package whose launcher is `launcher` (an executable file's content).
    static std::string Package(const std::string& launcherName, const std::string& launcher) {
        test::TempDir folder("updaterui-package");
        // The archive also carries notes/readme.txt, which the successful-update test expects to
        // find unpacked in the launcher's folder.
        test::ZipBuilder()
            .File(launcherName, launcher, Executable())
            .File("notes/readme.txt", "new notes")
            .Save(folder / "package.zip");
        return test::ReadFile(folder / "package.zip");
    }

    // Runs the window for the launcher until it closes or shows its final screen.
    static void RunToTheEnd(UpdateWindow& window) {
        const Elements e(window);
        window.show();
        // Up to 60 seconds: a successful run hides the window, and every other end shows the Close
        // button.
        ASSERT_TRUE(WaitFor([&] { return !window.isVisible() || e.close->isVisible(); }, 60s));
    }

    test::TestServer server_;

private:
    test::LauncherProcessTurn turn_;
};

TEST_F(UpdateRunTest, ASuccessfulUpdateClosesTheWindowWithTheLauncherReplacedAndRestarted) {
    StandInLauncher launcher;
    // The package holds the same test executable under the launcher's name, so the replaced
    // launcher also notes its start in started.txt.
    Offer("3.1.0", Package(LauncherUpdater::LauncherName, test::ReadFile(TWK_STANDIN_LAUNCHER)));
    const Process running = launcher.Start();
    test::LogCapture log;

    UpdateWindow window(running.Id());
    RunToTheEnd(window);
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(running.HasExited());
    EXPECT_TRUE(log.Contains(Log::Level::Information, "Updating finished with exit code 0"));
    EXPECT_EQ(test::ReadFile(launcher.Folder() / "notes" / "readme.txt"), "new notes");
    // Two starts: the one above, then the restart after installing. Exactly one copy runs
    // afterwards, because the first has exited.
    EXPECT_TRUE(WaitFor([&] { return launcher.Starts() == 2; }));
    EXPECT_EQ(launcher.Running().size(), 1u);
}

// A final screen ends with its button: it has the focus as the screen appears, also when the
// window was already active while the update ran, so the key the user presses next goes to it,
// Enter as well as Space. While the update runs the window opens with no control to press.
TEST_F(UpdateRunTest, TheFinalScreensButtonTakesTheFocusAndEnterOrSpacePressesIt) {
    StandInLauncher launcher;
    struct Case {
        const char* screen;
        const char* version; // none: started without a launcher
        Qt::Key key;
        const char* keyName;
    };
    // The first case has no version, so the window gets no id and ends on the nothing-to-update
    // screen. The other two get a version with no package, so their downloads fail.
    for (const Case& c : {Case{"nothing to update", nullptr, Qt::Key_Return, "Return"},
                          Case{"download failed", "3.9.1", Qt::Key_Enter, "Enter"},
                          Case{"download failed", "3.9.2", Qt::Key_Space, "Space"}}) {
        SCOPED_TRACE(std::string(c.screen) + ", " + c.keyName);
        std::optional<std::int32_t> pid;
        if (c.version) {
            Offer(c.version, std::nullopt);
            // The window is up and active before the answer comes.
            server_.AddFault("/emberhold/launcher/" + HttpPatchServerService::GetPlatformName() +
                                 "/launcher_v" + c.version + ".zip",
                             test::Fault::StallBefore(std::chrono::milliseconds(700)));
            pid = launcher.Start().Id();
        }
        // Counted after this case's launcher has started, so only a start from the final screen's
        // button adds one.
        const int starts = launcher.Starts();
        UpdateWindow window(pid);
        const Elements e(window);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        if (c.version) {
            ASSERT_FALSE(e.close->isVisible()) << "the answer came before the window was active";
            EXPECT_EQ(QApplication::focusWidget(), nullptr);
            // No control has focus yet, so Space and Return reach no button: the window stays open
            // and nothing is started.
            for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
                QTest::keyClick(static_cast<QWidget*>(nullptr), key);
            }
            EXPECT_TRUE(window.isVisible());
            EXPECT_EQ(launcher.Starts(), starts);
        }
        ASSERT_TRUE(WaitFor([&] { return e.close->isVisible(); }, 60s));
        // The button takes the focus as soon as it appears, even though the window was already
        // active.
        EXPECT_EQ(QApplication::focusWidget(), e.close);

        // Where the keyboard sends it: the focused control, else the active window.
        QTest::keyClick(static_cast<QWidget*>(nullptr), c.key);

        // Both final screens' buttons hide the window. On the download-failed screen the button
        // opens the launcher, so one more start is expected.
        EXPECT_FALSE(window.isVisible());
        if (c.version) {
            EXPECT_TRUE(WaitFor([&] { return launcher.Starts() == starts + 1; }))
                << "Open launcher was not pressed";
        }
    }
}

// Describes one failed-run outcome: what the server sends for the version, the exit code that must
// be logged, and the final screen's body text.
struct FailureRunCase {
    const char* name;
    const char* version;
    enum class Served { Nothing, NotAnArchive, LauncherThatExits, FileOverAFolder } served;
    int code;
    const char* body;
    // Whether the final button reads Open launcher instead of Close.
    bool offersLauncher;
};

void PrintTo(const FailureRunCase& c, std::ostream* os) {
    *os << c.name;
}

// Combines the run fixture's server and shared app with a test parameter.
class FailedUpdateTest : public UpdateRunTest, public ::testing::WithParamInterface<FailureRunCase> {};

TEST_P(FailedUpdateTest, EachOutcomeHasItsScreenAndTheLauncherOfferWhereItHelps) {
    const FailureRunCase& c = GetParam();
    const std::string name = LauncherUpdater::LauncherName;
    StandInLauncher launcher;
    switch (c.served) {
    case FailureRunCase::Served::Nothing:
        Offer(c.version, std::nullopt);
        break;
    case FailureRunCase::Served::NotAnArchive:
        Offer(c.version, "this is no zip archive");
        break;
    case FailureRunCase::Served::LauncherThatExits:
        // A launcher that exits at once, so the restart after installing is reported as failed.
        Offer(c.version, Package(name, "#!/bin/sh\nexit 0\n"));
        break;
    case FailureRunCase::Served::FileOverAFolder: {
        // The package's file cannot take the place of a folder of the same name that holds files.
        fs::create_directories(launcher.Folder() / "settings");
        std::ofstream(launcher.Folder() / "settings" / "kept.txt") << "kept";
        test::TempDir folder("updaterui-package");
        // The package puts a plain file named settings where the launcher's folder already has a
        // settings folder with a file in it.
        test::ZipBuilder().File("settings", "a file now").Save(folder / "package.zip");
        Offer(c.version, test::ReadFile(folder / "package.zip"));
        break;
    }
    }
    const Process running = launcher.Start();
    test::LogCapture log;

    UpdateWindow window(running.Id());
    const Elements e(window);
    RunToTheEnd(window);
    ASSERT_TRUE(window.isVisible());
    EXPECT_TRUE(
        log.Contains(Log::Level::Information, "Updating finished with exit code " + std::to_string(c.code)));
    EXPECT_EQ(e.heading->text(), QStringLiteral("The update didn't finish"));
    EXPECT_EQ(e.body->text(), QString::fromUtf8(c.body));
    EXPECT_TRUE(ui::Styling::HasClass(e.status, QStringLiteral("Error")));
    EXPECT_TRUE(e.status->text().startsWith(QStringLiteral("Details have been saved in ")));
    EXPECT_FALSE(e.progress->isVisible());
    EXPECT_EQ(e.close->text(), c.offersLauncher ? QStringLiteral("Open launcher") : QStringLiteral("Close"));
    // A report arriving now changes nothing, and closing is allowed again.
    window.ShowProgress({UpdateStage::Installing, std::nullopt});
    EXPECT_EQ(e.heading->text(), QStringLiteral("The update didn't finish"));

    const int startsBefore = launcher.Starts();
    QTest::mouseClick(e.close, Qt::LeftButton);
    EXPECT_FALSE(window.isVisible());
    // The exiting script writes no line to started.txt, so the start count is checked only for the
    // other cases that offer the launcher.
    if (c.offersLauncher && c.served != FailureRunCase::Served::LauncherThatExits) {
        EXPECT_TRUE(WaitFor([&] { return launcher.Starts() == startsBefore + 1; }));
    }
}

// Each outcome has its own logged exit code: 2 for a missing download, 3 for data that is not an
// archive, 4 when a file cannot replace a folder, and 6 when the launcher does not come back up.
// Only the install failure offers no launcher. Each version is unique, so no download can resume
// another case's file.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, FailedUpdateTest,
    ::testing::Values(
        FailureRunCase{
            "download", "3.2.0", FailureRunCase::Served::Nothing, 2,
            "The new version couldn't be downloaded. Check your internet connection, then open the "
            "launcher to try again.",
            true},
        FailureRunCase{
            "unpack", "3.3.0", FailureRunCase::Served::NotAnArchive, 3,
            "Something went wrong while installing the new version. Open the launcher to try again.", true},
        FailureRunCase{
            "restart", "3.4.0", FailureRunCase::Served::LauncherThatExits, 6,
            "The update was installed, but the launcher couldn't be started again. Open it yourself to "
            "carry on.",
            true},
        FailureRunCase{"install", "3.5.0", FailureRunCase::Served::FileOverAFolder, 4,
                       "Some of the launcher's files couldn't be replaced, so it has been reopened without "
                       "finishing the update. Try the update again from the launcher.",
                       false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace twk::updater
