/*
 * Checks the launcher's look by rendering real widgets and reading pixels and fonts. It covers the
 * forced dark palette, the application style sheet and its resource use, button states and
 * classes, the main box, progress bar, labels, tabs and headers, the table's hairlines and focus
 * frame, and the markdown view. Widgets are placed on a Stage filled with a known solid colour.
 * Translucent parts are compared against that colour blended with Over, with Near allowing small
 * rounding differences. Every test starts with test::TestApp(), and the fixture moves the cursor
 * away afterwards so hover state does not carry into the next test.
 */
#include "UiTestApp.h"

#include "support/Exceptions.h"
#include "ui/Eclipse.h"
#include "ui/LauncherLook.h"
#include "ui/LauncherStyles.h"
#include "ui/MarkdownView.h"
#include "ui/Styling.h"
#include "ui/Theme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTextBlock>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace twk::ui {
namespace {

using test::HasPixel;
using test::ResourceColor;

// A window on a known solid ground, so translucent and transparent looks can be measured.
class Stage : public QWidget {
public:
    // Margins of 20 leave a band of pure ground colour around each added widget; the stage starts
    // at 420 by 200.
    explicit Stage(QColor ground) : ground_(ground) {
        layout_ = new QVBoxLayout(this);
        layout_->setContentsMargins(20, 20, 20, 20);
        resize(420, 200);
    }
    // The layout reparents the widget to the stage, which then owns and deletes it. The typed
    // pointer is returned so calls can be chained.
    template <class W> W* Add(W* widget) {
        layout_->addWidget(widget);
        return widget;
    }
    // Pending events are processed first so layout and style polish are done. The grab is taken
    // from the stage, not the part, so the ground shows through wherever the part is translucent.
    QImage Shot(QWidget* part) {
        QApplication::processEvents();
        return grab(QRect(part->mapTo(this, QPoint(0, 0)), part->size())).toImage();
    }

protected:
    // Paints the whole stage with the ground colour, so translucent and transparent parts can be
    // measured against it.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), ground_); }

private:
    QColor ground_;
    QVBoxLayout* layout_;
};

// Source-over blend of a colour with alpha onto an opaque ground, giving an opaque colour. For
// example, white at alpha 0.5 over black gives mid grey.
QColor Over(const QColor& top, const QColor& ground) {
    const double a = top.alphaF();
    return QColor::fromRgbF(top.redF() * a + ground.redF() * (1 - a),
                            top.greenF() * a + ground.greenF() * (1 - a),
                            top.blueF() * a + ground.blueF() * (1 - a));
}

::testing::AssertionResult Near(const QColor& a, const QColor& b, int tolerance = 2) {
    // Compares only red, green and blue, each within the tolerance; alpha is ignored because
    // grabbed pixels are opaque. The failure message prints both colours as #rrggbb.
    if (std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
        std::abs(a.blue() - b.blue()) <= tolerance) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << a.name().toStdString() << " is not " << b.name().toStdString();
}

class LookTest : public ::testing::Test {
protected:
    void SetUp() override { test::TestApp(); }
    // Hover cases move the real cursor onto a button; parking it far away keeps the next test from
    // starting in hover.
    void TearDown() override { QCursor::setPos(QPoint(5000, 5000)); }
};

TEST_F(LookTest, ThePaletteIsDarkWhateverTheDesktopSays) {
    // Start from a light scheme, as a desktop in light mode hands the program.
    QApplication::setPalette(
        std::unique_ptr<QStyle>(QStyleFactory::create(QStringLiteral("Fusion")))->standardPalette());
    // The look is loaded onto the light Fusion palette just set, so every role checked below must
    // have been replaced.
    LauncherLook::Load(test::TestApp());
    const QPalette palette = QApplication::palette();
    EXPECT_EQ(palette.color(QPalette::Window), ResourceColor("Ink800"));
    EXPECT_EQ(palette.color(QPalette::WindowText), ResourceColor("Sand100"));
    EXPECT_EQ(palette.color(QPalette::Base), ResourceColor("Ink900"));
    EXPECT_EQ(palette.color(QPalette::Highlight), ResourceColor("Spice")); // the dark variant's accent
    // Every role of every group is the look's own, so nothing of the platform's palette remains.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            // NoRole has no colour of its own and is skipped.
            if (role == QPalette::NoRole) {
                continue;
            }
            EXPECT_TRUE(palette.isBrushSet(group, QPalette::ColorRole(role))) << group << " " << role;
        }
    }
}

TEST_F(LookTest, TheStyleSheetUsesOnlyDictionaryColoursAndParsesWithoutWarnings) {
    const QString qss = Theme::ActiveStyleSheet();
    ASSERT_FALSE(qss.isEmpty());
    QSet<QRgb> known;
    for (const QString& key : Eclipse::ColorKeys()) {
        known.insert(Eclipse::ColorValue(key).rgba());
    }
    known.insert(QColor(Qt::transparent).rgba());
    static const QRegularExpression color(QStringLiteral(R"(rgba\((\d+), (\d+), (\d+), (\d+)\))"));
    int colors = 0;
    for (const auto& match : color.globalMatch(qss)) {
        ++colors;
        const QColor c(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt(),
                       match.captured(4).toInt());
        EXPECT_TRUE(known.contains(c.rgba())) << match.captured(0).toStdString();
    }
    // Guards against a sheet with no rgba() colours passing the loop trivially.
    EXPECT_GT(colors, 0);
    EXPECT_FALSE(qss.contains(u'#'));

    // Qt parses an application sheet when it first styles a widget: style one of each kind.
    test::QtWarnings warnings;
    Stage stage(Qt::black);
    stage.Add(new QPushButton(QStringLiteral("b")));
    stage.Add(new QLineEdit);
    stage.Add(new QComboBox);
    stage.Add(new QCheckBox(QStringLiteral("c")));
    stage.Add(new QTabWidget)->addTab(new QWidget, QStringLiteral("t"));
    stage.Add(new QTableView);
    stage.Add(new QProgressBar);
    stage.Add(new QFrame);
    stage.Add(new MarkdownView)->SetMarkdown(QStringLiteral("# h"));
    stage.show();
    // Grabbing paints the stage, which makes Qt polish each widget and so parse the sheet while
    // warnings are being captured.
    stage.grab();
    // The capture itself works: a broken sheet of one widget is reported.
    auto* broken = stage.Add(new QLabel(QStringLiteral("x")));
    // The unterminated rule is made broken on purpose; it must produce the only parse warning.
    broken->setStyleSheet(QStringLiteral("QLabel { color: "));
    broken->grab();
    const QStringList messages = warnings.Messages();
    // Exactly one parse warning, and it names an object's sheet. So the application sheet produced
    // none, and the capture was shown to work.
    ASSERT_EQ(messages.filter(QStringLiteral("parse"), Qt::CaseInsensitive).size(), 1)
        << messages.join(u'\n').toStdString();
    EXPECT_TRUE(
        messages.filter(QStringLiteral("parse"), Qt::CaseInsensitive)[0].contains(QStringLiteral("object")));
}

TEST_F(LookTest, AStyleSheetNamingAMissingResourceFailsToLoad) {
    ResourceDictionary* const previous = ResourceDictionary::ApplicationResources();
    ResourceDictionary empty;
    // With an empty dictionary as application resources, no resource the sheet names can be found.
    ResourceDictionary::SetApplicationResources(&empty);
    try {
        // If Load succeeds, the result is deleted before FAIL reports it.
        delete LauncherStyles::Load(LauncherStyles::Type());
        FAIL() << "the sheet loaded without its resources";
    } catch (const ArgumentException& e) {
        // The message names DisplayFont as the resource that was not found.
        EXPECT_STREQ(e.what(), "Static resource 'DisplayFont' not found.");
    }
    ResourceDictionary::SetApplicationResources(previous);
}

enum class State { Plain, Hover, Pressed, Disabled };

// border, ground and text are dictionary keys read with ResourceColor; the border keys are brush
// entries.
struct ButtonCase {
    const char* name;
    QStringList classes;
    State state;
    const char* border;
    const char* ground; // nullptr: transparent, the stage shows through
    const char* text;
};

// Lets googletest print a case by its name instead of its raw bytes.
void PrintTo(const ButtonCase& c, std::ostream* os) {
    *os << c.name;
}

class ButtonLookTest : public LookTest, public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(ButtonLookTest, BorderGroundAndTextFollowTheState) {
    const ButtonCase& c = GetParam();
    const QColor stageColor = ResourceColor("Ink800");
    Stage stage(stageColor);
    auto* button = stage.Add(new QPushButton(QStringLiteral("HIM")));
    QFont big = button->font();
    // A 40-pixel font gives strokes wide enough that some pixels are drawn at the exact text
    // colour without blending.
    big.setPixelSize(40); // strokes thick enough to hold their exact colour
    button->setFont(big);
    Styling::SetClasses(button, c.classes);
    stage.show();
    // The button is shown and polished in its plain state before the state under test is applied.
    QApplication::processEvents();
    if (c.state == State::Disabled) {
        button->setEnabled(false);
    }
    if (c.state == State::Pressed) {
        button->setDown(true);
    }
    // Pressed also moves the cursor onto the button, so pressed cases are drawn with hover as
    // well.
    if (c.state == State::Hover || c.state == State::Pressed) {
        QCursor::setPos(button->mapToGlobal(QPoint(2, 2)));
    }
    const QImage shot = stage.Shot(button);
    const int midY = shot.height() / 2;
    // Pixel x = 0 is the border; it is compared blended over the stage colour because border
    // brushes may be translucent.
    EXPECT_TRUE(Near(shot.pixelColor(0, midY), Over(ResourceColor(c.border), stageColor), 1));
    const QColor ground = c.ground ? ResourceColor(c.ground) : stageColor;
    // (3, 3) lies inside the border, where the ground must match exactly. With no ground, the
    // stage colour shows through.
    EXPECT_EQ(shot.pixelColor(3, 3).rgb(), ground.rgb());
    // The text colour must appear somewhere in the middle, 8 pixels in from each edge.
    EXPECT_TRUE(HasPixel(shot, shot.rect().adjusted(8, 8, -8, -8), ResourceColor(c.text))) << c.text;
}

const QStringList Accent = {QStringLiteral("Accent")};

// Eight cases, each plain and accent button in four states; the case name becomes the test name
// suffix.
INSTANTIATE_TEST_SUITE_P(
    States, ButtonLookTest,
    ::testing::Values(ButtonCase{"Plain", {}, State::Plain, "HairStrongBrush", nullptr, "Sand300"},
                      ButtonCase{"PlainHover", {}, State::Hover, "SpiceBrush", nullptr, "Sand100"},
                      ButtonCase{"PlainPressed", {}, State::Pressed, "SpiceBrush", "Dune700", "Sand100"},
                      ButtonCase{"PlainDisabled", {}, State::Disabled, "HairBrush", nullptr, "Sand500"},
                      ButtonCase{"Accent", Accent, State::Plain, "SpiceBrush", nullptr, "Spice"},
                      ButtonCase{"AccentHover", Accent, State::Hover, "SpiceBrush", "Spice", "Ink900"},
                      ButtonCase{"AccentPressed", Accent, State::Pressed, "SpiceBrush", "Spice", "Ink900"},
                      ButtonCase{"AccentDisabled", Accent, State::Disabled, "HairBrush", nullptr, "Sand500"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LookTest, CompactNarrowsThePaddingAndKeepsTheAccent) {
    Stage stage(Qt::black);
    auto* accent = stage.Add(new QPushButton(QStringLiteral("Play")));
    auto* both = stage.Add(new QPushButton(QStringLiteral("Play")));
    Styling::SetClasses(accent, {QStringLiteral("Accent")});
    Styling::SetClasses(both, {QStringLiteral("Accent"), QStringLiteral("Compact")});
    stage.show();
    QApplication::processEvents();
    // Padding 14, 7 against 8, 4 on each side.
    EXPECT_EQ(accent->sizeHint() - both->sizeHint(), QSize(12, 6));
    const QImage shot = stage.Shot(both);
    // The left border pixel of the compact accent button is exactly Spice, so Compact keeps the
    // accent.
    EXPECT_EQ(shot.pixelColor(0, shot.height() / 2).rgb(), ResourceColor("Spice").rgb());
}

TEST_F(LookTest, AMainBoxIsTranslucentWithSquareCorners) {
    const QColor white(Qt::white);
    Stage stage(white);
    auto* box = stage.Add(new QFrame);
    box->setFrameShape(QFrame::StyledPanel);
    Styling::SetClasses(box, {QStringLiteral("MainBox")});
    box->setMinimumSize(120, 80);
    stage.show();
    const QImage shot = stage.Shot(box);
    // Margin 5 outside the border: the ground, then the hairline, reaching into the very corner.
    const QColor glass = Over(ResourceColor("Glass"), white);
    // The margin of 5 covers pixels 0 to 4, so (4, 4) is still the white ground.
    EXPECT_EQ(shot.pixelColor(4, 4).rgb(), white.rgb());
    // Row 5 at mid width is the top hairline, Hair blended over the glass fill rather than over
    // white.
    EXPECT_TRUE(Near(shot.pixelColor(shot.width() / 2, 5), Over(ResourceColor("Hair"), glass)));
    // (5, 5) is clearly not white, so the hairline reaches the corner and the corners are square,
    // not rounded.
    EXPECT_FALSE(Near(shot.pixelColor(5, 5), white, 20));
    EXPECT_TRUE(Near(shot.pixelColor(shot.width() / 2, shot.height() / 2), glass));
    // Glass has alpha 133 of 255, about 0.52, which makes it translucent.
    EXPECT_EQ(ResourceColor("Glass").alpha(), 133);
}

TEST_F(LookTest, TheProgressBarIsAFlatBarFourHigh) {
    Stage stage(Qt::black);
    auto* bar = stage.Add(new QProgressBar);
    bar->setValue(50);
    stage.show();
    const QImage shot = stage.Shot(bar);
    EXPECT_EQ(bar->height(), 4);
    EXPECT_FALSE(bar->isTextVisible());
    // At value 50 the left end is the Spice fill and the right end the Ink900 track, each read 2
    // pixels in.
    EXPECT_EQ(shot.pixelColor(2, 2).rgb(), ResourceColor("Spice").rgb());
    EXPECT_EQ(shot.pixelColor(shot.width() - 3, 2).rgb(), ResourceColor("Ink900").rgb());
}

TEST_F(LookTest, LabelClassesSetFaceSizeColourAndSpacing) {
    Stage stage(Qt::black);
    auto* h1 = stage.Add(new QLabel(QStringLiteral("H")));
    auto* kicker = stage.Add(new QLabel(QStringLiteral("K")));
    auto* plain = stage.Add(new QLabel(QStringLiteral("P")));
    Styling::SetClasses(h1, {QStringLiteral("H1")});
    Styling::SetClasses(kicker, {QStringLiteral("Kicker")});
    stage.show();
    QApplication::processEvents();
    EXPECT_EQ(h1->font().family(), QStringLiteral("Russo One"));
    EXPECT_EQ(h1->font().pixelSize(), 32);
    EXPECT_EQ(h1->palette().color(QPalette::WindowText), ResourceColor("Sand100"));
    EXPECT_EQ(kicker->font().family(), QStringLiteral("Barlow"));
    EXPECT_EQ(kicker->font().weight(), 500);
    EXPECT_EQ(kicker->font().pixelSize(), 11);
    EXPECT_EQ(kicker->font().letterSpacing(), 3);
    EXPECT_EQ(kicker->palette().color(QPalette::WindowText), ResourceColor("Sand500"));
    // The plain label has no class and gets the default label style: weight 300, no spacing,
    // Sand300.
    EXPECT_EQ(plain->font().weight(), 300);
    EXPECT_EQ(plain->font().letterSpacing(), 0);
    EXPECT_EQ(plain->palette().color(QPalette::WindowText), ResourceColor("Sand300"));

    // Classes changed on a shown label take effect at once, spacing included.
    Styling::SetClasses(kicker, {QStringLiteral("H3")});
    EXPECT_EQ(kicker->font().family(), QStringLiteral("Russo One"));
    EXPECT_EQ(kicker->font().pixelSize(), 15);
    EXPECT_EQ(kicker->font().letterSpacing(), 0);
    // Adding a class to a shown label restyles it at once, with no re-show or event processing.
    Styling::AddClass(plain, QStringLiteral("Kicker"));
    EXPECT_EQ(plain->font().letterSpacing(), 3);
}

TEST_F(LookTest, TabAndHeaderTextIsSpaced) {
    Stage stage(Qt::black);
    auto* tabs = stage.Add(new QTabWidget);
    tabs->addTab(new QWidget, QStringLiteral("ONE"));
    auto* grid = stage.Add(new QTableView);
    stage.show();
    QApplication::processEvents();
    EXPECT_EQ(tabs->tabBar()->font().letterSpacing(), 2);
    EXPECT_EQ(tabs->tabBar()->font().pixelSize(), 12);
    EXPECT_EQ(grid->horizontalHeader()->font().letterSpacing(), 2);
    EXPECT_EQ(grid->horizontalHeader()->font().weight(), 500);
    EXPECT_EQ(grid->horizontalHeader()->font().pixelSize(), 11);
}

class GridLookTest : public LookTest {
protected:
    // The row labels make column 0 text, and column 1 holds 0, 10 and 20. The model is owned by
    // the stage. before_ comes before the table in the focus chain, so Tab moves focus into it.
    // The hidden vertical header lets the cells start at the table's left edge. The window is
    // activated so keyboard focus can reach it.
    void SetUp() override {
        LookTest::SetUp();
        stage_ = std::make_unique<Stage>(ResourceColor("Ink800"));
        auto* model = new QStandardItemModel(3, 2, stage_.get());
        for (int row = 0; row < 3; ++row) {
            model->setItem(row, 0, new QStandardItem(QStringLiteral("Server %1").arg(row)));
            model->setItem(row, 1, new QStandardItem(QString::number(row * 10)));
        }
        before_ = stage_->Add(new QLineEdit);
        grid_ = stage_->Add(new QTableView);
        grid_->setModel(model);
        grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
        grid_->verticalHeader()->hide();
        stage_->resize(420, 260);
        stage_->show();
        stage_->activateWindow();
        QApplication::processEvents();
    }
    // visualRect is in viewport coordinates; shifting by the viewport's offset gives coordinates
    // in the grab of the whole table.
    QRect CellArea(int row, int column) {
        return grid_->visualRect(grid_->model()->index(row, column))
            .translated(grid_->viewport()->mapTo(grid_, QPoint(0, 0)));
    }
    std::unique_ptr<Stage> stage_;
    QLineEdit* before_ = nullptr;
    QTableView* grid_ = nullptr;
};

TEST_F(GridLookTest, HairlinesRunAcrossOnlyAndASelectedRowIsFilled) {
    EXPECT_FALSE(grid_->showGrid());
    grid_->selectRow(1);
    const QImage shot = stage_->Shot(grid_);
    const QRect selected = CellArea(1, 0);
    // Read 2 pixels below the top of the selected row, inside the fill and clear of any line.
    EXPECT_EQ(shot.pixelColor(selected.center().x(), selected.top() + 2).rgb(),
              ResourceColor("Dune700").rgb());
    const QRect plain = CellArea(0, 0);
    const QColor hair = Over(ResourceColor("Hair"), ResourceColor("Ink800"));
    // The bottom pixel row of a cell is the horizontal hairline, Hair over the Ink800 ground.
    EXPECT_TRUE(Near(shot.pixelColor(plain.center().x(), plain.bottom()), hair));
    // No vertical line between the columns.
    EXPECT_EQ(shot.pixelColor(plain.right(), plain.center().y()).rgb(), ResourceColor("Ink800").rgb());
}

TEST_F(GridLookTest, TheCellFocusFrameShowsOnlyForKeyboardFocus) {
    grid_->setCurrentIndex(grid_->model()->index(0, 0));
    // Focus set for the mouse reason must not draw the frame, even with a current cell.
    grid_->setFocus(Qt::MouseFocusReason);
    QImage shot = stage_->Shot(grid_);
    EXPECT_FALSE(HasPixel(shot, CellArea(0, 0), ResourceColor("Spice")));

    before_->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(before_, Qt::Key_Tab);
    ASSERT_TRUE(grid_->hasFocus());
    shot = stage_->Shot(grid_);
    const QRect cell = CellArea(0, 0);
    // After Tab the frame is a 1-pixel Spice line on the cell's left and top edges; one pixel
    // further in it is gone.
    EXPECT_EQ(shot.pixelColor(cell.left(), cell.center().y()).rgb(), ResourceColor("Spice").rgb());
    EXPECT_EQ(shot.pixelColor(cell.center().x(), cell.top()).rgb(), ResourceColor("Spice").rgb());
    EXPECT_NE(shot.pixelColor(cell.left() + 1, cell.center().y()).rgb(), ResourceColor("Spice").rgb());

    // A press at (5, 5) in the viewport hits row 0. It is sent straight to the viewport, and the
    // frame must go once the mouse is the last input.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), grid_->viewport()->mapToGlobal(QPointF(5, 5)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(grid_->viewport(), &press);
    shot = stage_->Shot(grid_);
    EXPECT_FALSE(HasPixel(shot, CellArea(0, 0), ResourceColor("Spice")));
}

// A key was the last input, then a mouse click on a button that disables itself: Qt hands the
// focus on to the table for the Tab reason, yet the mouse put it there, so no frame shows.
TEST_F(GridLookTest, AClickAfterAKeyShowsNoFrameWhereTheFocusIsHandedOn) {
    auto* lock = stage_->Add(new QPushButton(QStringLiteral("Lock")));
    // The table must come right after the button in the focus chain, so it is where Qt moves focus
    // when the button disables itself.
    QWidget::setTabOrder(lock, grid_);
    QObject::connect(lock, &QPushButton::clicked, lock, [lock] { lock->setEnabled(false); });
    grid_->setCurrentIndex(grid_->model()->index(0, 0));
    lock->show();
    stage_->layout()->activate();
    before_->setFocus(Qt::OtherFocusReason);
    // Makes a key the last input before the click.
    QTest::keyClick(before_, Qt::Key_A);

    QTest::mousePress(lock, Qt::LeftButton);
    // Pressing gives the button focus; releasing emits clicked, and the button then disables
    // itself.
    ASSERT_TRUE(lock->hasFocus()) << "focus on " << QApplication::focusWidget()->metaObject()->className();
    QTest::mouseRelease(lock, Qt::LeftButton);

    ASSERT_FALSE(lock->isEnabled());
    ASSERT_TRUE(grid_->hasFocus()) << "the focus went from the disabled button to the table";
    EXPECT_FALSE(HasPixel(stage_->Shot(grid_), CellArea(0, 0), ResourceColor("Spice")));
}

TEST_F(LookTest, MarkdownBlocksTakeTheirStyles) {
    MarkdownView view;
    view.SetMarkdown(QStringLiteral("# One\n\n### Three\n\n#### Four\n\n###### Six\n\n"
                                    "Text with **bold** and [a link](https://example.invalid/).\n\n"
                                    "```\ncode\n```\n\n> quoted\n"));
    QTextDocument* doc = view.document();
    // QTextCursor::charFormat gives the format of the character before the cursor. Placing it one
    // past the start of the match therefore reads the first matched character.
    auto formatOf = [&](const QString& text) {
        const QTextCursor found = doc->find(text);
        EXPECT_FALSE(found.isNull()) << text.toStdString();
        QTextCursor at(doc);
        at.setPosition(found.selectionStart() + 1);
        return at.charFormat();
    };
    // Block formats carry the paragraph margins.
    auto blockOf = [&](const QString& text) { return doc->find(text).block().blockFormat(); };

    // Heading levels 1 and 3 use the display face.
    for (const char* heading : {"One", "Three"}) {
        EXPECT_EQ(formatOf(QLatin1String(heading)).fontFamilies().toStringList(),
                  QStringList{QStringLiteral("Russo One")});
    }
    // Heading levels 4 and 6 use the body face at weight 500 in Sand100.
    for (const char* heading : {"Four", "Six"}) {
        const QTextCharFormat format = formatOf(QLatin1String(heading));
        EXPECT_EQ(format.fontFamilies().toStringList(), QStringList{QStringLiteral("Barlow")});
        EXPECT_EQ(format.fontWeight(), 500);
        EXPECT_EQ(format.foreground().color(), ResourceColor("Sand100"));
    }
    EXPECT_EQ(blockOf(QStringLiteral("One")).topMargin(), 12);
    EXPECT_EQ(blockOf(QStringLiteral("One")).bottomMargin(), 6);
    EXPECT_EQ(formatOf(QStringLiteral("Text")).foreground().color(), ResourceColor("Sand300"));
    EXPECT_EQ(formatOf(QStringLiteral("Text")).fontWeight(), 300);
    EXPECT_EQ(blockOf(QStringLiteral("Text")).bottomMargin(), 8);
    EXPECT_EQ(formatOf(QStringLiteral("bold")).fontWeight(), 500);
    EXPECT_EQ(formatOf(QStringLiteral("bold")).foreground().color(), ResourceColor("Sand100"));
    EXPECT_EQ(formatOf(QStringLiteral("link")).foreground().color(), ResourceColor("Spice"));
    EXPECT_EQ(formatOf(QStringLiteral("code")).foreground().color(), ResourceColor("Sand100"));
    EXPECT_EQ(formatOf(QStringLiteral("quoted")).foreground().color(), ResourceColor("Sand300"));
    // The quote bar and its padding sit left of the quoted text.
    EXPECT_EQ(blockOf(QStringLiteral("quoted")).leftMargin(), 12);
}

TEST_F(LookTest, ListMarkersStandTheirMarginFromTheTextInTheMutedColour) {
    Stage stage(Qt::black);
    stage.resize(420, 260);
    auto* view = stage.Add(new MarkdownView);
    view->SetMarkdown(QStringLiteral("- first point\n- second point\n\n1. numbered step\n"));
    stage.show();
    const QImage shot = stage.Shot(view->viewport());

    struct Item {
        const char* text;
        bool bullet;
    };
    for (const Item& item :
         {Item{"first point", true}, Item{"second point", true}, Item{"numbered step", false}}) {
        SCOPED_TRACE(item.text);
        // The marker's right edge is the rightmost non-black pixel in the band from x = 0 to where
        // the line's text starts, one line high.
        const QTextBlock block = view->document()->find(QLatin1String(item.text)).block();
        ASSERT_TRUE(block.isValid());
        const QTextLine line = block.layout()->lineAt(0);
        const QPointF start = block.layout()->position() + line.naturalTextRect().topLeft();
        const QRect band(0, qRound(start.y()), qRound(start.x()), qRound(line.height()));
        int markerRight = -1;
        for (int y = band.top(); y <= band.bottom(); ++y) {
            for (int x = band.left(); x <= band.right(); ++x) {
                if (shot.pixelColor(x, y).rgb() != QColor(Qt::black).rgb()) {
                    markerRight = std::max(markerRight, x);
                }
            }
        }
        ASSERT_GE(markerRight, 0) << "no marker drawn";
        // The gap counts from the pixel after the marker's last drawn one to the text start. For
        // example, a marker ending at x = 20 and text at 27 gives 6.
        const double gap = start.x() - (markerRight + 1);
        if (item.bullet) {
            EXPECT_NEAR(gap, 6, 0.5);
            EXPECT_TRUE(HasPixel(shot, band, ResourceColor("Sand500")));
        } else {
            // A digit's own side bearing adds to the margin.
            EXPECT_GE(gap, 6);
            EXPECT_LE(gap, 8);
        }
    }
}

} // namespace
} // namespace twk::ui
