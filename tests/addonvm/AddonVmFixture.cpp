#include "AddonVmFixture.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "addons/AddonJsonContext.h"
#include "support/Json.h"
#include "support/Sha256.h"
#include "support/TextFile.h"
#include "support/ZipBuilder.h"

namespace twk::test {

namespace fs = std::filesystem;

Guid AddonId(int number) {
    char text[37];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", number);
    return Guid::Parse(text);
}

void AddonVmTest::SetUp() {
    TestApp();
    fs::create_directories(Client());
    WriteClientApi("2.3.0");
    // The installer also looks for package ids in the per-user client data folder.
    if (const char* home = std::getenv("XDG_DATA_HOME")) {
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
        vm = std::make_unique<launcher::AddonManagerViewModel>(Client(), catalog,
                                                               [this] { return clientRunning.load(); });
    }
    return *vm;
}

PublishedAddon AddonVmTest::Publish(const AddonSpec& spec) {
    const Guid id = AddonId(spec.Number);
    const Guid releaseId = AddonId(1000 + spec.Number);
    const std::string listingPath = "/api/addons/" + id.ToString();
    const std::string downloadPath = listingPath + "/releases/" + releaseId.ToString() + "/download";

    ZipBuilder zip;
    Json::OrderedValue packages = Json::OrderedValue::array();
    for (std::size_t i = 0; i < spec.Apis.size(); ++i) {
        const std::string packageId = "addon" + std::to_string(spec.Number) + ".part" + std::to_string(i);
        const std::string folder = "Part" + std::to_string(i);
        zip.File(folder + "/package.xml", "<?xml version=\"1.0\"?>\n<Package id=\"" + packageId +
                                              "\" version=\"" + spec.Version + "\" apiVersion=\"" +
                                              spec.Apis[i] + "\"/>\n");
        zip.File(folder + "/main.lua", "-- " + packageId + " " + spec.Version + "\n");
        packages.push_back({{"Id", packageId},
                            {"Folder", folder},
                            {"Name", packageId},
                            {"Version", spec.Version},
                            {"ApiVersion", spec.Apis[i]},
                            {"Requirements", Json::OrderedValue::array()}});
    }
    std::string archive = zip.Bytes();
    std::string digest = Sha256::Hex(Sha256::Of(archive));
    for (char& c : digest) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }

    Json::OrderedValue listing = {{"Id", id.ToString()},
                                  {"Name", spec.Name},
                                  {"Description", spec.Name + " does things"},
                                  {"Author", spec.Author},
                                  {"LatestRelease", nullptr},
                                  {"Downloads", spec.Downloads},
                                  {"DownloadsLast7Days", spec.DownloadsLast7Days}};
    if (spec.HasRelease) {
        listing["LatestRelease"] = {
            {"Id", releaseId.ToString()},
            {"Version", spec.Version},
            {"Changelog", spec.Changelog ? Json::OrderedValue(*spec.Changelog) : Json::OrderedValue(nullptr)},
            {"Sha256", digest},
            {"Bytes", archive.size()},
            {"PublishedAt", "2024-05-01T12:00:00Z"},
            {"Packages", packages},
            {"DownloadPath", downloadPath}};
    }
    const std::string json = listing.dump();
    server.ServeText(listingPath, json, 200, "application/json");
    ServedResource release;
    release.Body = archive;
    server.Serve(downloadPath, release);
    return {*addons::AddonJsonContext::ReadListing(json), std::move(archive), json, listingPath,
            downloadPath};
}

std::string AddonVmTest::PagePath(const std::string& query, int page) {
    return "/api/addons?query=" + EscapeDataString(query) + "&page=" + std::to_string(page);
}

void AddonVmTest::ServePage(const std::string& query, int page, const std::vector<PublishedAddon>& addons,
                            bool hasMore) {
    std::string json = "[";
    for (std::size_t i = 0; i < addons.size(); ++i) {
        json += (i ? "," : "") + addons[i].Json;
    }
    json += "]";
    ServedResource resource;
    resource.Body = json;
    resource.ContentType = "application/json";
    resource.ExtraHeaders = {{"X-Has-More", hasMore ? "true" : "false"}};
    server.Serve(PagePath(query, page), resource);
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
