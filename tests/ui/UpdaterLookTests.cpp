/*
 * Loads the updater's look over a Fusion palette before each test and puts the launcher's look
 * back afterwards. The tests check the resources the look defines, the palette it sets, and how
 * labels, a progress bar and a button are drawn under it. Styling classes on the labels select the
 * status, error and kicker looks, and grabbed pixels check the bar's fill and the button's hover
 * frame.
 */
#include "UiTestApp.h"

#include "ui/LauncherLook.h"
#include "ui/Styling.h"
#include "ui/Theme.h"
#include "ui/UpdaterLook.h"

#include <QCursor>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace twk::ui {
namespace {

class UpdaterLookTest : public ::testing::Test {
protected:
    void SetUp() override {
        QApplication& app = test::TestApp();
        // Resetting to Fusion's standard palette first means the look's palette is checked from a
        // known start, not from whatever an earlier test left.
        QApplication::setPalette(
            std::unique_ptr<QStyle>(QStyleFactory::create(QStringLiteral("Fusion")))->standardPalette());
        UpdaterLook::Load(app);
    }
    // The other tests of this program expect the launcher's look.
    void TearDown() override {
        // Parking the cursor far away ends any hover the button test caused before the launcher
        // look is loaded again.
        QCursor::setPos(QPoint(5000, 5000));
        LauncherLook::Load(test::TestApp());
    }
};

// Expected key order: every colour key, then every colour key with Brush appended, then the two
// fonts. A key Spice thus also brings SpiceBrush. Ink700 and GlassBrush must be absent, and no
// merged dictionary may supply anything.
TEST_F(UpdaterLookTest, HoldsTwentyTwoResourcesAndOnlyTheDarkPalette) {
    ResourceDictionary* resources = ResourceDictionary::ApplicationResources();
    ASSERT_NE(resources, nullptr);
    QStringList expected = UpdaterLook::ColorKeys();
    for (const QString& key : UpdaterLook::ColorKeys()) {
        expected.append(key + QStringLiteral("Brush"));
    }
    expected << QStringLiteral("DisplayFont") << QStringLiteral("BodyFont");
    EXPECT_EQ(resources->Keys(), expected);
    EXPECT_TRUE(resources->MergedDictionaries().empty());
    EXPECT_FALSE(resources->TryGetResource(QStringLiteral("Ink700")).has_value());
    EXPECT_FALSE(resources->TryGetResource(QStringLiteral("GlassBrush")).has_value());
    EXPECT_EQ(resources->TryGetResource(QStringLiteral("OfflineBrush"))->value<QBrush>().color().rgba(),
              0xFFB05A5Au);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), test::ResourceColor("Ink800"));
    EXPECT_EQ(QApplication::palette().color(QPalette::Highlight), test::ResourceColor("Spice"));
}

TEST_F(UpdaterLookTest, StatusErrorKeepsItsSizeAndTurnsOffline) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* status = new QLabel(QStringLiteral("Update failed"));
    auto* kicker = new QLabel(QStringLiteral("UPDATER"));
    layout->addWidget(status);
    layout->addWidget(kicker);
    Styling::SetClasses(status, {QStringLiteral("Status")});
    Styling::SetClasses(kicker, {QStringLiteral("Kicker")});
    window.show();
    QApplication::processEvents();
    // Without the Error class the status label's text takes Sand500.
    EXPECT_EQ(status->palette().color(QPalette::WindowText), test::ResourceColor("Sand500"));
    // Adding Error turns the text to Offline, while size and weight stay at 12 pixels and 500.
    Styling::AddClass(status, QStringLiteral("Error"));
    EXPECT_EQ(status->palette().color(QPalette::WindowText), test::ResourceColor("Offline"));
    EXPECT_EQ(status->font().pixelSize(), 12);
    EXPECT_EQ(status->font().weight(), 500);
    // The updater's kicker is a label in the accent colour, spaced like the launcher's.
    EXPECT_EQ(kicker->palette().color(QPalette::WindowText), test::ResourceColor("Spice"));
    EXPECT_EQ(kicker->font().letterSpacing(), 3);
}

TEST_F(UpdaterLookTest, CloseButtonHoverAndTheThinProgressBar) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* bar = new QProgressBar;
    bar->setValue(50);
    // A 40 pixel font makes the button large enough that the area 8 pixels in from each edge still
    // holds text pixels.
    auto* close = new QPushButton(QStringLiteral("HIM"));
    QFont big = close->font();
    big.setPixelSize(40);
    close->setFont(big);
    layout->addWidget(bar);
    layout->addWidget(close);
    window.show();
    QApplication::processEvents();
    // The bar is exactly 3 pixels high; at value 50, pixel (1,1) lies in the filled part and the
    // pixel two in from the right edge in the empty part.
    EXPECT_EQ(bar->height(), 3);
    QImage shot = bar->grab().toImage();
    EXPECT_EQ(shot.pixelColor(1, 1).rgb(), test::ResourceColor("Spice").rgb());
    EXPECT_EQ(shot.pixelColor(shot.width() - 2, 1).rgb(), test::ResourceColor("Dune800").rgb());

    // Moving the real cursor onto the button puts it in hover. The grab must then show Spice at
    // the middle of the left edge, the window colour at (3,3), and Sand100 text inside.
    QCursor::setPos(close->mapToGlobal(QPoint(2, 2)));
    QApplication::processEvents();
    shot = window.grab(QRect(close->pos(), close->size())).toImage();
    EXPECT_EQ(shot.pixelColor(0, shot.height() / 2).rgb(), test::ResourceColor("Spice").rgb());
    EXPECT_EQ(shot.pixelColor(3, 3).rgb(), QApplication::palette().color(QPalette::Window).rgb());
    EXPECT_TRUE(test::HasPixel(shot, shot.rect().adjusted(8, 8, -8, -8), test::ResourceColor("Sand100")));
    EXPECT_EQ(close->font().weight(), 500);
}

} // namespace
} // namespace twk::ui
