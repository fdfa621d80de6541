#pragma once

#include <QApplication>

#include "UiTestApp.h"
#include <QFuture>
#include <QTest>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ViewModels/MainWindowViewModel.h"
#include "patchserver/HttpPatchServerService.h"
#include "support/Exceptions.h"
#include "support/ServerPaths.h"
#include "support/TestServer.h"
#include "support/TextFile.h"
#include "support/WorkingFolder.h"

namespace twk::test {

// The real patch-server client, with switches for failures that the real server cannot cause.
class FaultyPatchServer : public HttpPatchServerService {
public:
    using HttpPatchServerService::HttpPatchServerService;

    std::atomic<bool> FailUpdateVersions = false;
    std::atomic<bool> FailClientCheck = false;

    void UpdateVersions(std::stop_token stop) override {
        if (FailUpdateVersions) {
            throw IOException("The patch server is out of order.");
        }
        HttpPatchServerService::UpdateVersions(stop);
    }
    bool IsClientUpdateAvailable(const VersionIdentifier& current) override {
        if (FailClientCheck) {
            throw InvalidDataException("The patch map is damaged.");
        }
        return HttpPatchServerService::IsClientUpdateAvailable(current);
    }
};

struct Server {
    std::string Name;
    std::string Ip;
    int Port;
    int Count;
};

inline std::string StatusJson(const std::vector<Server>& servers) {
    std::string json = R"({"data": [)";
    for (std::size_t i = 0; i < servers.size(); ++i) {
        const auto& s = servers[i];
        json += (i ? "," : "") + std::string(R"({"loginIp": ")") + s.Ip + R"(", "loginPort": )" +
                std::to_string(s.Port) + R"(, "serverName": ")" + s.Name + R"(", "count": )" +
                std::to_string(s.Count) + "}";
    }
    return json + "]}";
}

// A launcher folder (the working folder) with its version file and settings, a client folder, and
// one local server standing in for the patch server, the portal and the web site.
class ViewModelTest : public InWorkingFolder {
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
        server.ServeText(StatusPath, StatusJson({{"Alpha", "127.0.0.1", 7000, 12}}), 200, "application/json");
        server.ServeText(ChangelogPath, "## 2024-05-01\n- Fixed login\n", 200, "text/markdown");
        options.PortalUrl = server.BaseUrl();
        options.WebsiteUrl = server.BaseUrl();
        // Long enough never to come round unless a test shortens them.
        options.ServerListInterval = std::chrono::hours(1);
        options.PatchCheckInterval = std::chrono::hours(1);
    }

    void TearDown() override {
        vm.reset(); // stops its work before the server and the folder go
        InWorkingFolder::TearDown();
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

    launcher::MainWindowViewModel& Vm() {
        if (!vm) {
            vm = std::make_unique<launcher::MainWindowViewModel>(
                patchServer, std::make_shared<GameClientService>(), options);
        }
        return *vm;
    }

    TestServer server;
    std::shared_ptr<FaultyPatchServer> patchServer = std::make_shared<FaultyPatchServer>(server.BaseUrl());
    launcher::MainWindowViewModelOptions options;
    std::filesystem::path ClientFolder;
    std::unique_ptr<launcher::MainWindowViewModel> vm;
};

// Keeps the event loop running (the view model's work hands its changes to this thread) until the
// future is done, then passes on its failure.
template <class T> void Await(QFuture<T> future, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, static_cast<int>(limit.count())))
        << "the work did not finish in time";
    future.waitForFinished();
}

// Runs the event loop for a while, for checks that something does not happen.
inline void Spin(std::chrono::milliseconds span) {
    QTest::qWait(static_cast<int>(span.count()));
}

} // namespace twk::test
