#pragma once

#include <QApplication>
#include <QFuture>
#include <QTest>

#include "EventLoopWait.h"
#include "UiTestApp.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ViewModels/AddonManagerViewModel.h"
#include "addons/AddonCatalogClient.h"
#include "addons/AddonInstallation.h"
#include "addons/AddonListing.h"
#include "support/Guid.h"
#include "support/Http.h"
#include "support/TempDir.h"
#include "support/TestCatalogue.h"
#include "support/TestServer.h"

namespace twk::test {

// A client folder with its addon-API file ("2.3.0"), a per-user data folder of its own, a local
// server standing in for the portal's catalogue, and the view model over both.
class AddonVmTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    launcher::AddonManagerViewModel& Vm();

    // Builds the addon and serves its listing and its release archive (digest in upper case).
    PublishedAddon Publish(AddonSpec wanted);
    void ServePage(const std::string& query, int page, const std::vector<PublishedAddon>& addons,
                   bool hasMore = false) {
        test::ServePage(server, query, page, addons, hasMore);
    }
    // Installs the addon the way the manager would, outside the view model.
    void InstallDirectly(const PublishedAddon& addon);

    void WriteClientApi(const std::optional<std::string>& text);
    std::filesystem::path Client() const { return temp_ / "client"; }
    std::filesystem::path AddonsFolder() const { return Client() / "UI" / "Addons"; }

    // The rows' names and states, in order, as "Name | State".
    std::vector<std::string> RowTexts();
    // The row of that name, or none.
    std::optional<launcher::AddonRow> Row(const std::string& name);

    TestServer server;
    HttpClient http;
    std::shared_ptr<addons::AddonCatalogClient> catalog;
    std::atomic<bool> clientRunning = false;
    std::unique_ptr<launcher::AddonManagerViewModel> vm;

private:
    TempDir temp_{"addonvm"};
    std::optional<std::string> savedDataHome_;
};

} // namespace twk::test
