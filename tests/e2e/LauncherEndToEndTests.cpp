// The launcher as a user drives it, against a devserver child serving the sample community: the
// first Play/Patch press installs and patches the client, the next one starts it for a server, and
// the addon manager installs an addon into it.
#include <QApplication>
#include <QCheckBox>
#include <QListView>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "App.h"
#include "EventLoopWait.h"
#include "ServiceRegistry.h"
#include "UiTestApp.h"
#include "ViewModels/AddonManagerViewModel.h"
#include "ViewModels/AddonRowList.h"
#include "ViewModels/MainWindowViewModel.h"
#include "Views/AddonManager.h"
#include "Views/MainWindow.h"
#include "Views/ServerTable.h"
#include "client/GameClientService.h"
#include "patching/RDBRecordType.h"
#include "patchserver/HttpPatchServerService.h"
#include "patchserver/IPatchServerService.h"
#include "platform/Process.h"
#include "support/DevServer.h"
#include "support/LogCapture.h"
#include "support/RdbBuilder.h"
#include "support/TempDir.h"
#include "support/TextFile.h"
#include "support/WorkingFolder.h"
#include "ui/NameScope.h"

using namespace twk;
using namespace twk::test;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace fs = std::filesystem;

namespace {

// The sample database's table that the second client patch fills with server banners.
constexpr auto BannerTable = static_cast<std::int32_t>(RDBRecordType::RDBItem);

std::vector<fs::path> ClientLogs(const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder / "logs", ec)) {
        if (std::regex_match(entry.path().filename().string(), std::regex(R"(client-\d{8}_\d{6}\.log)"))) {
            found.push_back(entry.path());
        }
    }
    return found;
}

std::string ReadText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Ends a process and the children it started (the sample client is a script that sleeps in a
// child of its own, which holds the client's output pipes).
void KillTree(int pid) {
    std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    int child = 0;
    while (children >> child) {
        KillTree(child);
    }
    ::kill(pid, SIGKILL);
}

// The downloads' temporary root: chosen once per process, on first use, so one for all the tests.
const fs::path& DownloadRoot() {
    static TempDir* root = [] {
        auto* dir = new TempDir();
        ::setenv("TWK_LAUNCHER_TEMP", dir->Path().c_str(), 1);
        return dir;
    }();
    return root->Path();
}

class LauncherEndToEnd : public InWorkingFolder {
protected:
    void SetUp() override {
        InWorkingFolder::SetUp();
        TestApp();
        DownloadRoot();
        server = std::make_unique<DevServer>(TWK_DEVSERVER, Folder() / "site", ServerArguments());
        url = server->Url();
        // Shipped with the launcher; the portal address file points the portal users at the server.
        TextFile::WriteAll(launcher::MainWindowViewModel::LauncherVersionFileName, "1.0.0");
        TextFile::WriteAll("apiServer.txt", url);
    }

    virtual std::vector<std::string> ServerArguments() const { return {}; }

    void TearDown() override {
        window.reset();
        services.reset();
        for (const int pid : Process::GetProcessIdsByName(GameClientService::ClientExecutableName)) {
            KillTree(pid);
        }
        server.reset();
        InWorkingFolder::TearDown();
    }

    // The services and the main window, wired as the application object wires them.
    void OpenLauncher() {
        launcher::MainWindowViewModelOptions options;
        options.PortalUrl = url;
        options.WebsiteUrl = url;
        services = std::make_unique<launcher::ServiceRegistry>();
        launcher::App::RegisterServices(*services, url, options);
        const auto gameClient = services->GetRequiredService<GameClientService>();
        const auto patchServer = services->GetRequiredService<IPatchServerService>();
        window = std::make_unique<launcher::MainWindow>(
            gameClient, patchServer, services->CreateRequiredService<launcher::MainWindowViewModel>());
        window->show();
        ASSERT_TRUE(WaitFor([this] { return !Vm().IsUiLocked() && Vm().Servers()->Count() == 3; }))
            << "start-up did not end";
    }

    launcher::MainWindowViewModel& Vm() { return *window->ViewModel(); }
    template <class T = QWidget> T* Named(const char* name) {
        return ui::NameScope::Of(window.get())->Find<T>(QLatin1String(name));
    }

    // Clicks a button of the main window and waits until what it started has ended.
    void Press(const char* button) {
        auto* pressed = window->findChild<QPushButton*>(QLatin1String(button));
        ASSERT_NE(pressed, nullptr) << button;
        ASSERT_TRUE(pressed->isEnabled()) << button;
        QTest::mouseClick(pressed, Qt::LeftButton);
        ASSERT_TRUE(WaitFor([this] { return !Vm().IsUiLocked(); }, std::chrono::seconds(30)))
            << button << " did not end";
    }

    // Opens the addon manager from the main window; it lists the catalogue first.
    launcher::AddonManager* OpenAddonManager() {
        QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("AddonsBtn")), Qt::LeftButton);
        launcher::AddonManager* dialog = nullptr;
        const bool listed = WaitFor([&] {
            dialog = qobject_cast<launcher::AddonManager*>(QApplication::activeModalWidget());
            return dialog && dialog->ViewModel()->Rows()->Count() == 2 && !dialog->ViewModel()->Busy();
        });
        EXPECT_TRUE(listed) << "the addon manager did not list the catalogue";
        EXPECT_TRUE(Vm().IsUiLocked()) << "while the addon manager is open";
        return listed ? dialog : nullptr;
    }
    template <class T> static T* In(launcher::AddonManager* dialog, const char* name) {
        return ui::NameScope::Of(dialog)->Find<T>(QLatin1String(name));
    }

    fs::path Client() const { return Folder() / "client"; }

    std::unique_ptr<DevServer> server;
    std::string url;
    std::unique_ptr<launcher::ServiceRegistry> services;
    std::unique_ptr<launcher::MainWindow> window;
};

TEST_F(LauncherEndToEnd, InstallsAndPatchesTheClientInstallsAnAddonAndStartsTheClient) {
    OpenLauncher();
    EXPECT_EQ(Vm().PlayPatchBtnText(), "Install");

    // One press runs every step of the patch map: the installation, then the patch to 1.1.0.
    Press("PlayPatchBtn");
    EXPECT_EQ(TextFile::ReadAll(Client() / "emberhold.version.txt"), "1.1.0");
    EXPECT_EQ(Vm().PlayPatchBtnText(), "Play");
    EXPECT_EQ(Vm().Status(), "Ready to play!");
    // The news load is not awaited by the start-up.
    EXPECT_TRUE(WaitFor([this] { return Vm().NewsMd().contains(QStringLiteral("Season two is here.")); }))
        << Vm().NewsMd().toStdString();
    EXPECT_NE(fs::status(Client() / "TWK.Client").permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_EQ(TextFile::ReadAll(Client() / "data/maps/new-coast.map"), "the new coast\n");
    EXPECT_FALSE(fs::exists(Client() / "data/maps/old-coast.map")) << "the deletion list of 1.1.0";
    EXPECT_TRUE(fs::exists(Client() / "1.1.0.df"));
    EXPECT_FALSE(fs::exists(Client() / "1.1.0.rdbpatch"));
    const auto banner = ReadRdbRow(Client() / "cd_image/rdb.db", BannerTable, 2);
    ASSERT_TRUE(banner.has_value());
    EXPECT_EQ(banner->Data, "Season two begins");
    for (const auto& entry : fs::directory_iterator(DownloadRoot())) {
        // Only the download's lock and validator files may stay; the archives go once unpacked.
        EXPECT_EQ(entry.path().filename().string().rfind("twk-dl-", 0), 0u) << entry.path();
    }

    // The addon manager over the main window installs one sample addon into the client.
    launcher::AddonManager* dialog = OpenAddonManager();
    ASSERT_NE(dialog, nullptr);
    auto* list = In<QListView>(dialog, "AddonList");
    list->setCurrentIndex(list->model()->index(0, 0));
    ASSERT_TRUE(dialog->ViewModel()->Selected().has_value());
    EXPECT_EQ(dialog->ViewModel()->Selected()->Name(), std::optional<std::string>("Compass Rose"));
    auto* install = In<QPushButton>(dialog, "InstallBtn");
    ASSERT_TRUE(install->isEnabled()) << dialog->ViewModel()->CompatibilityText().toStdString();
    QTest::mouseClick(install, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return dialog->ViewModel()->IsInstalled() && !dialog->ViewModel()->Busy(); }));
    EXPECT_EQ(dialog->ViewModel()->Status(), "Installed Compass Rose 1.0.0.");
    EXPECT_EQ(TextFile::ReadAll(Client() / "UI/Addons/compass.rose/main.lua"), "-- Compass Rose\n");
    EXPECT_THAT(TextFile::ReadAll(Client() / "UI/Addons/.installed.json"), HasSubstr("compass.rose"));
    dialog->close();
    ASSERT_TRUE(WaitFor([this] { return !Vm().IsUiLocked(); }));

    // Play starts the client for the selected server (taking the addon lock that the install left
    // behind) and records its output.
    Named<launcher::ServerTable>("ServerGrid")->selectRow(0);
    Press("PlayPatchBtn");
    EXPECT_EQ(Vm().Status(), "Game launched!");
    ASSERT_TRUE(WaitFor([this] {
        const auto logs = ClientLogs(Folder());
        return logs.size() == 1 && ReadText(logs[0]).find("[stderr] ") != std::string::npos;
    })) << "the client's log";
    // The client's script forks its pause, and until the fork runs the pause it bears the
    // client's name as well.
    std::vector<int> running;
    const bool single = WaitFor([&] {
        running = Process::GetProcessIdsByName(GameClientService::ClientExecutableName);
        return running.size() == 1;
    });
    ASSERT_TRUE(single) << running.size() << " clients";

    // While the client runs, the addon manager lists the installed addon but leaves it in place.
    dialog = OpenAddonManager();
    ASSERT_NE(dialog, nullptr);
    In<QTabBar>(dialog, "ViewTabs")->setCurrentIndex(1);
    ASSERT_TRUE(WaitFor([&] {
        return dialog->ViewModel()->IsInstalled() && !dialog->ViewModel()->Busy() &&
               dialog->ViewModel()->Rows()->Count() == 1;
    }));
    list = In<QListView>(dialog, "AddonList");
    list->setCurrentIndex(list->model()->index(0, 0));
    auto* uninstall = In<QPushButton>(dialog, "UninstallBtn");
    ASSERT_TRUE(uninstall->isEnabled());
    QTest::mouseClick(uninstall, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return !dialog->ViewModel()->Busy(); }));
    EXPECT_EQ(dialog->ViewModel()->Status(), "Close Emberhold before managing addons.");
    EXPECT_TRUE(fs::exists(Client() / "UI/Addons/compass.rose/main.lua"));

    KillTree(running.front());
    ASSERT_TRUE(WaitFor([] { return !GameClientService::IsClientRunning(); }));
    QTest::mouseClick(uninstall, Qt::LeftButton);
    ASSERT_TRUE(
        WaitFor([&] { return !dialog->ViewModel()->Busy() && dialog->ViewModel()->Rows()->Count() == 0; }));
    EXPECT_EQ(dialog->ViewModel()->Status(), "Uninstalled Compass Rose. Saved data has been kept.");
    EXPECT_FALSE(fs::exists(Client() / "UI/Addons/compass.rose"));
    dialog->close();
    ASSERT_TRUE(WaitFor([this] { return !Vm().IsUiLocked(); }));
    ASSERT_TRUE(WaitFor([this] {
        return ReadText(ClientLogs(Folder()).front()).find("[launcher] client process exited") !=
               std::string::npos;
    }));
    const std::string log = ReadText(ClientLogs(Folder()).front());
    EXPECT_THAT(log, HasSubstr("[stdout] Emberhold client starting with: --host 127.0.0.1 --login-port 7000 "
                               "--server-name Ashfall\n"));
    EXPECT_THAT(log, HasSubstr("[stderr] Loading the resource database\n"));
}

TEST_F(LauncherEndToEnd, NewerLauncherHandsOverToTheUpdaterItJustMovedIntoPlace) {
    TextFile::WriteAll(Folder() / "site/emberhold/launcher/launcher.version", "1.1.0");
    // A pending updater from an earlier update, and a stand-in that records how it was started.
    TextFile::WriteAll("TWK.Launcher.Updater", "#!/bin/sh\nexit 1\n");
    TextFile::WriteAll("TWK.Launcher.Updater.tmp",
                       "#!/bin/sh\nprintf '%s\\n' \"$PWD\" \"$#\" \"$@\" >handoff.txt\n");
    fs::permissions("TWK.Launcher.Updater.tmp", fs::perms::owner_all);
    OpenLauncher();
    EXPECT_TRUE(Vm().IsLauncherUpdateRequired());
    EXPECT_EQ(Vm().Status(), "Launcher update required");

    Press("PlayPatchBtn");

    EXPECT_FALSE(fs::exists("TWK.Launcher.Updater.tmp"));
    EXPECT_EQ(TextFile::ReadAll("handoff.txt"),
              Folder().string() + "\n1\n" + std::to_string(QCoreApplication::applicationPid()) + "\n");
    EXPECT_FALSE(fs::exists(Client() / "emberhold.version.txt")) << "the client waits for the new launcher";
}

// The first request of the installation archive loses its connection part-way.
class LauncherOnAFlakyNetwork : public LauncherEndToEnd {
protected:
    std::vector<std::string> ServerArguments() const override {
        return {"--fault", "/emberhold/patches/" + HttpPatchServerService::GetPlatformName() +
                               "/1.0.0.zip:drop=300,count=1"};
    }
};

TEST_F(LauncherOnAFlakyNetwork, TheInterruptedInstallationResumesWhereItStopped) {
    OpenLauncher();
    std::vector<std::string> statuses;
    QObject::connect(&Vm(), &launcher::MainWindowViewModel::StatusChanged, window.get(),
                     [&] { statuses.push_back(Vm().Status().toStdString()); });
    LogCapture log;

    Press("PlayPatchBtn");

    EXPECT_EQ(TextFile::ReadAll(Client() / "emberhold.version.txt"), "1.1.0");
    EXPECT_EQ(Vm().PlayPatchBtnText(), "Play");
    EXPECT_THAT(statuses, Contains("Connection lost downloading v1.0.0 - resuming in 2s (attempt 2)"));
    EXPECT_THAT(log.Messages(), Contains(StartsWith("Resuming " + url + "/emberhold/patches/")));
    EXPECT_THAT(log.Messages(), Contains(HasSubstr(" at 300 of ")));
}

} // namespace
