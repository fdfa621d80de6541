/*
 * Builds catalogue entries for tests. Each AddonSpec becomes a listing document and a ZIP release
 * with a package.xml and a main.lua per package, plus the archive's SHA-256, and the listing is
 * parsed back into an AddonListing. PublishAddon registers the listing, archive and screenshots on
 * the test server at paths built from TestGuid numbers. ServePage joins already serialized
 * listings into one search-result array.
 */
#include "TestCatalogue.h"

#include <cctype>
#include <cstdio>

#include "addons/AddonJsonContext.h"
#include "support/Http.h"
#include "support/Json.h"
#include "support/Sha256.h"
#include "support/ZipBuilder.h"

namespace twk::test {

Guid TestGuid(int number) {
    char text[37];
    // %012d zero-pads the number to twelve digits, so 42 ends the text in "000000000042"; 36
    // characters plus the terminator fill text exactly.
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", number);
    return Guid::Parse(text);
}

std::vector<TestPackage> NumberedPackages(int number, const std::vector<std::string>& apis) {
    std::vector<TestPackage> packages;
    for (std::size_t i = 0; i < apis.size(); ++i) {
        // For number 3 and apis {"2.3.0", "2.4.0"} this gives ids "addon3.part0" and
        // "addon3.part1" in folders "Part0" and "Part1".
        packages.push_back({"addon" + std::to_string(number) + ".part" + std::to_string(i),
                            "Part" + std::to_string(i), apis[i]});
    }
    return packages;
}

PublishedAddon BuildAddon(const AddonSpec& wanted) {
    const std::string id = TestGuid(wanted.Number).ToString();
    // The listing starts out empty and is replaced at the end by the one read back from Json.
    PublishedAddon published{
        addons::AddonListing(Guid(), std::nullopt, std::nullopt, std::nullopt, std::nullopt),
        {},
        {},
        {},
        {},
        {},
        {}};
    published.ListingPath = "/api/addons/" + id;

    // LatestRelease starts as null, so an addon without a release still carries the key.
    Json::OrderedValue listing = {{"Id", id},
                                  {"Name", wanted.Name},
                                  {"Description", wanted.Description.value_or(wanted.Name + " does things")},
                                  {"Author", wanted.Author},
                                  {"LatestRelease", nullptr},
                                  {"Downloads", wanted.Downloads},
                                  {"DownloadsLast7Days", wanted.DownloadsLast7Days}};
    if (wanted.HasRelease) {
        // The offset of 1000 keeps release ids apart from listing ids, which use Number directly.
        const std::string releaseId = TestGuid(1000 + wanted.Number).ToString();
        published.DownloadPath = published.ListingPath + "/releases/" + releaseId + "/download";
        ZipBuilder zip;
        Json::OrderedValue packages = Json::OrderedValue::array();
        for (const TestPackage& package :
             wanted.Packages.empty() ? NumberedPackages(wanted.Number, {wanted.Api}) : wanted.Packages) {
            const std::string api = package.Api.value_or(wanted.Api);
            zip.File(package.Folder + "/package.xml", "<?xml version=\"1.0\"?>\n<Package id=\"" + package.Id +
                                                          "\" version=\"" + wanted.Version +
                                                          "\" apiVersion=\"" + api + "\"/>\n");
            zip.File(package.Folder + "/main.lua", "-- " + package.Id + " " + wanted.Version + "\n");
            packages.push_back({{"Id", package.Id},
                                {"Folder", package.Folder},
                                {"Name", package.Id},
                                {"Version", wanted.Version},
                                {"ApiVersion", api},
                                {"Requirements", Json::OrderedValue::array()}});
        }
        published.Archive = zip.Bytes();
        // The digest covers the archive exactly as it is served.
        std::string digest = Sha256::Hex(Sha256::Of(published.Archive));
        // Only the hex text is upper-cased; the archive bytes stay the same.
        if (wanted.UpperCaseDigest) {
            for (char& c : digest) {
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            }
        }
        listing["LatestRelease"] = {
            {"Id", releaseId},
            {"Version", wanted.Version},
            {"Changelog", wanted.Changelog ? Json::OrderedValue(*wanted.Changelog) : Json::OrderedValue(nullptr)},
            {"Sha256", digest},
            {"Bytes", published.Archive.size()},
            {"PublishedAt", "2024-05-01T12:00:00Z"},
            {"Packages", packages},
            {"DownloadPath", published.DownloadPath}};
    }
    if (!wanted.Screenshots.empty()) {
        Json::OrderedValue shots = Json::OrderedValue::array();
        for (std::size_t i = 0; i < wanted.Screenshots.size(); ++i) {
            // For Number 2, screenshot 1 gets TestGuid(201).
            const std::string shotId = TestGuid(100 * wanted.Number + static_cast<int>(i)).ToString();
            const std::string path = published.ListingPath + "/screenshots/" + shotId;
            shots.push_back({{"Id", shotId},
                             {"Url", path},
                             {"ThumbnailUrl", path + "/thumbnail"},
                             {"Width", 640},
                             {"Height", 360}});
            published.ThumbnailPaths.push_back(path + "/thumbnail");
            published.ImagePaths.push_back(path);
        }
        listing["Screenshots"] = shots;
    }
    // Parsing Json back through AddonJsonContext makes Listing what a reader of the served
    // document gets; the dereference needs the document to parse.
    published.Json = listing.dump();
    published.Listing = *addons::AddonJsonContext::ReadListing(published.Json);
    return published;
}

PublishedAddon PublishAddon(TestServer& server, const AddonSpec& wanted) {
    PublishedAddon published = BuildAddon(wanted);
    server.ServeText(published.ListingPath, published.Json, 200, "application/json");
    // Without a release no download path is registered, so a request for it gets the server's 404.
    if (wanted.HasRelease) {
        ServedResource release;
        release.Body = published.Archive;
        server.Serve(published.DownloadPath, release);
    }
    for (std::size_t i = 0; i < wanted.Screenshots.size(); ++i) {
        ServedResource thumbnail;
        thumbnail.Body = wanted.Screenshots[i].Thumbnail;
        thumbnail.ContentType = wanted.Screenshots[i].ContentType;
        // ThumbnailPaths and ImagePaths were filled in the order of Screenshots, so index i
        // matches on all three.
        server.Serve(published.ThumbnailPaths[i], thumbnail);
        ServedResource image;
        image.Body = wanted.Screenshots[i].Image;
        image.ContentType = wanted.Screenshots[i].ContentType;
        server.Serve(published.ImagePaths[i], image);
    }
    return published;
}

std::string PagePath(const std::string& query, int page) {
    // The query is percent-escaped because the registered path includes the query string, and
    // TestServer looks up the full target before the bare path.
    return "/api/addons?query=" + EscapeDataString(query) + "&page=" + std::to_string(page);
}

void ServePage(TestServer& server, const std::string& query, int page,
               const std::vector<PublishedAddon>& addons, bool hasMore) {
    // The listings are already serialized, so they are joined as text into a JSON array instead of
    // being parsed again.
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

} // namespace twk::test
