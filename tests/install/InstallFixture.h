#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "addons/AddonInstallation.h"
#include "addons/AddonListing.h"
#include "support/Exceptions.h"
#include "support/Guid.h"
#include "support/LockedFolder.h"
#include "support/TempDir.h"
#include "support/TestCatalogue.h"

namespace twk::test {

// Builds the archive (each package with a matching "package.xml" and one file) and a release
// that describes it truly: size, upper-case digest, packages (for API "1.2.0" unless they name
// their own).
PublishedAddon MakeAddon(int listing, const std::string& version, const std::vector<TestPackage>& packages,
                         const std::string& name = "Addon");

// The release with some members replaced, for refusal cases.
addons::AddonRelease WithPackages(const addons::AddonRelease& release,
                                  std::vector<std::optional<addons::AddonPackage>> packages,
                                  std::optional<std::string> version = std::nullopt);
addons::AddonListing WithRelease(const addons::AddonListing& listing,
                                 std::optional<addons::AddonRelease> release);
addons::AddonRelease WithArchiveFacts(const addons::AddonRelease& release, std::int64_t bytes,
                                      std::string sha256);

// Every entry below a folder: relative path to content (folders as "<dir>", links as "<link>", pipes and
// devices as "<special>").
std::map<std::string, std::string> Snapshot(const std::filesystem::path& folder);

// A client folder with its addon-API file, a per-user data folder of its own (through
// XDG_DATA_HOME) and a running check the test controls.
class InstallTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    addons::AddonInstallation Installer() const;

    std::filesystem::path Client() const { return client_; }
    std::filesystem::path Addons() const { return client_ / "UI" / "Addons"; }
    std::filesystem::path Manager() const { return client_ / ".addon-manager"; }
    std::filesystem::path Previous() const { return Manager() / "previous"; }
    std::filesystem::path Next() const { return Manager() / "next"; }
    std::filesystem::path UiPackages() const { return temp_.Path() / "data" / "Tarnwick" / "ui-packages"; }
    const TempDir& Temp() const { return temp_; }

    // Runs the action and expects a failure of that kind with exactly that message.
    template <class Failure>
    static void ExpectFailure(const std::function<void()>& action, const std::string& message,
                              const std::string& label = {}) {
        try {
            action();
            ADD_FAILURE() << label << ": no failure, expected " << message;
        } catch (const Failure& e) {
            EXPECT_EQ(std::string(e.what()), message) << label;
        } catch (const std::exception& e) {
            ADD_FAILURE() << label << ": " << DescribeException(e);
        }
    }

    // What the running check answers; onRunningCheck is told the number of the call (from 1).
    bool clientRunning = false;
    std::function<void(int)> onRunningCheck;
    std::shared_ptr<int> runningChecks = std::make_shared<int>(0);

private:
    TempDir temp_{"install"};
    std::filesystem::path client_;
    std::optional<std::string> savedDataHome_;
};

} // namespace twk::test
