#pragma once

#include <QColor>
#include <QFuture>
#include <QObject>
#include <QTest>
#include <QUrl>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "EventLoopWait.h"
#include "OpenedUrls.h"
#include "addons/AddonCatalogClient.h"
#include "addons/AddonListing.h"
#include "support/Guid.h"
#include "support/Http.h"
#include "support/TempDir.h"
#include "support/TestCatalogue.h"
#include "support/TestServer.h"

class QImage;
class QWidget;

namespace twk::test {

// One addon of the gallery tests: published with a release only when asked, and with that many
// screenshots.
struct AddonWinSpec {
    int Number = 1;
    std::string Name = "Foo";
    int Screenshots = 0;
    bool HasRelease = false;
    std::string Version = "1.0.0";
    std::string Api = "2.3.0";
};

// A WebP image of one colour.
std::string Webp(const QColor& color, int width = 320, int height = 180);
// A picture in WebP, losslessly.
std::string Webp(const QImage& image);

// A local server standing in for the portal's catalogue and screenshot store, a client folder
// with its addon API version, and a catalogue client over both.
class AddonWinTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Serves the listing document and, per screenshot, a thumbnail and a full image in WebP,
    // each in a colour of its own (ThumbnailColor, ImageColor).
    PublishedAddon Publish(const AddonWinSpec& wanted);
    void ServePage(const std::string& query, int page, const std::vector<PublishedAddon>& addons,
                   bool hasMore = false) {
        test::ServePage(server, query, page, addons, hasMore);
    }
    static QColor ThumbnailColor(int index);
    static QColor ImageColor(int index);

    std::size_t RequestCount(const std::string& path) const { return server.RequestsFor(path).size(); }
    std::filesystem::path Client() const { return temp_ / "client"; }
    // Saves a picture of the widget for a look at the layout (kept in the test build folder).
    static void Snapshot(QWidget* widget, const std::string& name);

    TestServer server;
    HttpClient http;
    std::shared_ptr<addons::AddonCatalogClient> catalog;

private:
    TempDir temp_{"addonwin"};
    std::optional<std::string> savedDataHome_;
};

} // namespace twk::test
