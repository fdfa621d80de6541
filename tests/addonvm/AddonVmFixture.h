#pragma once

#include <QApplication>
#include <QFuture>
#include <QTest>

#include "UiTestApp.h"

#include <atomic>
#include <chrono>
#include <cstdint>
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
#include "support/TestServer.h"

namespace twk::test {

// One addon as the test catalogue publishes it: its listing, release and archive.
struct AddonSpec {
    AddonSpec(int number, std::string name) : Number(number), Name(std::move(name)) {}
    AddonSpec& WithVersion(std::string version) {
        Version = std::move(version);
        return *this;
    }
    AddonSpec& WithApis(std::vector<std::string> apis) {
        Apis = std::move(apis);
        return *this;
    }
    AddonSpec& By(std::string author) {
        Author = std::move(author);
        return *this;
    }
    AddonSpec& WithChangelog(std::string changelog) {
        Changelog = std::move(changelog);
        return *this;
    }
    AddonSpec& WithDownloads(std::int64_t total, std::int64_t lastWeek) {
        Downloads = total;
        DownloadsLast7Days = lastWeek;
        return *this;
    }
    AddonSpec& WithoutRelease() {
        HasRelease = false;
        return *this;
    }

    int Number;
    std::string Name;
    std::string Version = "1.0.0";
    // One package per entry, targeting that addon API.
    std::vector<std::string> Apis = {"2.3.0"};
    std::string Author = "Ann";
    std::optional<std::string> Changelog;
    std::int64_t Downloads = 0;
    std::int64_t DownloadsLast7Days = 0;
    bool HasRelease = true;
};

struct PublishedAddon {
    addons::AddonListing Listing;
    std::string Archive;
    std::string Json; // the listing document
    std::string ListingPath;
    std::string DownloadPath;
};

Guid AddonId(int number);

// A client folder with its addon-API file ("2.3.0"), a per-user data folder of its own, a local
// server standing in for the portal's catalogue, and the view model over both.
class AddonVmTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    launcher::AddonManagerViewModel& Vm();

    // Builds the addon and serves its listing and its release archive.
    PublishedAddon Publish(const AddonSpec& spec);
    // Serves one search page of these addons' listings.
    void ServePage(const std::string& query, int page, const std::vector<PublishedAddon>& addons,
                   bool hasMore = false);
    static std::string PagePath(const std::string& query, int page);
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

// Keeps the event loop running (the view model's work hands its changes to this thread) until the
// future is done, then passes on its failure.
template <class T> void Await(QFuture<T> future, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, static_cast<int>(limit.count())))
        << "the operation did not finish in time";
    future.waitForFinished();
}

} // namespace twk::test
