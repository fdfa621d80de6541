/*
 * Tests ChangeSettingsCommand, which asks a registered settings dialog handler. After a save it
 * writes LauncherSettings.json and reloads the chosen client folder and its version; after a
 * cancel it does neither. SetUp fixes the client version and loads the client directory first, so
 * every test starts from ClientFolder. CanChangeSettings is off while the command runs, and the
 * tests poll it with WaitFor to know the whole save and reload has finished. The cases cover
 * failures to write or replace the file, permission bits, a failed reload, a missing handler and a
 * second press while the dialog is open.
 */
#include <QSignalSpy>

#include <gmock/gmock.h>

#include "ViewModelFixture.h"
#include "ViewModels/SettingsViewModel.h"
#include "client/SettingsModel.h"
#include "support/BusyPath.h"
#include "support/Json.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/Text.h"
#include "support/WithoutRights.h"

using namespace twk;
using namespace twk::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

class SettingsCommand : public ViewModelTest {
protected:
    // The base SetUp runs first. The awaited UpdateClientDirectory makes ClientDirectory equal
    // ClientFolder before any command runs.
    void SetUp() override {
        ViewModelTest::SetUp();
        SetClientVersion("1.1.0");
        Await(Vm().UpdateClientDirectory());
    }

    // Answers the dialog the way the main window does: with the edited settings after a save,
    // with nothing after a cancel.
    auto AnswerWith(std::optional<QString> savedFolder) {
        // Each test keeps the returned registration in a local for the rest of the test.
        return Vm().SettingsDialog().RegisterHandler(
            [this, savedFolder](
                std::shared_ptr<launcher::MainWindowViewModel::SettingsInteraction::Context> context) {
                // Records the folder the dialog opens with, so a test can check it shows the
                // current setting.
                shownFolder = context->Input()->VyClientPath();
                if (savedFolder) {
                    context->Input()->SetVyClientPath(*savedFolder);
                    // The edited input object itself is the output; a null output means the user
                    // cancelled.
                    context->SetOutput(context->Input());
                } else {
                    context->SetOutput(nullptr);
                }
                // An already-finished future, so the dialog answers at once;
                // SecondPressWhileTheDialogIsOpenDoesNothing instead keeps it open.
                return QtFuture::makeReadyFuture();
            });
    }

    QString shownFolder;
};

TEST_F(SettingsCommand, CancelWritesAndReloadsNothing) {
    // A byte-for-byte snapshot, compared after the command.
    const std::string before = TextFile::ReadAll("LauncherSettings.json");
    auto registration = AnswerWith(std::nullopt);
    LogCapture log;

    Await(Vm().ChangeSettingsCommand());

    EXPECT_EQ(shownFolder.toStdString(), ClientFolder.string());
    EXPECT_EQ(TextFile::ReadAll("LauncherSettings.json"), before);
    // A cancel logs nothing at any level.
    EXPECT_TRUE(log.Messages().empty());
    EXPECT_TRUE(Vm().CanChangeSettings());
}

TEST_F(SettingsCommand, SaveWritesTheFolderAndReloadsItsVersions) {
    const fs::path other = Folder() / "other client";
    fs::create_directories(other);
    // The other folder holds an older client version, so the reload's update check reports that an
    // update is needed.
    TextFile::WriteAll(other / "emberhold.version.txt", "1.0.0");
    auto registration = AnswerWith(QString::fromStdString(other.string()));
    QSignalSpy enabled(&Vm(), &launcher::MainWindowViewModel::CanChangeSettingsChanged);

    Await(Vm().ChangeSettingsCommand());
    ASSERT_TRUE(WaitFor([&] { return Vm().CanChangeSettings(); }));

    const std::string written = TextFile::ReadAll("LauncherSettings.json");
    // The exact text: a two-space indent and no trailing newline.
    EXPECT_EQ(written, "{\n  \"ClientPath\": \"" + other.string() + "\"\n}");
    EXPECT_EQ(SettingsModel::FromJson(Json::Parse(written))->ClientPath, other.string());
    EXPECT_EQ(Vm().ClientDirectory().toStdString(), other.string());
    EXPECT_EQ(Vm().DisplayClientVersion(), "Client: v1.0.0");
    EXPECT_EQ(Vm().Status(), "Client update required");
    EXPECT_EQ(enabled.count(), 2); // off while running, on again after
}

TEST_F(SettingsCommand, SettingsFileThatCannotBeReplacedIsAnErrorTheUserSees) {
    const std::string before = TextFile::ReadAll("LauncherSettings.json");
    // A listing of the folder before the save, used to catch a temporary file left behind.
    const auto namesBefore = NamesIn(Folder());
    // The save runs on this thread, so the path is held for it.
    BusyPath held(Folder() / "LauncherSettings.json");
    // BusyPath can only hold the file where a mount namespace is available, so the test is skipped
    // elsewhere.
    if (!held.Available()) {
        GTEST_SKIP() << "no mount namespace here to hold the settings file";
    }
    auto registration = AnswerWith(QString::fromStdString((Folder() / "elsewhere").string()));
    LogCapture log;

    Await(Vm().ChangeSettingsCommand());
    ASSERT_TRUE(WaitFor([&] { return Vm().CanChangeSettings(); }));
    // The hold is released only after the command has finished, and before the file is read back.
    held.Release();

    const auto errors = log.Lines();
    const auto line = std::find_if(errors.begin(), errors.end(), [](const LogCapture::Line& l) {
        return l.Level == Log::Level::Error &&
               l.Text.rfind("Unable to write LauncherSettings.json\n", 0) == 0;
    });
    ASSERT_NE(line, errors.end()) << "no Error line with the failure attached";
    EXPECT_THAT(line->Text, ::testing::HasSubstr("IOException"));
    EXPECT_EQ(Vm().Status(), "Settings were not saved: LauncherSettings.json could not be written");
    EXPECT_EQ(TextFile::ReadAll("LauncherSettings.json"), before);
    EXPECT_EQ(NamesIn(Folder()), namesBefore) << "a temporary file was left";
    // Nothing changed on disk, so the window keeps the folder it had.
    EXPECT_EQ(Vm().ClientDirectory().toStdString(), ClientFolder.string());
}

// The launcher's user may not write the file, though the folder would let a new file be renamed
// over it: the save fails and says so, and the window still reads back what the file holds.
TEST_F(SettingsCommand, SettingsFileItsUserMayNotWriteIsAFailedSaveThatStillReloads) {
    // When RerunWithoutRights returns true, this run ends here and the checks below are skipped.
    if (RerunWithoutRights()) {
        return;
    }
    const fs::path settingsFile = Folder() / "LauncherSettings.json";
    const std::string before = TextFile::ReadAll(settingsFile);
    // 0444 is read-only for owner, group and others.
    fs::permissions(settingsFile, fs::perms(0444));
    const fs::path other = Folder() / "other client";
    fs::create_directories(other);
    // Only a reload shows this: the folder in use is the same, its version is not.
    SetClientVersion("1.0.0");
    const auto namesBefore = NamesIn(Folder());
    auto registration = AnswerWith(QString::fromStdString(other.string()));
    LogCapture log;

    // The failure is also printed to standard output, so it is captured.
    testing::internal::CaptureStdout();
    Await(Vm().ChangeSettingsCommand());
    const bool finished = WaitFor([&] { return Vm().CanChangeSettings(); });
    const std::string console = testing::internal::GetCapturedStdout();
    // The output is collected before the assert, so a failed assert cannot leave the capture
    // running.
    ASSERT_TRUE(finished);

    EXPECT_EQ(TextFile::ReadAll(settingsFile), before);
    EXPECT_EQ(static_cast<int>(fs::status(settingsFile).permissions()), 0444);
    EXPECT_EQ(NamesIn(Folder()), namesBefore) << "a temporary file was left";

    std::vector<std::string> consoleLines;
    // Only lines starting with "Unable to write" are kept, so other console output does not affect
    // the check; exactly one such line is expected.
    for (const auto line : Text::Split(console, '\n')) {
        if (line.starts_with("Unable to write")) {
            consoleLines.emplace_back(line);
        }
    }
    EXPECT_EQ(consoleLines,
              std::vector<std::string>{"Unable to write LauncherSettings.json - Permission denied : "
                                       "'LauncherSettings.json'"});
    const auto errors = log.Lines();
    EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [](const LogCapture::Line& l) {
        return l.Level == Log::Level::Error &&
               l.Text.starts_with("Unable to write LauncherSettings.json\nUnauthorizedAccessException: ");
    })) << "no Error line with the failure attached";

    // The folder is unchanged because nothing was written, yet the version shows 1.0.0, which
    // proves the reload still ran.
    EXPECT_EQ(Vm().ClientDirectory().toStdString(), ClientFolder.string());
    EXPECT_EQ(Vm().DisplayClientVersion().toStdString(), "Client: v1.0.0");
    EXPECT_TRUE(log.Contains(Log::Level::Information, "Got client version - 1.0.0"));
    // The reload's update check does not hide the failure.
    EXPECT_EQ(Vm().Status().toStdString(),
              "Settings were not saved: LauncherSettings.json could not be written");
}

// A new file takes the old one's place with the old one's rights.
TEST_F(SettingsCommand, SavedSettingsFileKeepsItsPermissionBits) {
    const fs::path settingsFile = Folder() / "LauncherSettings.json";
    int save = 0;
    // Three modes in turn. Each round saves a different folder, so every round really rewrites the
    // file. SCOPED_TRACE prints the mode in octal.
    for (const auto mode : {fs::perms(0600), fs::perms(0640), fs::perms(0666)}) {
        SCOPED_TRACE(::testing::Message() << std::oct << static_cast<int>(mode));
        fs::permissions(settingsFile, mode);
        // ++save gives "client 1", "client 2" and "client 3". These folders are never created, and
        // the save still records them.
        const fs::path other = Folder() / ("client " + std::to_string(++save));
        auto registration = AnswerWith(QString::fromStdString(other.string()));

        Await(Vm().ChangeSettingsCommand());
        ASSERT_TRUE(WaitFor([&] { return Vm().CanChangeSettings(); }));

        EXPECT_EQ(Vm().ClientDirectory().toStdString(), other.string());
        EXPECT_EQ(static_cast<int>(fs::status(settingsFile).permissions()), static_cast<int>(mode));
    }
}

TEST_F(SettingsCommand, FailedReloadAfterSavingIsLoggedAndTheCommandWorksAgain) {
    const fs::path broken = Folder() / "broken";
    fs::create_directories(broken);
    // The unreadable version makes the reload fail after the save has already been written.
    TextFile::WriteAll(broken / "emberhold.version.txt", "not a version");
    auto registration = AnswerWith(QString::fromStdString(broken.string()));
    LogCapture log;

    Await(Vm().ChangeSettingsCommand());
    ASSERT_TRUE(WaitFor([&] { return Vm().CanChangeSettings(); }));

    EXPECT_TRUE(log.Contains(Log::Level::Error, "Unable to change settings"));
    // The folder has switched, because the save succeeded before the reload failed.
    EXPECT_EQ(Vm().ClientDirectory().toStdString(), broken.string());
}

// No handler is registered, so the command logs an error and re-enables itself.
TEST_F(SettingsCommand, WithoutAWindowToAskNothingHappens) {
    LogCapture log;

    Await(Vm().ChangeSettingsCommand());
    ASSERT_TRUE(WaitFor([&] { return Vm().CanChangeSettings(); }));

    EXPECT_TRUE(log.Contains(Log::Level::Error, "Unable to change settings"));
}

TEST_F(SettingsCommand, SecondPressWhileTheDialogIsOpenDoesNothing) {
    // The test holds the promise so it decides when the dialog answers.
    auto answer = std::make_shared<QPromise<void>>();
    int asked = 0;
    auto registration = Vm().SettingsDialog().RegisterHandler(
        [&](std::shared_ptr<launcher::MainWindowViewModel::SettingsInteraction::Context> context) {
            ++asked;
            context->SetOutput(nullptr);
            // The future is started but not finished, so the dialog stays open until
            // answer->finish().
            answer->start();
            return answer->future();
        });

    auto first = Vm().ChangeSettingsCommand();
    // The flag goes off as soon as the first press starts.
    EXPECT_FALSE(Vm().CanChangeSettings());
    // The second press completes without calling the handler, so asked stays at 1.
    Await(Vm().ChangeSettingsCommand());
    EXPECT_EQ(asked, 1);

    // Finishing the promise delivers the cancel that was set earlier.
    answer->finish();
    Await(first);
    ASSERT_TRUE(WaitFor([&] { return Vm().CanChangeSettings(); }));
}

} // namespace
