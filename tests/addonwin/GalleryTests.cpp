/*
 * Tests the screenshot gallery widget end to end against the fixture's local catalogue server.
 * GalleryTest builds a gallery and finds its named children: the open button, preview, thumbnail
 * list and status label. Each test publishes addons, may swap or break what the server returns,
 * then calls Load and awaits the returned future. The checks then read the gallery's item model,
 * the server's request log, the preview's centre pixel, the status text with its error class, and
 * the URLs the open button hands out. Finishing the future means the thumbnails are settled, so
 * tests that need the preview poll with WaitFor.
 */
#include <QBuffer>
#include <QLabel>
#include <QListView>
#include <QPixmap>
#include <QPushButton>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "AddonWinFixture.h"
#include "UiTestApp.h"
#include "Views/AddonScreenshotGallery.h"
#include "addons/AddonJsonContext.h"
#include "support/Json.h"
#include "support/LogCapture.h"
#include "ui/NameScope.h"
#include "ui/Styling.h"

using namespace twk;
using namespace twk::launcher;
using namespace twk::test;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Exact status texts the gallery is expected to show; tests compare them whole, so a change of
// wording in the widget breaks these tests.
const QString Loading = QStringLiteral("Loading screenshots\u2026");
const QString SomeFailed = QStringLiteral("Some screenshots could not be loaded.");
const QString PreviewFailed = QStringLiteral("This screenshot could not be loaded.");

// Adds a gallery and pointers to its named children on top of the server, HTTP client and
// catalogue client of AddonWinTest.
class GalleryTest : public AddonWinTest {
protected:
    // The base SetUp must run first, because it creates the catalogue client that Load hands to
    // the gallery.
    void SetUp() override {
        AddonWinTest::SetUp();
        gallery = std::make_unique<AddonScreenshotGallery>();
        // A fixed size keeps the thumbnail geometry and the saved snapshots the same from run to
        // run.
        gallery->resize(560, 440);
        const ui::NameScope* names = ui::NameScope::Of(gallery.get());
        open = names->Find<QPushButton>(QStringLiteral("OpenScreenshot"));
        preview = names->Find<QWidget>(QStringLiteral("PreviewImage"));
        thumbnails = names->Find<QListView>(QStringLiteral("Thumbnails"));
        status = names->Find<QLabel>(QStringLiteral("GalleryStatus"));
        // ASSERT ends the test here if any child is missing, since every helper below dereferences
        // these pointers without checking.
        ASSERT_TRUE(open && preview && thumbnails && status);
    }
    void TearDown() override {
        // Destroys the gallery and whatever loading it still holds before the base TearDown runs.
        gallery.reset();
        AddonWinTest::TearDown();
    }

    // The future completes once the thumbnails have been settled; the first preview can still be
    // on its way, as the loading test shows.
    QFuture<void> Load(const std::optional<addons::AddonListing>& listing) {
        return gallery->LoadAsync(catalog, listing);
    }
    // The preview widget exposes what it draws through its "Source" property; a null pixmap means
    // nothing is shown.
    QPixmap Preview() const { return preview->property("Source").value<QPixmap>(); }
    // Each served full image is a single colour, so the centre pixel is enough to tell which one
    // is shown; comparing rgb() ignores alpha.
    bool PreviewShows(const QColor& color) const {
        const QPixmap shown = Preview();
        return !shown.isNull() &&
               shown.toImage().pixelColor(shown.width() / 2, shown.height() / 2).rgb() == color.rgb();
    }
    // Item names in model order, which is the order of the thumbnail strip.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& item : gallery->Images()->Items()) {
            names.push_back(item.Name().toStdString());
        }
        return names;
    }
    // The error look is a style class on the status label, separate from its text, so tests check
    // both.
    bool ShowsError() const { return ui::Styling::HasClass(status, QStringLiteral("ScreenshotError")); }

    std::unique_ptr<AddonScreenshotGallery> gallery;
    QPushButton* open = nullptr;
    QWidget* preview = nullptr;
    QListView* thumbnails = nullptr;
    QLabel* status = nullptr;
};

// Covers three listings: none at all, one published with no screenshots, and one whose Screenshots
// field is an explicit empty array.
TEST_F(GalleryTest, StaysHiddenAndFetchesNothingWithoutScreenshots) {
    const PublishedAddon none = Publish({.Number = 1, .Name = "Bare"});
    Json::OrderedValue empty = Json::OrderedValue::parse(none.Json);
    // Overwrites the field with an empty array, whatever Publish wrote for zero screenshots, so
    // both forms are covered.
    empty["Screenshots"] = Json::OrderedValue::array();
    const auto emptyList = addons::AddonJsonContext::ReadListing(empty.dump());
    // The gallery is shown first, so being hidden afterwards proves that the gallery hid itself.
    gallery->show();
    const std::vector<std::optional<addons::AddonListing>> listings = {std::nullopt, none.Listing, emptyList};
    for (const auto& listing : listings) {
        Await(Load(listing));
        EXPECT_FALSE(gallery->isVisible());
        EXPECT_EQ(gallery->Images()->Count(), 0);
        EXPECT_TRUE(status->text().isEmpty());
    }
    // Not even the listing's own data is fetched: an empty request log means nothing went over
    // HTTP.
    EXPECT_THAT(server.Requests(), IsEmpty());
}

// Nine screenshots are published, but the strip holds only six, and thumbnails 7 to 9 are never
// requested.
TEST_F(GalleryTest, ShowsTheFirstSixThumbnailsAndPreviewsTheFirst) {
    const PublishedAddon foo = Publish({.Number = 1, .Name = "Foo", .Screenshots = 9});
    gallery->show();
    OpenedUrls opened;
    Await(Load(foo.Listing));
    // The open button turns on only once a preview is shown, so this waits for the first full
    // image.
    ASSERT_TRUE(WaitFor([&] { return open->isEnabled(); }));

    EXPECT_TRUE(gallery->isVisible());
    EXPECT_THAT(Names(), ElementsAre("Foo screenshot 1", "Foo screenshot 2", "Foo screenshot 3",
                                     "Foo screenshot 4", "Foo screenshot 5", "Foo screenshot 6"));
    for (int i = 0; i < 9; ++i) {
        // Example: i = 5 expects one request for the sixth thumbnail, and i = 6 expects none.
        EXPECT_EQ(RequestCount(foo.ThumbnailPaths[i]), i < 6 ? 1u : 0u) << i;
    }
    EXPECT_EQ(gallery->Images()->At(2).Screenshot(), *(*foo.Listing.Screenshots())[2]);
    // Thumbnails and full images use different colour series, so this proves the strip holds the
    // thumbnail and not the full image.
    EXPECT_EQ(gallery->Images()->At(2).Thumbnail().toImage().pixelColor(10, 10).rgb(),
              ThumbnailColor(2).rgb());
    // The model also gives each thumbnail its name as accessible text.
    EXPECT_EQ(thumbnails->model()->index(4, 0).data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("Foo screenshot 5"));
    EXPECT_EQ(thumbnails->currentIndex().row(), 0);
    EXPECT_TRUE(PreviewShows(ImageColor(0)));
    EXPECT_TRUE(status->text().isEmpty());
    EXPECT_FALSE(ShowsError());
    Snapshot(gallery.get(), "gallery");

    // The preview opens exactly the image it shows.
    QTest::mouseClick(open, Qt::LeftButton);
    // OpenedUrls records every URL the gallery asks to open, so nothing outside the test is
    // launched.
    ASSERT_EQ(opened.urls.size(), 1);
    EXPECT_EQ(opened.urls[0].toString().toStdString(), server.Url(foo.ImagePaths[0]));

    // Another thumbnail: its own preview, and the click follows.
    thumbnails->setCurrentIndex(thumbnails->model()->index(3, 0));
    // The preview changes asynchronously; both conditions are awaited so the click below opens the
    // new image.
    ASSERT_TRUE(WaitFor([&] { return PreviewShows(ImageColor(3)) && open->isEnabled(); }));
    QTest::mouseClick(open, Qt::LeftButton);
    ASSERT_EQ(opened.urls.size(), 2);
    EXPECT_EQ(opened.urls[1].toString().toStdString(), server.Url(foo.ImagePaths[3]));
}

// Each item is 96 x 60 plus 4 pixels of padding on each side, so 104 x 68. The 160 x 90 picture
// scales by min(96/160, 60/90) = 0.6 to 96 x 54. That leaves 6 rows, split 3 above and 3 below.
TEST_F(GalleryTest, AThumbnailIsSmallAndShowsAWidePictureWhole) {
    // A 16:9 picture: blue along its top, red along its bottom, green between.
    QImage wide(160, 90, QImage::Format_RGB32);
    wide.fill(Qt::green);
    // Bands 15 rows deep shrink to 9 rows at scale 0.6, so the first and last rows of the scaled
    // picture still fall inside them.
    for (int y = 0; y < 15; ++y) {
        for (int x = 0; x < wide.width(); ++x) {
            wide.setPixelColor(x, y, Qt::blue);
            wide.setPixelColor(x, wide.height() - 1 - y, Qt::red);
        }
    }
    const PublishedAddon foo = Publish({.Number = 1, .Name = "Foo", .Screenshots = 1});
    ServedResource thumbnail;
    thumbnail.Body = Webp(wide);
    thumbnail.ContentType = "image/webp";
    // Replaces the single-colour thumbnail that Publish served with the banded picture.
    server.Serve(foo.ThumbnailPaths[0], thumbnail);
    gallery->show();
    Await(Load(foo.Listing));
    ASSERT_EQ(gallery->Images()->Count(), 1);
    // Nothing is selected, so no selection colour lies under the picture.
    thumbnails->selectionModel()->clear();

    const QRect item = thumbnails->visualRect(thumbnails->model()->index(0, 0));
    EXPECT_EQ(item.size(), QSize(96 + 2 * 4, 60 + 2 * 4));
    const QImage shot = thumbnails->viewport()->grab().toImage();
    // Scaled uniformly into 96 x 60 the picture is 96 x 54, with 3 rows free above and below.
    const QRect picture(item.left() + 4, item.top() + 4 + 3, 96, 54);
    // A tolerance of 40 per channel allows for colours blended by scaling and by any drawing
    // around the image.
    const auto near = [&](int x, int y, const QColor& expected) {
        const QColor seen = shot.pixelColor(x, y);
        return std::abs(seen.red() - expected.red()) < 40 && std::abs(seen.green() - expected.green()) < 40 &&
               std::abs(seen.blue() - expected.blue()) < 40;
    };
    // Samples the left edge, centre and right edge, so a cropped or stretched picture would miss a
    // band somewhere.
    for (int x : {picture.left(), picture.center().x(), picture.right()}) {
        SCOPED_TRACE(x);
        EXPECT_TRUE(near(x, picture.top(), Qt::blue));
        EXPECT_TRUE(near(x, picture.center().y(), Qt::green));
        EXPECT_TRUE(near(x, picture.bottom(), Qt::red));
        // The rows just outside the picture must hold none of the three colours, which shows the
        // picture is letterboxed and not stretched to 60 rows.
        for (int y : {picture.top() - 1, picture.bottom() + 1}) {
            EXPECT_FALSE(near(x, y, Qt::blue) || near(x, y, Qt::green) || near(x, y, Qt::red)) << y;
        }
    }
}

// A named way to spoil the third thumbnail (index 2) on the server; the name also becomes the
// test's suffix.
struct BrokenThumbnail {
    const char* name;
    std::function<void(TestServer&, const PublishedAddon&)> breakIt;
};

// Lets gtest print the case by its name instead of dumping bytes.
void PrintTo(const BrokenThumbnail& broken, std::ostream* out) {
    *out << broken.name;
}

class BrokenThumbnailTest : public GalleryTest, public ::testing::WithParamInterface<BrokenThumbnail> {};

// With five screenshots and the third one broken, the strip keeps the two before it. The fourth
// and fifth are never requested, and exactly one warning is logged.
TEST_P(BrokenThumbnailTest, EndsTheStripAtTheFailureAndSaysSo) {
    const PublishedAddon foo = Publish({.Number = 1, .Name = "Foo", .Screenshots = 5});
    GetParam().breakIt(server, foo);
    LogCapture log;
    gallery->show();
    Await(Load(foo.Listing));

    EXPECT_THAT(Names(), ElementsAre("Foo screenshot 1", "Foo screenshot 2"));
    EXPECT_EQ(RequestCount(foo.ThumbnailPaths[3]), 0u);
    EXPECT_EQ(RequestCount(foo.ThumbnailPaths[4]), 0u);
    // The preview of the first one is unaffected.
    ASSERT_TRUE(WaitFor([&] { return open->isEnabled(); }));
    EXPECT_EQ(status->text(), SomeFailed);
    EXPECT_TRUE(ShowsError());
    EXPECT_TRUE(gallery->isVisible());
    EXPECT_THAT(log.Messages(Log::Level::Warning), ElementsAre("Could not load addon screenshot thumbnails"));
}

// Four failures: an HTTP 500, a PNG where WebP is expected, a WebP body larger than 2097152 bytes,
// and WebP-labelled bytes that do not decode.
INSTANTIATE_TEST_SUITE_P(Kinds, BrokenThumbnailTest,
                         ::testing::Values(BrokenThumbnail{"ServerError",
                                                           [](TestServer& s, const PublishedAddon& a) {
                                                               s.AddFault(a.ThumbnailPaths[2],
                                                                          Fault::WithStatus(500));
                                                           }},
                                           BrokenThumbnail{"Png",
                                                           [](TestServer& s, const PublishedAddon& a) {
                                                               ServedResource png;
                                                               // A real PNG, so the body is readable and only its
                                                               // type is wrong.
                                                               QImage image(8, 8, QImage::Format_RGB32);
                                                               image.fill(Qt::red);
                                                               QByteArray bytes;
                                                               QBuffer buffer(&bytes);
                                                               buffer.open(QIODevice::WriteOnly);
                                                               image.save(&buffer, "PNG");
                                                               png.Body = bytes.toStdString();
                                                               png.ContentType = "image/png";
                                                               s.Serve(a.ThumbnailPaths[2], png);
                                                           }},
                                           BrokenThumbnail{"OverTwoMegabytes",
                                                           [](TestServer& s, const PublishedAddon& a) {
                                                               ServedResource big;
                                                               // A valid WebP followed by 2097152 zero bytes, so
                                                               // the body starts as a decodable image but is larger
                                                               // than 2097152 bytes.
                                                               big.Body = Webp(Qt::blue, 96, 60) +
                                                                          std::string(2097152, '\0');
                                                               big.ContentType = "image/webp";
                                                               s.Serve(a.ThumbnailPaths[2], big);
                                                           }},
                                           BrokenThumbnail{"NotAnImage",
                                                           [](TestServer& s, const PublishedAddon& a) {
                                                               ServedResource junk;
                                                               // The content type is right, but the bytes are not
                                                               // an image.
                                                               junk.Body = "RIFF not really an image";
                                                               junk.ContentType = "image/webp";
                                                               s.Serve(a.ThumbnailPaths[2], junk);
                                                           }}),
                         [](const auto& info) { return std::string(info.param.name); });

// Widths above 1920 are refused by the catalogue client, so the second screenshot fails before any
// request is made. The strip ends after the first, and the third is never tried.
TEST_F(GalleryTest, ScreenshotMetadataOutsideTheCatalogueRulesCountsAsAFailedThumbnail) {
    PublishedAddon foo = Publish({.Number = 1, .Name = "Foo", .Screenshots = 3});
    Json::OrderedValue changed = Json::OrderedValue::parse(foo.Json);
    changed["Screenshots"][1]["Width"] = 1921;
    const auto listing = addons::AddonJsonContext::ReadListing(changed.dump());
    LogCapture log;
    Await(Load(listing));
    EXPECT_THAT(Names(), ElementsAre("Foo screenshot 1"));
    EXPECT_EQ(RequestCount(foo.ThumbnailPaths[1]), 0u);
    EXPECT_EQ(RequestCount(foo.ThumbnailPaths[2]), 0u);
    ASSERT_TRUE(WaitFor([&] { return open->isEnabled(); }));
    EXPECT_EQ(status->text(), SomeFailed);
    EXPECT_EQ(log.Count(Log::Level::Warning), 1u);
}

// A 404 on the first full image leaves no preview and a disabled button. Choosing the second
// thumbnail clears the error text and its style class.
TEST_F(GalleryTest, AFailedPreviewIsReportedUntilAnotherThumbnailIsChosen) {
    const PublishedAddon foo = Publish({.Number = 1, .Name = "Foo", .Screenshots = 2});
    server.AddFault(foo.ImagePaths[0], Fault::WithStatus(404));
    LogCapture log;
    gallery->show();
    Await(Load(foo.Listing));
    ASSERT_TRUE(WaitFor([&] { return status->text() == PreviewFailed; }));
    EXPECT_TRUE(ShowsError());
    EXPECT_FALSE(open->isEnabled());
    EXPECT_TRUE(Preview().isNull());
    EXPECT_THAT(log.Messages(Log::Level::Warning), ElementsAre("Could not load addon screenshot preview"));

    thumbnails->setCurrentIndex(thumbnails->model()->index(1, 0));
    ASSERT_TRUE(WaitFor([&] { return open->isEnabled(); }));
    EXPECT_TRUE(PreviewShows(ImageColor(1)));
    EXPECT_TRUE(status->text().isEmpty());
    EXPECT_FALSE(ShowsError());
}

// The first full image stalls for 1.5 s. The loading text and visibility are checked right after
// Load returns, before anything arrives.
TEST_F(GalleryTest, SaysLoadingWhileImagesArriveAndKeepsThePreviewClosedUntilItIsShown) {
    const PublishedAddon foo = Publish({.Number = 1, .Name = "Foo", .Screenshots = 2});
    server.AddFault(foo.ImagePaths[0], Fault::StallBefore(std::chrono::milliseconds(1500)));
    OpenedUrls opened;
    gallery->show();
    QFuture<void> load = Load(foo.Listing);
    EXPECT_EQ(status->text(), Loading);
    EXPECT_TRUE(gallery->isVisible());
    Await(load);
    // The thumbnails are in; the first preview is still on its way.
    EXPECT_EQ(gallery->Images()->Count(), 2);
    EXPECT_EQ(status->text(), Loading);
    EXPECT_FALSE(open->isEnabled());
    // Clicking the disabled button must open nothing while no preview is shown.
    QTest::mouseClick(open, Qt::LeftButton);
    EXPECT_THAT(opened.urls, IsEmpty());
    ASSERT_TRUE(WaitFor([&] { return open->isEnabled(); }));
    EXPECT_TRUE(status->text().isEmpty());
}

// Every Foo thumbnail stalls for 5 s. Each newer load or a Clear must end the older work within
// the test's waits, with no warning and no effect on the widget.
TEST_F(GalleryTest, ANewListingOrAClearDropsWhatTheEarlierLoadWasFetchingQuietly) {
    const PublishedAddon foo = Publish({.Number = 1, .Name = "Foo", .Screenshots = 3});
    const PublishedAddon bar = Publish({.Number = 2, .Name = "Bar", .Screenshots = 2});
    for (const std::string& path : foo.ThumbnailPaths) {
        server.AddFault(path, Fault::StallBefore(std::chrono::seconds(5)));
    }
    LogCapture log;
    gallery->show();

    // A newer listing while Foo's first thumbnail hangs.
    QFuture<void> first = Load(foo.Listing);
    // Waiting for the request proves the Foo load is really in flight when Bar's load replaces it.
    ASSERT_TRUE(WaitFor([&] { return RequestCount(foo.ThumbnailPaths[0]) == 1; }));
    QFuture<void> second = Load(bar.Listing);
    // The superseded Foo future still completes, so awaiting it does not hang.
    Await(first);
    Await(second);
    ASSERT_TRUE(WaitFor([&] { return open->isEnabled(); }));
    EXPECT_THAT(Names(), ElementsAre("Bar screenshot 1", "Bar screenshot 2"));
    EXPECT_EQ(RequestCount(foo.ThumbnailPaths[1]), 0u);
    // ImageColor depends only on the index, so the names above show that these are Bar's
    // screenshots.
    EXPECT_TRUE(PreviewShows(ImageColor(0)));

    // A clear (the window closing) while Foo hangs again.
    QFuture<void> third = Load(foo.Listing);
    // This is the second request for the same path, because the server log keeps the first Foo
    // load's request.
    ASSERT_TRUE(WaitFor([&] { return RequestCount(foo.ThumbnailPaths[0]) == 2; }));
    gallery->Clear();
    Await(third);
    // Delivers events the dropped work may have queued, so the checks below would see any late
    // update.
    QCoreApplication::sendPostedEvents(); // whatever the dropped work handed over before it ended
    EXPECT_FALSE(gallery->isVisible());
    EXPECT_EQ(gallery->Images()->Count(), 0);
    EXPECT_TRUE(Preview().isNull());
    EXPECT_FALSE(open->isEnabled());
    EXPECT_TRUE(status->text().isEmpty());
    EXPECT_FALSE(ShowsError());
    EXPECT_EQ(log.Count(Log::Level::Warning), 0u);
}

} // namespace
