#pragma once

#include <QPushButton>
#include <QTest>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "UiTestApp.h"
#include "ViewModels/MainWindowViewModel.h"
#include "Views/MainWindow.h"
#include "client/GameClientService.h"
#include "patchserver/HttpPatchServerService.h"
#include "support/TempDir.h"
#include "support/ServerPaths.h"
#include "support/TestServer.h"
#include "support/TextFile.h"
#include "support/WorkingFolder.h"
#include "support/ZipBuilder.h"
#include "ui/NameScope.h"

namespace twk::test {

// The temporary root of the downloads: one folder for the whole test program, named before the
// first download establishes the root.
inline const std::filesystem::path& DownloadRoot() {
    static TempDir* root = [] {
        auto* dir = new TempDir();
        ::setenv("TWK_LAUNCHER_TEMP", dir->Path().c_str(), 1);
        return dir;
    }();
    return root->Path();
}

// The downloaded files left in the temporary root (part, validator and lock files aside).
inline std::vector<std::filesystem::path> LeftDownloads() {
    std::vector<std::filesystem::path> left;
    for (const auto& entry : std::filesystem::directory_iterator(DownloadRoot())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("twk-", 0) == 0 && name.rfind("twk-dl-", 0) != 0) {
            left.push_back(entry.path());
        }
    }
    return left;
}

// Keeps the event loop running until the future is done, then passes on its failure.
template <class T> void Await(QFuture<T> future, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, static_cast<int>(limit.count())))
        << "the work did not finish in time";
    future.waitForFinished();
}

// A launcher folder (the working folder) with its version file and settings, a client folder, one
// local server standing in for the patch server, the portal and the web site, and the main window
// over a view model wired to them.
class MainWindowTest : public InWorkingFolder {
protected:
    void SetUp() override {
        InWorkingFolder::SetUp();
        TestApp();
        DownloadRoot();
        ClientFolder = Folder() / "client";
        std::filesystem::create_directories(ClientFolder);
        TextFile::WriteAll("LauncherSettings.json",
                           "{\n  \"ClientPath\": \"" + ClientFolder.string() + "\"\n}");
        TextFile::WriteAll(launcher::MainWindowViewModel::LauncherVersionFileName, "1.0.0");
        SetClientVersion("1.0.0");
        ServeVersions("1.0.0", "1.0.0=1.1.0\n");
        server.ServeText(
            StatusPath,
            R"({"data": [{"loginIp": "127.0.0.1", "loginPort": 7000, "serverName": "Alpha", "count": 12},)"
            R"({"loginIp": "127.0.0.1", "loginPort": 7001, "serverName": "Beta", "count": 3}]})",
            200, "application/json");
        server.ServeText(ChangelogPath, "## 2024-05-01\n- Fixed login\n", 200, "text/markdown");
        options.PortalUrl = server.BaseUrl();
        options.WebsiteUrl = server.BaseUrl();
        options.ServerListInterval = std::chrono::hours(1);
        options.PatchCheckInterval = std::chrono::hours(1);
    }

    void TearDown() override {
        window.reset(); // stops its work and its view model's before the server and the folders go
        InWorkingFolder::TearDown();
    }

    void ServeVersions(const std::string& launcher, const std::string& map) {
        server.ServeText(LauncherVersionPath, launcher);
        server.ServeText(PatchMapPath, map);
    }
    void ServePatch(const std::string& version, const ZipBuilder& archive) {
        ServeBytes(version, archive.Bytes());
    }
    void ServeBytes(const std::string& version, std::string bytes) {
        ServedResource resource;
        resource.Body = std::move(bytes);
        resource.ContentType = "application/zip";
        server.Serve(PatchPath(version), std::move(resource));
    }
    void SetClientVersion(const std::optional<std::string>& version) {
        const auto file = ClientFolder / "emberhold.version.txt";
        if (version) {
            TextFile::WriteAll(file, *version);
        } else {
            std::filesystem::remove(file);
        }
    }
    std::string ClientVersionFile() const {
        return TextFile::ReadAll(ClientFolder / "emberhold.version.txt");
    }

    launcher::MainWindow& Window() {
        if (!window) {
            window = std::make_unique<launcher::MainWindow>(
                gameClient, patchServer,
                std::make_unique<launcher::MainWindowViewModel>(patchServer, gameClient, options));
        }
        return *window;
    }
    launcher::MainWindowViewModel& Vm() { return *Window().ViewModel(); }

    // Shows the window and waits for its start-up work (versions, update check, servers).
    void Open() {
        Window().show();
        ASSERT_TRUE(QTest::qWaitFor([this] { return !Vm().IsUiLocked(); }, 20000)) << "start-up did not end";
        // Posted row changes and the news come in after the unlock.
        QTest::qWait(50);
    }

    template <class T = QPushButton> T* Named(const char* name) {
        return ui::NameScope::Of(&Window())->Find<T>(QString::fromLatin1(name));
    }
    QPushButton* AddonsButton() { return Window().findChild<QPushButton*>(QStringLiteral("AddonsBtn")); }

    // Presses Play/Patch and waits until the press has ended.
    void PressPlayPatch() { Await(Window().PlayPatchBtn_OnClick()); }

    TestServer server;
    std::shared_ptr<HttpPatchServerService> patchServer =
        std::make_shared<HttpPatchServerService>(server.BaseUrl());
    std::shared_ptr<GameClientService> gameClient = std::make_shared<GameClientService>();
    launcher::MainWindowViewModelOptions options;
    std::filesystem::path ClientFolder;
    std::unique_ptr<launcher::MainWindow> window;
};

// Every value the view model's Status took, in order.
class StatusRecorder {
public:
    explicit StatusRecorder(launcher::MainWindowViewModel& vm) {
        QObject::connect(&vm, &launcher::MainWindowViewModel::StatusChanged, &context_,
                         [this, &vm] { Values.push_back(vm.Status().toStdString()); });
    }
    std::vector<std::string> Values;

private:
    QObject context_;
};

} // namespace twk::test
