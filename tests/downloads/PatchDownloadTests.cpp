/*
 * Tests HttpPatchServerService: the address it builds for a patch, and how DownloadPatchAsync
 * downloads into a new file of LauncherTempDirectory's root. It also checks that an interrupted
 * download is resumed by the next call and that a download whose lock is held is refused. The
 * fixture serves a 300000-byte patch with a strong ETag from a local test server, at the path the
 * service asks for on this platform.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "BuildConfig.h"
#include "downloads/LauncherTempDirectory.h"
#include "downloads/ResumableDownload.h"
#include "patchserver/HttpPatchServerService.h"
#include "platform/FileLock.h"
#include "support/Exceptions.h"
#include "support/LogCapture.h"
#include "support/TestServer.h"

using namespace twk;
using namespace twk::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Reads a file whole in binary; a file that cannot be opened gives an empty string.
std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(PatchUrl, NamesThePlatformFolderAndTheFullVersion) {
    EXPECT_EQ(HttpPatchServerService::PatchUrl(VersionIdentifier::Parse("1.4.2"), "osx-arm64"),
              std::string(BuildConfig::PatchServerUrl) + "/emberhold/patches/osx-arm64/1.4.2.zip");
    // The version keeps its pre-release and build parts in the file name, and the third argument
    // replaces the configured server address.
    EXPECT_EQ(HttpPatchServerService::PatchUrl(VersionIdentifier::Parse("1.4.2-beta+7"), "linux-x64",
                                               "http://127.0.0.1:1"),
              "http://127.0.0.1:1/emberhold/patches/linux-x64/1.4.2-beta+7.zip");
}

class PatchDownload : public ::testing::Test {
protected:
    TestServer server;
    HttpPatchServerService service{server.BaseUrl()};
    LogCapture log;
    // Built from GetPlatformName, so it matches the path the service requests on the machine
    // running the test.
    std::string path = "/emberhold/patches/" + HttpPatchServerService::GetPlatformName() + "/1.4.2.zip";
    std::string body = std::string(300000, 'p');

    void SetUp() override {
        ServedResource resource;
        resource.Body = body;
        resource.ETag = "\"p142\"";
        server.Serve(path, std::move(resource));
    }
};

TEST_F(PatchDownload, LandsInANewFileOfTheTemporaryRoot) {
    std::vector<DownloadProgress> reports;
    const auto file = service.DownloadPatchAsync(VersionIdentifier::Parse("1.4.2"),
                                                 [&](const DownloadProgress& p) { reports.push_back(p); });
    EXPECT_EQ(file.parent_path().string(), LauncherTempDirectory::Root());
    EXPECT_TRUE(file.filename().string().starts_with("twk-"));
    EXPECT_EQ(ReadBytes(file), body);
    ASSERT_FALSE(reports.empty());
    // The last report holds all 300000 bytes of a 300000-byte total and no pause.
    EXPECT_EQ(reports.back(), (DownloadProgress{300000, 300000, std::nullopt, 0}));
    // The root is shared by the whole test program, so the file is removed here.
    LauncherTempDirectory::TryDelete(file);
}

TEST_F(PatchDownload, AnInterruptedPatchIsContinuedByTheNextCall) {
    // Throttling keeps the download running long enough for a report with bytes in it to arrive
    // before the download ends.
    server.AddFault(path, Fault::Throttled(20ms));
    std::stop_source stop;
    EXPECT_THROW(service.DownloadPatchAsync(
                     VersionIdentifier::Parse("1.4.2"),
                     [&](const DownloadProgress& p) {
                         if (p.BytesReceived > 0) {
                             // Stops from inside the callback as soon as any bytes have arrived.
                             stop.request_stop();
                         }
                     },
                     stop.get_token()),
                 OperationCanceledException);
    EXPECT_EQ(log.Messages(Log::Level::Error), std::vector<std::string>{"Unable to download patch"});

    // No stop token this time, so the part left by the cancelled call is picked up and finished.
    const auto file = service.DownloadPatchAsync(VersionIdentifier::Parse("1.4.2"));
    EXPECT_EQ(ReadBytes(file), body);
    const auto requests = server.RequestsFor(path);
    ASSERT_EQ(requests.size(), 2u);
    ASSERT_TRUE(requests[1].Header("Range"));
    // The second request asks for a range that does not start at byte zero, so it continued the
    // kept part.
    EXPECT_NE(*requests[1].Header("Range"), "bytes=0-");
    LauncherTempDirectory::TryDelete(file);
}

TEST_F(PatchDownload, ASecondDownloadOfTheSamePatchFailsAtOnce) {
    const auto url = server.Url(path);
    const auto part = ResumableDownload::PartPath(LauncherTempDirectory::Root(), url);
    // Holding the lock of the part this download would use makes the service find it taken, and it
    // fails before sending any request.
    auto held = FileLock::Acquire(ResumableDownload::LockPath(part));
    EXPECT_THROW(service.DownloadPatchAsync(VersionIdentifier::Parse("1.4.2")), DownloadInProgressException);
    EXPECT_EQ(log.Messages(Log::Level::Error), std::vector<std::string>{"Unable to download patch"});
    EXPECT_TRUE(server.RequestsFor(path).empty());
}

} // namespace
