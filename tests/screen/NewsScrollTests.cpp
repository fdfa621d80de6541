#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>
#include <QWheelEvent>

#include <cstdlib>
#include <string>

#include "MainWindowFixture.h"
#include "ui/MarkdownView.h"

using namespace twk;
using namespace twk::test;

namespace {

// Counts the paints a widget gets.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int Count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++Count;
        }
        return false;
    }
};

// Where two pictures of the same area differ by more than the rounding of a gradient drawn in
// pieces: the number of such pixels and the first of them.
struct Difference {
    int Pixels = 0;
    QPoint First;
};

Difference Compare(const QImage& shown, const QImage& fresh, const QRect& area) {
    Difference difference;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor a = shown.pixelColor(x, y);
            const QColor b = fresh.pixelColor(x, y);
            if (std::abs(a.red() - b.red()) > 6 || std::abs(a.green() - b.green()) > 6 ||
                std::abs(a.blue() - b.blue()) > 6) {
                if (difference.Pixels++ == 0) {
                    difference.First = QPoint(x, y);
                }
            }
        }
    }
    return difference;
}

class NewsOnScreen : public MainWindowTest {};

// The news lies over the translucent ground of its box. Scrolled with the wheel, the pane must show
// the lines now in view over that ground, and nothing of the lines that were there before.
TEST_F(NewsOnScreen, ScrolledNewsShowsWhatAFreshRenderShows) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run through on-x-server.sh";
    std::string changelog = "## 2024-05-01\n";
    for (int line = 1; line <= 40; ++line) {
        changelog += "- Change number " + std::to_string(line) + " of this patch\n";
    }
    server.ServeText(ChangelogPath, changelog, 200, "text/markdown");
    Open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window()));
    auto* news = Window().findChild<ui::MarkdownView*>();
    ASSERT_NE(news, nullptr);
    QWidget* pane = news->viewport();
    QScrollBar* bar = news->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the news is longer than its pane";
    // Whatever the news brought is on the screen before the first scroll.
    PaintCounter paints(pane);
    pane->update();
    ASSERT_TRUE(WaitFor([&] { return paints.Count > 0; }));
    paints.Count = 0;

    for (int step = 0; step < 3; ++step) {
        SCOPED_TRACE(step);
        const int before = bar->value();
        const QPointF at = QRectF(pane->rect()).center();
        QWheelEvent wheel(at, pane->mapToGlobal(at), QPoint(), QPoint(0, -QWheelEvent::DefaultDeltasPerStep),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(pane, &wheel);
        ASSERT_GT(bar->value(), before);
        // The repaint that follows the scroll is flushed to the X server in the same pass.
        ASSERT_TRUE(WaitFor([&] { return paints.Count > 0; }));
        paints.Count = 0;
    }
    ASSERT_LT(bar->value(), bar->maximum()) << "still in the middle of the text";

    // The X server's pixels of the window against a render of the window from nothing.
    const QImage shown = Window().screen()->grabWindow(Window().winId()).toImage();
    const QImage fresh = Window().grab().toImage();
    ASSERT_EQ(shown.size(), fresh.size());
    const QRect area(pane->mapTo(&Window(), QPoint(0, 0)), pane->size());
    const Difference difference = Compare(shown, fresh, area);
    if (difference.Pixels > 0) {
        if (const char* folder = std::getenv("TWK_SCREEN_PICTURES")) {
            shown.save(QString::fromLocal8Bit(folder) + QStringLiteral("/news-shown.png"));
            fresh.save(QString::fromLocal8Bit(folder) + QStringLiteral("/news-fresh.png"));
        }
    }
    EXPECT_EQ(difference.Pixels, 0) << "first at " << difference.First.x() << "," << difference.First.y()
                                    << " of the pane " << area.x() << "," << area.y() << " " << area.width()
                                    << "x" << area.height();
}

} // namespace
