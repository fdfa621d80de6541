#include <QSignalSpy>

#include <gmock/gmock.h>

#include "ViewModelFixture.h"
#include "ViewModels/SettingsViewModel.h"
#include "client/SettingsModel.h"
#include "support/BusyPath.h"
#include "support/Json.h"
#include "support/LogCapture.h"

using namespace twk;
using namespace twk::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

class SettingsCommand : public ViewModelTest {
protected:
    void SetUp() override {
        ViewModelTest::SetUp();
        SetClientVersion("1.1.0");
        Await(Vm().UpdateClientDirectory());
    }

    // Answers the dialog the way the main window does: with the edited settings after a save,
    // with nothing after a cancel.
    auto AnswerWith(std::optional<QString> savedFolder) {
        return Vm().SettingsDialog().RegisterHandler(
            [this, savedFolder](
                std::shared_ptr<launcher::MainWindowViewModel::SettingsInteraction::Context> context) {
                shownFolder = context->Input()->VyClientPath();
                if (savedFolder) {
                    context->Input()->SetVyClientPath(*savedFolder);
                    context->SetOutput(context->Input());
                } else {
                    context->SetOutput(nullptr);
                }
                return QtFuture::makeReadyFuture();
            });
    }

    QString shownFolder;
};

TEST_F(SettingsCommand, CancelWritesAndReloadsNothing) {
    const std::string before = TextFile::ReadAll("LauncherSettings.json");
    auto registration = AnswerWith(std::nullopt);
    LogCapture log;

    Await(Vm().ChangeSettingsCommand());

    EXPECT_EQ(shownFolder.toStdString(), ClientFolder.string());
    EXPECT_EQ(TextFile::ReadAll("LauncherSettings.json"), before);
    EXPECT_TRUE(log.Messages().empty());
    EXPECT_TRUE(Vm().CanChangeSettings());
}

TEST_F(SettingsCommand, SaveWritesTheFolderAndReloadsItsVersions) {
    const fs::path other = Folder() / "other client";
    fs::create_directories(other);
    TextFile::WriteAll(other / "emberhold.version.txt", "1.0.0");
    auto registration = AnswerWith(QString::fromStdString(other.string()));
    QSignalSpy enabled(&Vm(), &launcher::MainWindowViewModel::CanChangeSettingsChanged);

    Await(Vm().ChangeSettingsCommand());
    ASSERT_TRUE(WaitFor([&] { return Vm().CanChangeSettings(); }));

    const std::string written = TextFile::ReadAll("LauncherSettings.json");
    EXPECT_EQ(written, "{\n  \"ClientPath\": \"" + other.string() + "\"\n}");
    EXPECT_EQ(SettingsModel::FromJson(Json::Parse(written))->ClientPath, other.string());
    EXPECT_EQ(Vm().ClientDirectory().toStdString(), other.string());
    EXPECT_EQ(Vm().DisplayClientVersion(), "Client: v1.0.0");
    EXPECT_EQ(Vm().Status(), "Client update required");
    EXPECT_EQ(enabled.count(), 2); // off while running, on again after
}

TEST_F(SettingsCommand, SettingsFileThatCannotBeReplacedIsAnErrorTheUserSees) {
    const std::string before = TextFile::ReadAll("LauncherSettings.json");
    // The save runs on this thread, so the path is held for it.
    BusyPath held(Folder() / "LauncherSettings.json");
    if (!held.Available()) {
        GTEST_SKIP() << "no mount namespace here to hold the settings file";
    }
    auto registration = AnswerWith(QString::fromStdString((Folder() / "elsewhere").string()));
    LogCapture log;

    Await(Vm().ChangeSettingsCommand());
    ASSERT_TRUE(WaitFor([&] { return Vm().CanChangeSettings(); }));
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
    EXPECT_FALSE(fs::exists("LauncherSettings.json.tmp"));
    // Nothing changed on disk, so the window keeps the folder it had.
    EXPECT_EQ(Vm().ClientDirectory().toStdString(), ClientFolder.string());
}

TEST_F(SettingsCommand, FailedReloadAfterSavingIsLoggedAndTheCommandWorksAgain) {
    const fs::path broken = Folder() / "broken";
    fs::create_directories(broken);
    TextFile::WriteAll(broken / "emberhold.version.txt", "not a version");
    auto registration = AnswerWith(QString::fromStdString(broken.string()));
    LogCapture log;

    Await(Vm().ChangeSettingsCommand());
    ASSERT_TRUE(WaitFor([&] { return Vm().CanChangeSettings(); }));

    EXPECT_TRUE(log.Contains(Log::Level::Error, "Unable to change settings"));
    EXPECT_EQ(Vm().ClientDirectory().toStdString(), broken.string());
}

TEST_F(SettingsCommand, WithoutAWindowToAskNothingHappens) {
    LogCapture log;

    Await(Vm().ChangeSettingsCommand());
    ASSERT_TRUE(WaitFor([&] { return Vm().CanChangeSettings(); }));

    EXPECT_TRUE(log.Contains(Log::Level::Error, "Unable to change settings"));
}

TEST_F(SettingsCommand, SecondPressWhileTheDialogIsOpenDoesNothing) {
    auto answer = std::make_shared<QPromise<void>>();
    int asked = 0;
    auto registration = Vm().SettingsDialog().RegisterHandler(
        [&](std::shared_ptr<launcher::MainWindowViewModel::SettingsInteraction::Context> context) {
            ++asked;
            context->SetOutput(nullptr);
            answer->start();
            return answer->future();
        });

    auto first = Vm().ChangeSettingsCommand();
    EXPECT_FALSE(Vm().CanChangeSettings());
    Await(Vm().ChangeSettingsCommand());
    EXPECT_EQ(asked, 1);

    answer->finish();
    Await(first);
    ASSERT_TRUE(WaitFor([&] { return Vm().CanChangeSettings(); }));
}

} // namespace
