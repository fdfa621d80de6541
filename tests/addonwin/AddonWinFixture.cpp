/*
 * Supplies the fixture shared by the addon window tests. SetUp creates a client folder that
 * declares API version 2.3.0, points XDG_DATA_HOME at a temporary folder, and builds a catalogue
 * client on the test server, while TearDown restores the variable to its earlier value or unsets
 * it. Publish turns a short spec into an addon on the server with generated WebP screenshots, and
 * Snapshot saves a widget image as a PNG.
 */
#include "AddonWinFixture.h"

#include <QBuffer>
#include <QImage>
#include <QWidget>

#include <cstdlib>

#include "UiTestApp.h"
#include "addons/AddonInstallation.h"
#include "support/TextFile.h"

namespace twk::test {

namespace fs = std::filesystem;

// Encodes a solid-colour image of the given size as WebP bytes.
std::string Webp(const QColor& color, int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    return Webp(image);
}

std::string Webp(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Saves at quality 100. A failed encode records a test failure but still returns whatever
    // bytes were written.
    EXPECT_TRUE(image.save(&buffer, "WEBP", 100));
    return bytes.toStdString();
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

// The hue steps by 47 degrees per index and wraps at 360, so index 8 gives 376 % 360 = 16.
QColor AddonWinTest::ThumbnailColor(int index) {
    return QColor::fromHsv((index * 47) % 360, 200, 220);
}

// The hue is offset by 180 degrees from the matching thumbnail, so a thumbnail and its full image
// never share a colour.
QColor AddonWinTest::ImageColor(int index) {
    return QColor::fromHsv((index * 47 + 180) % 360, 160, 120);
}

PublishedAddon AddonWinTest::Publish(const AddonWinSpec& wanted) {
    // Every addon gets the same changelog and download counts; only the spec's fields vary.
    AddonSpec addon{.Number = wanted.Number,
                    .Name = wanted.Name,
                    .Version = wanted.Version,
                    .Api = wanted.Api,
                    .Changelog = "Fixed the things",
                    .Downloads = 1234567,
                    .DownloadsLast7Days = 89,
                    .HasRelease = wanted.HasRelease};
    for (int i = 0; i < wanted.Screenshots; ++i) {
        addon.Screenshots.push_back({Webp(ThumbnailColor(i), 96, 60), Webp(ImageColor(i), 640, 360)});
    }
    return PublishAddon(server, addon);
}

void AddonWinTest::Snapshot(QWidget* widget, const std::string& name) {
    const char* folder = std::getenv("TWK_TEST_BINARY_DIR");
    widget->grab().save(
        QString::fromStdString((folder ? std::string(folder) : std::string(".")) + "/" + name + ".png"));
}

} // namespace twk::test
