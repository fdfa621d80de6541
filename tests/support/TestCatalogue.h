#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "addons/AddonListing.h"
#include "support/Guid.h"
#include "support/TestServer.h"

// Addons as the portal's catalogue publishes them, built for real (release archive, digest,
// listing document) and served on the local test server.
namespace twk::test {

// Object number n of a test: "00000000-0000-4000-8000-<n in 12 digits>".
Guid TestGuid(int number);

// One package of a release: installed as Id, shipped in the archive's folder Folder.
struct TestPackage {
    std::string Id;
    std::string Folder;
    std::optional<std::string> Api{}; // none: the addon's Api
};

// Packages "addon<number>.part<i>" in folders "Part<i>", one per API.
std::vector<TestPackage> NumberedPackages(int number, const std::vector<std::string>& apis);

// A screenshot's thumbnail and full image, already encoded.
struct TestScreenshot {
    std::string Thumbnail;
    std::string Image;
    std::string ContentType = "image/webp";
};

// One addon. Its listing is TestGuid(Number), its release TestGuid(1000 + Number), screenshot i
// TestGuid(100 * Number + i).
struct AddonSpec {
    int Number = 1;
    std::string Name = "Addon";
    std::optional<std::string> Description{}; // none: "<Name> does things"
    std::string Author = "Ann";
    std::string Version = "1.0.0";
    std::string Api = "2.3.0";
    std::vector<TestPackage> Packages{}; // none: NumberedPackages(Number, {Api})
    std::optional<std::string> Changelog{};
    std::int64_t Downloads = 0;
    std::int64_t DownloadsLast7Days = 0;
    bool HasRelease = true;
    bool UpperCaseDigest = false;
    std::vector<TestScreenshot> Screenshots{};
};

struct PublishedAddon {
    addons::AddonListing Listing; // read back from Json
    std::string Json;             // the listing document
    std::string Archive;          // the release's ZIP (empty without a release)
    std::string ListingPath;
    std::string DownloadPath;
    // Per screenshot, in the listing's order.
    std::vector<std::string> ThumbnailPaths;
    std::vector<std::string> ImagePaths;
};

// The listing and its release archive, each package a folder with its "package.xml" and a
// "main.lua".
PublishedAddon BuildAddon(const AddonSpec& wanted);
// Builds the addon and serves its listing, release archive and screenshots.
PublishedAddon PublishAddon(TestServer& server, const AddonSpec& wanted);

std::string PagePath(const std::string& query, int page);
// Serves one search page of these addons' listings, saying in X-Has-More whether more follow.
void ServePage(TestServer& server, const std::string& query, int page,
               const std::vector<PublishedAddon>& addons, bool hasMore = false);

} // namespace twk::test
