#include "AddonWinFixture.h"

#include <QBuffer>
#include <QDesktopServices>
#include <QImage>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

#include "UiTestApp.h"
#include "addons/AddonInstallation.h"
#include "addons/AddonJsonContext.h"
#include "support/Json.h"
#include "support/Sha256.h"
#include "support/TextFile.h"
#include "support/ZipBuilder.h"

namespace twk::test {

namespace fs = std::filesystem;

Guid TestId(int number) {
    char text[37];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", number);
    return Guid::Parse(text);
}

std::string Webp(const QColor& color, int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, "WEBP", 100));
    return bytes.toStdString();
}

OpenedUrls::OpenedUrls() {
    for (const char* scheme : {"http", "https"}) {
        QDesktopServices::setUrlHandler(QLatin1String(scheme), this, "Open");
    }
}

OpenedUrls::~OpenedUrls() {
    for (const char* scheme : {"http", "https"}) {
        QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
    }
}

void AddonWinTest::SetUp() {
    TestApp();
    fs::create_directories(Client());
    TextFile::WriteAll(Client() / addons::AddonInstallation::ApiVersionFileName, "2.3.0");
    // The installer also looks for package ids in the per-user client data folder.
    if (const char* home = std::getenv("XDG_DATA_HOME")) {
        savedDataHome_ = home;
    }
    ::setenv("XDG_DATA_HOME", (temp_ / "data").c_str(), 1);
    catalog = std::make_shared<addons::AddonCatalogClient>(http, server.BaseUrl());
}

void AddonWinTest::TearDown() {
    if (savedDataHome_) {
        ::setenv("XDG_DATA_HOME", savedDataHome_->c_str(), 1);
    } else {
        ::unsetenv("XDG_DATA_HOME");
    }
}

QColor AddonWinTest::ThumbnailColor(int index) {
    return QColor::fromHsv((index * 47) % 360, 200, 220);
}

QColor AddonWinTest::ImageColor(int index) {
    return QColor::fromHsv((index * 47 + 180) % 360, 160, 120);
}

PublishedAddon AddonWinTest::Publish(const AddonSpec& spec) {
    const Guid id = TestId(spec.Number);
    const std::string listingPath = "/api/addons/" + id.ToString();
    PublishedAddon published{
        addons::AddonListing(id, std::nullopt, std::nullopt, std::nullopt, std::nullopt), {}, {}, {}};

    Json::OrderedValue listing = {
        {"Id", id.ToString()},     {"Name", spec.Name},        {"Description", spec.Name + " does things"},
        {"Author", "Ann"},         {"LatestRelease", nullptr}, {"Downloads", 1234567},
        {"DownloadsLast7Days", 89}};
    if (spec.HasRelease) {
        const Guid releaseId = TestId(1000 + spec.Number);
        const std::string downloadPath = listingPath + "/releases/" + releaseId.ToString() + "/download";
        const std::string packageId = "addon" + std::to_string(spec.Number) + ".main";
        ZipBuilder zip;
        zip.File("Main/package.xml", "<?xml version=\"1.0\"?>\n<Package id=\"" + packageId + "\" version=\"" +
                                         spec.Version + "\" apiVersion=\"" + spec.Api + "\"/>\n");
        zip.File("Main/main.lua", "-- " + packageId + "\n");
        const std::string archive = zip.Bytes();
        listing["LatestRelease"] = {
            {"Id", releaseId.ToString()},
            {"Version", spec.Version},
            {"Changelog", "Fixed the things"},
            {"Sha256", Sha256::Hex(Sha256::Of(archive))},
            {"Bytes", archive.size()},
            {"PublishedAt", "2024-05-01T12:00:00Z"},
            {"Packages", Json::OrderedValue::array({{{"Id", packageId},
                                                     {"Folder", "Main"},
                                                     {"Name", packageId},
                                                     {"Version", spec.Version},
                                                     {"ApiVersion", spec.Api},
                                                     {"Requirements", Json::OrderedValue::array()}}})},
            {"DownloadPath", downloadPath}};
        ServedResource release;
        release.Body = archive;
        server.Serve(downloadPath, release);
    }
    if (spec.Screenshots > 0) {
        Json::OrderedValue shots = Json::OrderedValue::array();
        for (int i = 0; i < spec.Screenshots; ++i) {
            const std::string path = listingPath + "/screenshots/" + TestId(100 * spec.Number + i).ToString();
            shots.push_back({{"Id", TestId(100 * spec.Number + i).ToString()},
                             {"Url", path},
                             {"ThumbnailUrl", path + "/thumbnail"},
                             {"Width", 640},
                             {"Height", 360}});
            ServedResource thumbnail;
            thumbnail.Body = Webp(ThumbnailColor(i), 96, 60);
            thumbnail.ContentType = "image/webp";
            server.Serve(path + "/thumbnail", thumbnail);
            ServedResource image;
            image.Body = Webp(ImageColor(i), 640, 360);
            image.ContentType = "image/webp";
            server.Serve(path, image);
            published.ThumbnailPaths.push_back(path + "/thumbnail");
            published.ImagePaths.push_back(path);
        }
        listing["Screenshots"] = shots;
    }
    published.Json = listing.dump();
    server.ServeText(listingPath, published.Json, 200, "application/json");
    published.Listing = *addons::AddonJsonContext::ReadListing(published.Json);
    return published;
}

std::string AddonWinTest::PagePath(const std::string& query, int page) {
    return "/api/addons?query=" + EscapeDataString(query) + "&page=" + std::to_string(page);
}

void AddonWinTest::ServePage(const std::string& query, int page, const std::vector<PublishedAddon>& addons,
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

void AddonWinTest::Snapshot(QWidget* widget, const std::string& name) {
    const char* folder = std::getenv("TWK_TEST_BINARY_DIR");
    widget->grab().save(
        QString::fromStdString((folder ? std::string(folder) : std::string(".")) + "/" + name + ".png"));
}

} // namespace twk::test
