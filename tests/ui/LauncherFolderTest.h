#pragma once

// For the launcher's test programs (they link twk_launcher): the folder and server set-up that the
// view-model and main-window tests share.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "EventLoopWait.h"
#include "UiTestApp.h"
#include "ViewModels/MainWindowViewModel.h"
#include "support/ServerPaths.h"
#include "support/TestServer.h"
#include "support/TextFile.h"
#include "support/WorkingFolder.h"

namespace twk::test {

// A launcher folder (the working folder) with its version file and settings, a client folder, and
// one local server standing in for the patch server, the portal and the web site: it offers
// launcher 1.0.0, a patch step 1.0.0 to 1.1.0 and news; each fixture serves its own server list.
class LauncherFolderTest : public InWorkingFolder {
protected:
    void SetUp() override {
        InWorkingFolder::SetUp();
        TestApp();
        ClientFolder = Folder() / "client";
        std::filesystem::create_directories(ClientFolder);
        TextFile::WriteAll("LauncherSettings.json",
                           "{\n  \"ClientPath\": \"" + ClientFolder.string() + "\"\n}");
        TextFile::WriteAll(launcher::MainWindowViewModel::LauncherVersionFileName, "1.0.0");
        ServeVersions("1.0.0", "1.0.0=1.1.0\n");
        server.ServeText(ChangelogPath, "## 2024-05-01\n- Fixed login\n", 200, "text/markdown");
        options.PortalUrl = server.BaseUrl();
        options.WebsiteUrl = server.BaseUrl();
        // Long enough never to come round unless a test shortens them.
        options.ServerListInterval = std::chrono::hours(1);
        options.PatchCheckInterval = std::chrono::hours(1);
    }

    void ServeVersions(const std::string& launcher, const std::string& map) {
        server.ServeText(LauncherVersionPath, launcher);
        server.ServeText(PatchMapPath, map);
    }
    void SetClientVersion(const std::optional<std::string>& version) {
        const auto file = ClientFolder / "emberhold.version.txt";
        if (version) {
            TextFile::WriteAll(file, *version);
        } else {
            std::filesystem::remove(file);
        }
    }

    TestServer server;
    launcher::MainWindowViewModelOptions options;
    std::filesystem::path ClientFolder;
};

} // namespace twk::test
