/*
 * Sets up and tears down the fixture that every addon view-model test uses. Each test gets a fresh
 * client folder holding an API version file, its own XDG_DATA_HOME under the temp folder, and a
 * catalogue client pointed at the local test server. Vm() builds the view model only on first use,
 * so a test can prepare files and server answers before it exists. The helpers publish addons,
 * install them without the view model, and turn the rows into strings for assertions.
 */
#include "AddonVmFixture.h"

#include <cstdlib>

#include "support/TextFile.h"

namespace twk::test {

namespace fs = std::filesystem;

void AddonVmTest::SetUp() {
    TestApp();
    fs::create_directories(Client());
    WriteClientApi("2.3.0");
    // The installer also looks for package ids in the per-user client data folder.
    if (const char* home = std::getenv("XDG_DATA_HOME")) {
        // The old value is kept so that TearDown can put it back. When there was none, TearDown
        // unsets the variable instead.
        savedDataHome_ = home;
    }
    ::setenv("XDG_DATA_HOME", (temp_ / "data").c_str(), 1);
    catalog = std::make_shared<addons::AddonCatalogClient>(http, server.BaseUrl());
}

void AddonVmTest::TearDown() {
    vm.reset(); // ends its work before the server and the folders go
    if (savedDataHome_) {
        ::setenv("XDG_DATA_HOME", savedDataHome_->c_str(), 1);
    } else {
        ::unsetenv("XDG_DATA_HOME");
    }
}

launcher::AddonManagerViewModel& AddonVmTest::Vm() {
    if (!vm) {
        // The running check reads clientRunning on every call, so a test can set it after the view
        // model has been built.
        vm = std::make_unique<launcher::AddonManagerViewModel>(Client(), catalog,
                                                               [this] { return clientRunning.load(); });
    }
    return *vm;
}

PublishedAddon AddonVmTest::Publish(AddonSpec wanted) {
    wanted.UpperCaseDigest = true;
    return PublishAddon(server, wanted);
}

void AddonVmTest::InstallDirectly(const PublishedAddon& addon) {
    addons::AddonInstallation(Client(), [] { return false; }).Install(addon.Listing, addon.Archive, true);
}

void AddonVmTest::WriteClientApi(const std::optional<std::string>& text) {
    const fs::path file = Client() / addons::AddonInstallation::ApiVersionFileName;
    if (text) {
        TextFile::WriteAll(file, *text);
    } else {
        fs::remove(file);
    }
}

std::vector<std::string> AddonVmTest::RowTexts() {
    std::vector<std::string> texts;
    for (const auto& row : Vm().Rows()->Items()) {
        texts.push_back(row.Name().value_or("") + " | " + row.State().value_or(""));
    }
    return texts;
}

std::optional<launcher::AddonRow> AddonVmTest::Row(const std::string& name) {
    for (const auto& row : Vm().Rows()->Items()) {
        if (row.Name() == name) {
            return row;
        }
    }
    return std::nullopt;
}

} // namespace twk::test
