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

#include "LauncherFolderTest.h"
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

// The launcher folder and server, with client 1.0.0 installed and two servers listed, and the main
// window over a view model wired to them.
class MainWindowTest : public LauncherFolderTest {
protected:
    void SetUp() override {
        LauncherFolderTest::SetUp();
        DownloadRoot();
        SetClientVersion("1.0.0");
        server.ServeText(
            StatusPath,
            R"({"data": [{"loginIp": "127.0.0.1", "loginPort": 7000, "serverName": "Alpha", "count": 12},)"
            R"({"loginIp": "127.0.0.1", "loginPort": 7001, "serverName": "Beta", "count": 3}]})",
            200, "application/json");
    }

    void TearDown() override {
        window.reset(); // stops its work and its view model's before the server and the folders go
        LauncherFolderTest::TearDown();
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

    // Shows the window and waits for its start-up work (versions, update check, servers) and for
    // the news, which the start-up does not wait for.
    void Open() {
        Window().show();
        ASSERT_TRUE(WaitFor([this] { return !Vm().IsUiLocked(); })) << "start-up did not end";
        ASSERT_TRUE(WaitFor([this] { return Vm().NewsMd() != "Loading..."; })) << "the news did not come";
        // Row changes made off the UI thread reach the table as posted events.
        QCoreApplication::sendPostedEvents();
    }

    template <class T = QPushButton> T* Named(const char* name) {
        return ui::NameScope::Of(&Window())->Find<T>(QString::fromLatin1(name));
    }
    QPushButton* AddonsButton() { return Window().findChild<QPushButton*>(QStringLiteral("AddonsBtn")); }

    // Presses Play/Patch and waits until the press has ended.
    void PressPlayPatch() { Await(Window().PlayPatchBtn_OnClick()); }

    std::shared_ptr<HttpPatchServerService> patchServer =
        std::make_shared<HttpPatchServerService>(server.BaseUrl());
    std::shared_ptr<GameClientService> gameClient = std::make_shared<GameClientService>();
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
