/*
 * Builds the dev server's sample content below a root folder. Every path mirrors the address it is
 * served at. WriteSampleContent creates the root, then writes in turn the launcher version and
 * package, the client patches and their map, the portal JSON with the addon archives, and the
 * changelog. The first client patch installs a script client, the addon API version, a generated
 * client database and data files. The second adds a map, a database patch with two banner records
 * and a deletion list naming the old map. Each addon listing carries the SHA-256 and size of the
 * exact archive bytes written next to it.
 */
#include "SampleContent.h"

#include <cstdint>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "BuildConfig.h"
#include "patching/RDBRecordType.h"
#include "patchserver/HttpPatchServerService.h"
#include "support/RdbBuilder.h"
#include "support/Sha256.h"
#include "support/TempDir.h"
#include "support/Text.h"
#include "support/TextFile.h"
#include "support/ZipBuilder.h"
#include "versions/VersionIdentifier.h"

namespace twk::devserver {

namespace fs = std::filesystem;
using test::ZipBuilder;

namespace {

// The patch writes only the resource types the client knows; banners ride in the item table.
constexpr auto BannerTable = static_cast<std::int32_t>(RDBRecordType::RDBItem);
// Shared by the client's addon-api.version.txt and every addon's package.xml and listing, so the
// sample addons match the installed client.
constexpr const char* AddonApiVersion = "1.2.0";

// Creates parent folders first, so any nested path can be written in one call.
void Write(const fs::path& file, std::string_view content) {
    fs::create_directories(file.parent_path());
    TextFile::WriteAll(file, content);
}

// A stand-in game client: says what it was asked to join, then keeps running a little.
constexpr const char* ClientScript = R"(#!/bin/sh
echo "Emberhold client starting with: $*"
echo "Loading the resource database" >&2
sleep 30
echo "Emberhold client closing"
)";

// Builds the database in a scratch folder and returns its bytes, which are read before the scratch
// folder goes out of scope.
std::string ClientDatabase() {
    const test::TempDir scratch("devserver-sample");
    const fs::path database = test::CreateClientDatabase(scratch.Path(), {BannerTable});
    return test::ReadFile(database);
}

// The launcher package of the project's own version, made of the build's launcher folder, so that
// what the updater installs from the sample is what the build laid out. Without the launcher
// programs in the build there is no package to offer.
void WriteLauncherPackage(const fs::path& root) {
    const std::string version = BuildConfig::ProjectVersion;
    // Written even when the build lacks the launcher folder, so a version is always offered.
    Write(root / "emberhold/launcher/launcher.version", version);
#if defined(TWK_LAUNCHER_FOLDER) && defined(TWK_LAUNCHER_FOLDER_FILES)
    const fs::path folder = TWK_LAUNCHER_FOLDER;
    ZipBuilder package;
    // TWK_LAUNCHER_FOLDER_FILES is a comma-separated list of names inside the folder. A missing
    // file throws, and main reports it and exits with 1.
    for (const std::string_view name : Text::Split(TWK_LAUNCHER_FOLDER_FILES, ',')) {
        const fs::path file = folder / name;
        if (!fs::is_regular_file(file)) {
            throw std::runtime_error("the launcher folder lacks " + file.string() +
                                     ": build the programs first");
        }
        // Keeps the permission bits, so executables stay executable once unpacked.
        const auto mode = static_cast<std::uint32_t>(fs::status(file).permissions() & fs::perms::mask);
        // Stored as they are: deflating the programs would make every sample, and so every
        // end-to-end test, take many seconds longer.
        package.File(std::string(name), test::ReadFile(file),
                     {.UnixMode = mode, .Compression = test::ZipMethod::Store});
    }
    const std::string url = HttpPatchServerService::VersionedLauncherUrl(
        VersionIdentifier::Parse(version), HttpPatchServerService::GetPlatformName(), "");
    // substr(1) drops the URL's leading character, as with downloadPath below, so the file lands
    // below root.
    const fs::path file = root / url.substr(1);
    fs::create_directories(file.parent_path());
    package.Save(file);
#endif
}

void WritePatches(const fs::path& root) {
    // Two steps: 0.0.0 to 1.0.0 installs the client, and 1.0.0 to 1.1.0 updates it. Each step's
    // archive is named after its target version.
    Write(root / "emberhold/patches/patches.map", "0.0.0=1.0.0\n1.0.0=1.1.0\n");
    const fs::path platform = root / "emberhold/patches" / HttpPatchServerService::GetPlatformName();
    fs::create_directories(platform);

    // The client script is stored with mode 0755 so it can be run after unpacking.
    ZipBuilder()
        .File("TWK.Client", ClientScript, {.UnixMode = 0755})
        .File("addon-api.version.txt", AddonApiVersion)
        .File("cd_image/rdb.db", ClientDatabase())
        .File("data/maps/old-coast.map", "the old coast, removed again by 1.1.0\n")
        .File("data/readme.txt", "Emberhold sample client\n")
        .Save(platform / "1.0.0.zip");

    // The rdbpatch adds records 1 and 2 to the banner table, and the .df file names the map that
    // 1.0.0 installed, to be deleted.
    ZipBuilder()
        .File("data/maps/new-coast.map", "the new coast\n")
        .File("1.1.0.rdbpatch", test::RdbPatchBuilder()
                                    .Record(BannerTable, 1, "Welcome to Ashfall")
                                    .Record(BannerTable, 2, "Season two begins")
                                    .Bytes())
        .File("1.1.0.df", "data/maps/old-coast.map\n")
        .Save(platform / "1.1.0.zip");
}

void WritePortal(const fs::path& root) {
    // Three servers on ports 7000 to 7002, dumped with an indent of 2.
    const nlohmann::json servers = {
        {"data",
         {{{"loginIp", "127.0.0.1"}, {"loginPort", 7000}, {"serverName", "Ashfall"}, {"count", 42}},
          {{"loginIp", "127.0.0.1"}, {"loginPort", 7001}, {"serverName", "Duneward"}, {"count", 7}},
          {{"loginIp", "127.0.0.1"},
           {"loginPort", 7002},
           {"serverName", "Saltmarsh (test)"},
           {"count", 0}}}}};
    Write(root / "api/status.json", servers.dump(2));

    struct Sample {
        const char* ListingId;
        const char* ReleaseId;
        const char* Name;
        const char* Description;
        const char* PackageId;
        const char* Folder;
    };
    // Fixed IDs keep the addon addresses and listings the same on every run.
    const Sample samples[] = {
        {"6f1d0c52-3b8e-4c1e-9a51-0d3f8e2b7a10", "0b9a7e31-5c2d-4f6a-8e1b-2a4c6d8e0f12", "Compass Rose",
         "A compass on the minimap.", "compass.rose", "CompassRose"},
        {"a4c2e9f7-1b3d-4e5f-8a6b-7c9d0e1f2a34", "c3d5e7f9-2a4b-4c6d-9e8f-0a1b2c3d4e56", "Loot Ledger",
         "Keeps a list of what you picked up.", "loot.ledger", "LootLedger"},
    };
    nlohmann::json search = nlohmann::json::array();
    for (const Sample& sample : samples) {
        const std::string version = "1.0.0";
        const std::string archive =
            ZipBuilder()
                .File(std::string(sample.Folder) + "/package.xml",
                      std::string("<Package id=\"") + sample.PackageId + "\" version=\"" + version +
                          "\" apiVersion=\"" + AddonApiVersion + "\" />\n")
                .File(std::string(sample.Folder) + "/main.lua", std::string("-- ") + sample.Name + "\n")
                .Bytes();
        const std::string listingPath = std::string("/api/addons/") + sample.ListingId;
        const std::string downloadPath = listingPath + "/releases/" + sample.ReleaseId + "/download";
        // The path operator binds tighter than +=, so ".zip" is appended to the finished path. The
        // server then also answers the extensionless downloadPath.
        Write(root / downloadPath.substr(1) += ".zip", archive);

        // The listing's Sha256 and Bytes come from the same archive string that was just written,
        // so a download verifies.
        const nlohmann::json listing = {{"Id", sample.ListingId},
                                        {"Name", sample.Name},
                                        {"Description", sample.Description},
                                        {"Author", "Tarnwick sample"},
                                        {"Downloads", 120},
                                        {"DownloadsLast7Days", 9},
                                        {"Screenshots", nlohmann::json::array()},
                                        {"LatestRelease",
                                         {{"Id", sample.ReleaseId},
                                          {"Version", version},
                                          {"Changelog", "First release."},
                                          {"Sha256", Sha256::Hex(Sha256::Of(archive))},
                                          {"Bytes", archive.size()},
                                          {"PublishedAt", "2024-05-01T12:00:00Z"},
                                          {"Packages",
                                           {{{"Id", sample.PackageId},
                                             {"Folder", sample.Folder},
                                             {"Name", sample.Name},
                                             {"Version", version},
                                             {"ApiVersion", AddonApiVersion},
                                             {"Requirements", nlohmann::json::array()}}}},
                                          {"DownloadPath", downloadPath}}}};
        // Served without the extension, at listingPath.
        Write(root / listingPath.substr(1) += ".json", listing.dump(2));
        search.push_back(listing);
    }
    // Every listing goes into index.json, which the server answers at "/api/addons" for every
    // query.
    Write(root / "api/addons/index.json", search.dump(2));
}

void WriteWebsite(const fs::path& root) {
    Write(root / "changelog.md", R"(# Tarnwick changelog

## 2024-05-01

Season two is here. **Ashfall** opens the new coast, and the launcher patches your client to
1.1.0 on its own.

- New map: the new coast
- The old coast map is retired
- Server banners come from the resource database

## 2024-04-01

The first season of the community server.
)");
}

} // namespace

void WriteSampleContent(const fs::path& root) {
    // The writers run in a fixed order and stop at the first exception, such as a missing launcher
    // program.
    fs::create_directories(root);
    WriteLauncherPackage(root);
    WritePatches(root);
    WritePortal(root);
    WriteWebsite(root);
}

} // namespace twk::devserver
