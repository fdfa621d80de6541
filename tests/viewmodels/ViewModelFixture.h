#pragma once

#include <QApplication>

#include "LauncherFolderTest.h"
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

// The launcher folder and server, serving one server, and the view model over them.
class ViewModelTest : public LauncherFolderTest {
protected:
    void SetUp() override {
        LauncherFolderTest::SetUp();
        server.ServeText(StatusPath, StatusJson({{"Alpha", "127.0.0.1", 7000, 12}}), 200, "application/json");
    }

    void TearDown() override {
        vm.reset(); // stops its work before the server and the folder go
        LauncherFolderTest::TearDown();
    }

    launcher::MainWindowViewModel& Vm() {
        if (!vm) {
            vm = std::make_unique<launcher::MainWindowViewModel>(
                patchServer, std::make_shared<GameClientService>(), options);
        }
        return *vm;
    }

    std::shared_ptr<FaultyPatchServer> patchServer = std::make_shared<FaultyPatchServer>(server.BaseUrl());
    std::unique_ptr<launcher::MainWindowViewModel> vm;
};

// Runs the event loop for a while, for checks that something does not happen.
inline void Spin(std::chrono::milliseconds span) {
    QTest::qWait(static_cast<int>(span.count()));
}

} // namespace twk::test
