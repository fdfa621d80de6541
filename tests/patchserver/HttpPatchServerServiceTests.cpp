/*
 * Tests HttpPatchServerService against a local test server that serves the launcher version text,
 * the patch map and launcher packages. UpdateVersions fetches the map first and then the launcher
 * version. On either failure it logs errors and keeps the map it already stored.
 * IsClientUpdateAvailable only consults that stored map and never calls the server.
 * IsLauncherUpdateAvailable asks the server on every call. GetVersionMap parses the map without
 * storing it. Log messages are checked through LogCapture, and the download tests cover the
 * package address and where the file is placed.
 */
#include <functional>

#include <gtest/gtest.h>

#include "downloads/LauncherTempDirectory.h"
#include "patchserver/HttpPatchServerService.h"
#include "support/Exceptions.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/TestServer.h"

using namespace twk;

namespace {

// These paths are under the base URL the service is built with.
constexpr const char* VersionPath = "/emberhold/launcher/launcher.version";
constexpr const char* MapPath = "/emberhold/patches/patches.map";

VersionIdentifier V(const char* text) {
    return VersionIdentifier::Parse(text);
}

// Each test gets its own server, a service pointed at it, and a log capture.
class PatchServer : public ::testing::Test {
protected:
    test::TestServer server;
    HttpPatchServerService service{server.BaseUrl()};
    test::LogCapture log;
};

// A leading "v" and the trailing newline are dropped. Afterwards LatestLauncherVersion gives the
// same version.
TEST_F(PatchServer, ReadsTheLauncherVersionText) {
    server.ServeText(VersionPath, "v0.7.0\n");
    EXPECT_EQ(service.GetLatestLauncherVersion().ToString(), "0.7.0");
    EXPECT_EQ(service.LatestLauncherVersion().ToString(), "0.7.0");
}

// A byte-order mark that an editor put before the text is no part of it.
TEST_F(PatchServer, TextsWithAByteOrderMarkReadAsWithout) {
    // The UTF-8 byte-order mark.
    const std::string bom = "\xEF\xBB\xBF";
    server.ServeText(VersionPath, bom + "0.7.0\n");
    server.ServeText(MapPath, bom + "1.0.0=1.0.1\n1.0.1=1.1.0\n");
    EXPECT_EQ(service.GetLatestLauncherVersion().ToString(), "0.7.0");
    EXPECT_EQ(service.GetVersionMap()->Patches(),
              (std::vector<VersionMapPatch>{{V("1.0.0"), V("1.0.1")}, {V("1.0.1"), V("1.1.0")}}));
}

TEST_F(PatchServer, EmptyLauncherVersionIsLoggedTwiceAndTheMapIsKept) {
    server.ServeText(MapPath, "1.0.0=1.0.1\n");
    server.ServeText(VersionPath, "");
    EXPECT_THROW(service.GetLatestLauncherVersion(), InvalidDataException);
    log.Clear();

    service.UpdateVersions();
    EXPECT_EQ(log.Messages(Log::Level::Error),
              (std::vector<std::string>{"Failed to get remote launcher version",
                                        "Unable to load latest versions from the Tarnwick server"}));
    const auto lines = log.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].Text.find("Remote launcher version was null, empty, or whitespace."),
              std::string::npos);
    EXPECT_TRUE(service.IsClientUpdateAvailable(V("1.0.0")));
}

// After a good update the map is removed. The 404 is logged, the earlier map still answers, and
// the version path is never requested, because a failure to get the map ends UpdateVersions.
TEST_F(PatchServer, MissingPatchMapKeepsThePreviousMapAndAsksNothingMore) {
    server.ServeText(MapPath, "1.0.0=1.0.1\n");
    server.ServeText(VersionPath, "0.7.0");
    service.UpdateVersions();
    ASSERT_TRUE(service.IsClientUpdateAvailable(V("1.0.0")));

    server.Remove(MapPath);
    server.ClearRequests();
    log.Clear();
    service.UpdateVersions();
    EXPECT_EQ(log.Messages(Log::Level::Error),
              (std::vector<std::string>{"Failed to get latest patch map",
                                        "Unable to load latest versions from the Tarnwick server"}));
    EXPECT_NE(log.Lines()[0].Text.find("404 (Not Found)"), std::string::npos);
    EXPECT_TRUE(service.IsClientUpdateAvailable(V("1.0.0")));
    EXPECT_TRUE(server.RequestsFor(VersionPath).empty());
}

// An answer that goes on and on is refused once past the cap, not read into memory to its end.
TEST_F(PatchServer, OverlongAnswersAreRefused) {
    server.ServeText(MapPath, "1.0.0=1.0.1\n");
    server.ServeText(VersionPath, "0.7.0\n");
    const std::pair<std::string, std::function<void()>> requests[] = {
        {"Failed to get latest patch map", [&] { service.GetVersionMap(); }},
        {"Failed to get remote launcher version", [&] { service.GetLatestLauncherVersion(); }},
    };
    for (const auto& [error, request] : requests) {
        SCOPED_TRACE(error);
        server.AddFault(MapPath, test::Fault::Endless(std::int64_t{64} << 20));
        server.AddFault(VersionPath, test::Fault::Endless(std::int64_t{64} << 20));
        log.Clear();
        test::ExpectRefusedAtTheBodyCap(request);
        EXPECT_EQ(log.Messages(Log::Level::Error), std::vector<std::string>{error});
        server.ClearFaults();
    }
    service.UpdateVersions();
    EXPECT_TRUE(service.IsClientUpdateAvailable(V("1.0.0")));
    EXPECT_EQ(service.LatestLauncherVersion().ToString(), "0.7.0");
}

// Before any UpdateVersions the stored map is empty, so every version answers false without a
// request. The map allows spaces around "=" and reports its last target, 1.1.0, as the client
// version. 1.0.0 and 1.0.1 have updates, while 1.1.0 and the prerelease and build-metadata forms
// of 1.0.0 do not.
TEST_F(PatchServer, ClientUpdateQuestionsBeforeAndAfterUpdate) {
    server.ServeText(MapPath, "1.0.0 = 1.0.1\n1.0.1 = 1.1.0\n");
    server.ServeText(VersionPath, "0.7.0");
    for (const char* v : {"0.0.0", "1.0.0", "1.0.1"}) {
        EXPECT_FALSE(service.IsClientUpdateAvailable(V(v))) << v;
    }
    EXPECT_TRUE(server.Requests().empty()) << "the question never asks the server";

    service.UpdateVersions();
    EXPECT_TRUE(
        log.Contains(Log::Level::Information, "Updated remote versions - launcher: 0.7.0, client: 1.1.0"));
    const struct {
        const char* Version;
        bool Expected;
    } cases[] = {
        {"1.0.0", true}, {"1.0.1", true}, {"1.1.0", false}, {"1.0.0-beta", false}, {"1.0.0+b", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(service.IsClientUpdateAvailable(V(c.Version)), c.Expected) << c.Version;
    }
}

// A map with only a comment line has no patches, so the client version is reported as 0.0.0.
TEST_F(PatchServer, EmptyMapReportsClientZero) {
    server.ServeText(MapPath, "# nothing yet\n");
    server.ServeText(VersionPath, "0.7.0");
    service.UpdateVersions();
    EXPECT_EQ(log.Messages(Log::Level::Information),
              std::vector<std::string>{"Updated remote versions - launcher: 0.7.0, client: 0.0.0"});
}

// Four calls make four requests for the version. A current prerelease of the same version
// (0.7.0-beta) or a newer version (0.8.0) is not an update. A remote prerelease compared with a
// local prerelease throws NotImplementedException. A missing version file surfaces as
// HttpRequestException.
TEST_F(PatchServer, LauncherUpdateAsksAfreshEachTime) {
    server.ServeText(VersionPath, "0.7.0");
    const struct {
        const char* Current;
        bool Expected;
    } cases[] = {{"0.5.0", true}, {"0.7.0", false}, {"0.7.0-beta", false}, {"0.8.0", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(service.IsLauncherUpdateAvailable(V(c.Current)), c.Expected) << c.Current;
    }
    EXPECT_EQ(server.RequestsFor(VersionPath).size(), 4u);

    server.ServeText(VersionPath, "0.7.0-beta");
    EXPECT_THROW(service.IsLauncherUpdateAvailable(V("0.7.0-alpha")), NotImplementedException);
    server.Remove(VersionPath);
    EXPECT_THROW(service.IsLauncherUpdateAvailable(V("0.7.0")), HttpRequestException);
}

// The map it returns holds one patch, yet the stored map stays empty, so 1.0.0 still shows no
// update.
TEST_F(PatchServer, GetVersionMapLeavesTheStoredMapAlone) {
    server.ServeText(MapPath, "1.0.0=1.0.1\n");
    const auto map = service.GetVersionMap();
    ASSERT_EQ(map->Patches().size(), 1u);
    EXPECT_FALSE(service.IsClientUpdateAvailable(V("1.0.0")));
    EXPECT_EQ(service.StoredVersionMap(), VersionMap::Empty());
}

TEST(PatchServerPlatform, NamesThisBuildsPlatform) {
    EXPECT_EQ(HttpPatchServerService::GetPlatformName(), "linux-x64");
}

} // namespace

// The address is base + "/emberhold/launcher/<platform>/launcher_v<major.minor.patch>.zip".
// Prerelease and build parts are dropped, so both 1.4.0-beta2 and 1.4.0 map to
// launcher_v1.4.0.zip.
TEST(LauncherPackage, AddressCarriesOnlyTheVersionCore) {
    const struct {
        const char* Version;
        const char* Platform;
        const char* Expected;
    } cases[] = {
        {"1.4.0", "osx-arm64", "https://patch.example/emberhold/launcher/osx-arm64/launcher_v1.4.0.zip"},
        {"1.4.0-beta2", "osx-arm64",
         "https://patch.example/emberhold/launcher/osx-arm64/launcher_v1.4.0.zip"},
        {"2.0.1+build.7", "linux-x64",
         "https://patch.example/emberhold/launcher/linux-x64/launcher_v2.0.1.zip"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(
            HttpPatchServerService::VersionedLauncherUrl(V(c.Version), c.Platform, "https://patch.example"),
            c.Expected);
    }
}

// The served version "v1.4.0-beta2" leads to launcher_v1.4.0.zip. The 300003-byte body lands in
// LauncherTempDirectory's root, and the last progress report counts every byte. The file is
// removed at the end because it lies outside the test's own folders.
TEST_F(PatchServer, DownloadsTheLatestLauncherPackage) {
    const std::string package = std::string(300000, 'p') + "end";
    server.ServeText(VersionPath, "v1.4.0-beta2\n");
    const std::string packagePath =
        "/emberhold/launcher/" + HttpPatchServerService::GetPlatformName() + "/launcher_v1.4.0.zip";
    test::ServedResource resource;
    resource.Body = package;
    server.Serve(packagePath, resource);

    std::vector<DownloadProgress> reports;
    const auto file = service.DownloadLauncherAsync([&](const DownloadProgress& p) { reports.push_back(p); });
    EXPECT_EQ(test::ReadFile(file), package);
    EXPECT_EQ(file.parent_path(), std::filesystem::path(LauncherTempDirectory::Root()));
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().BytesReceived, static_cast<std::int64_t>(package.size()));
    EXPECT_TRUE(
        log.Contains(Log::Level::Information, "Downloading launcher from " + server.Url(packagePath)));
    std::filesystem::remove(file);
}

// With a version but no package, one error is logged and HttpRequestException is passed on. With
// no version file, the version error is logged first, then the download error.
TEST_F(PatchServer, LauncherDownloadFailureIsLoggedAndPassedOn) {
    server.ServeText(VersionPath, "1.4.0");
    EXPECT_THROW(service.DownloadLauncherAsync(), HttpRequestException);
    EXPECT_EQ(log.Messages(Log::Level::Error),
              std::vector<std::string>{"Unable to download latest launcher"});

    log.Clear();
    server.Remove(VersionPath);
    EXPECT_THROW(service.DownloadLauncherAsync(), HttpRequestException);
    EXPECT_EQ(log.Messages(Log::Level::Error),
              (std::vector<std::string>{"Failed to get remote launcher version",
                                        "Unable to download latest launcher"}));
}
