/*
 * Checks MarkdownView from outside. Each test sets markdown on a shown view, then inspects the
 * resulting QTextDocument, the grabbed pixels, or what a click reaches. MarkdownViewTest creates
 * the shared application before the view and shows the view at a fixed size, so layout and cursor
 * rectangles are real. Click turns a piece of shown text into a mouse click at its middle.
 * HostileTextTest runs one check over a table of inputs that carry raw HTML. The link test swaps
 * the desktop's URL handlers for a recorder, so opened addresses are counted instead of started.
 */
#include "OpenedUrls.h"
#include "UiTestApp.h"

#include "support/TempDir.h"
#include "ui/MarkdownView.h"

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QList>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QUrl>

#include <functional>
#include <utility>

#include <gtest/gtest.h>

namespace twk::ui {
namespace {

class MarkdownViewTest : public ::testing::Test {
protected:
    // Layout, pixel grabs and clicks all need an exposed window; if it never appears, the fatal
    // assertion in SetUp makes gtest skip the test body.
    void SetUp() override {
        view.resize(420, 400);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }

    // Clicks the middle of the first place showing this text, as a user's mouse would.
    void Click(const QString& text) {
        // find returns a null cursor when the text is absent, and the assertion then stops Click,
        // naming the text, instead of clicking at an arbitrary place.
        const QTextCursor found = view.document()->find(text);
        ASSERT_FALSE(found.isNull()) << text.toStdString();
        QTextCursor middle(view.document());
        // Midpoint of the match: a match from position 10 to 20 gives 15, so the click lands
        // inside the characters rather than on their edge.
        middle.setPosition((found.selectionStart() + found.selectionEnd()) / 2);
        // cursorRect is in viewport coordinates, which is what a mouse click sent to the viewport
        // expects.
        const QPoint at = view.cursorRect(middle).center();
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, at);
        // Lets the view handle the click and any queued signals before the caller inspects the
        // result.
        QApplication::processEvents();
    }

    // Fields are initialised in declaration order, so the application exists before the
    // MarkdownView below is constructed; swapping these two fields would build a widget with no
    // application.
    QApplication& app = test::TestApp(); // before any widget
    MarkdownView view;
};

// One hostile input: a label for the test name, the markdown handed to the view, and text that
// must appear in the document's plain text.
struct HostileText {
    const char* name;
    const char* markdown;
    const char* mustShow; // shown as it stands, with everything after it
};

// Makes gtest print a parameter as its name instead of dumping the struct's bytes.
void PrintTo(const HostileText& text, std::ostream* os) {
    *os << text.name;
}

class HostileTextTest : public MarkdownViewTest, public ::testing::WithParamInterface<HostileText> {};

// Walks every block and every fragment: no block may sit in a table, no fragment may be an image,
// and none may be red, so HTML never becomes structure, pictures or colour.
TEST_P(HostileTextTest, HtmlIsShownAsTextAndNothingAfterItIsLost) {
    view.SetMarkdown(QString::fromUtf8(GetParam().markdown));
    QTextDocument* doc = view.document();
    EXPECT_TRUE(doc->toPlainText().contains(QString::fromUtf8(GetParam().mustShow)))
        << doc->toPlainText().toStdString();
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        // currentTable is null outside a table; a cursor at each block's start would find the
        // table the BlockTags input's markup could otherwise create.
        EXPECT_EQ(qobject_cast<QTextTable*>(QTextCursor(block).currentTable()), nullptr);
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            EXPECT_FALSE(it.fragment().charFormat().isImageFormat()) << it.fragment().text().toStdString();
            // Tags that would colour or embolden text stay words: only the look's colours show.
            EXPECT_NE(it.fragment().charFormat().foreground().color(), QColor(Qt::red));
        }
    }
}

// The last argument names each instance after its name field, giving for example
// Inputs/HostileTextTest.HtmlIsShownAsTextAndNothingAfterItIsLost/Picture.
INSTANTIATE_TEST_SUITE_P(
    Inputs, HostileTextTest,
    ::testing::Values(
        HostileText{"InlineTags", "Before <b>bold</b> and <font color=\"red\">red</font> after",
                    "Before <b>bold</b> and <font color=\"red\">red</font> after"},
        HostileText{"Picture", "Look <img src=\"ground.jpg\"> at the rest of this paragraph",
                    "at the rest of this paragraph"},
        HostileText{"UnclosedTag", "Open <span style=\"color:red\">and the words after it\n\nNext paragraph",
                    "and the words after it"},
        HostileText{
            "BlockTags",
            "<div style=\"color:red\">\nboxed\n</div>\n\n<table><tr><td>cell</td></tr></table>\n\nEnd",
            "End"},
        HostileText{"Comment", "Shown <!-- hidden? --> too", "<!-- hidden? --> too"}),
    [](const auto& info) { return std::string(info.param.name); });

// Writes a solid red 64 by 64 PNG into a temporary folder and links it by a file address; only the
// description may be shown, and no pixel of the grabbed view may be pure red.
TEST_F(MarkdownViewTest, APictureOnTheDiskIsNotShownButItsDescriptionIs) {
    test::TempDir folder("markdownview");
    QImage picture(64, 64, QImage::Format_RGB32);
    picture.fill(Qt::red);
    const QString path = QString::fromStdString((folder / "picture.png").string());
    ASSERT_TRUE(picture.save(path));

    view.SetMarkdown(QStringLiteral("![a picture](%1) and text").arg(QUrl::fromLocalFile(path).toString()));
    EXPECT_EQ(view.document()->toPlainText().toStdString(), "a picture and text");
    const QImage shown = view.grab().toImage();
    EXPECT_FALSE(test::HasPixel(shown, shown.rect(), QColor(Qt::red)));
}

// Each case becomes its own paragraph, "Go [label link](target) now.". Clicking must record
// exactly one address for the two web cases and none for the others, while the source stays empty
// and the text unchanged.
TEST_F(MarkdownViewTest, OnlyAbsoluteWebLinksReachTheSystemOpenerAndNoneNavigates) {
    struct LinkCase {
        const char* label;
        const char* target;
        bool opens;
    };
    const LinkCase cases[] = {
        {"secure", "https://example.invalid/news", true},
        {"plain", "http://example.invalid/old", true},
        {"relative", "notes.md", false},
        {"rooted", "/etc/hostname", false},
        {"schemeless", "//example.invalid/x", false},
        {"fragment", "#top", false},
        {"localfile", "file:///etc/hostname", false},
        {"mail", "mailto:someone@example.invalid", false},
        {"transfer", "ftp://example.invalid/file", false},
        {"script", "javascript:alert(1)", false},
        {"inline", "data:text/html,hello", false},
    };
    QString markdown;
    for (const LinkCase& c : cases) {
        markdown +=
            QStringLiteral("Go [%1 link](%2) now.\n\n").arg(QLatin1String(c.label), QLatin1String(c.target));
    }
    view.SetMarkdown(markdown);
    const QString shown = view.document()->toPlainText();

    // Every scheme a news text could carry.
    test::OpenedUrls opener({QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("file"),
                             QStringLiteral("mailto"), QStringLiteral("ftp"), QStringLiteral("javascript"),
                             QStringLiteral("data")});
    // The recorder was registered for every scheme the cases use, so a wrongly opened link is
    // recorded and caught by the count rather than handed to the desktop.
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Counting from the size before each click isolates one case: a secure link must add one
        // entry, a script link none.
        const qsizetype before = opener.urls.size();
        Click(QStringLiteral("%1 link").arg(QLatin1String(c.label)));
        ASSERT_EQ(opener.urls.size(), before + (c.opens ? 1 : 0));
        if (c.opens) {
            EXPECT_EQ(opener.urls.back(), QUrl(QLatin1String(c.target)));
        }
        // An empty source shows that the click made the browser load nothing.
        EXPECT_TRUE(view.source().isEmpty());
        // A fatal check here ends the loop, since after one click replaced the document the later
        // links could no longer be found.
        ASSERT_EQ(view.document()->toPlainText().toStdString(), shown.toStdString());
    }
}

// The view paints its list markers, quote bars and code frames only for the blocks in the area
// being painted. Painted strip by strip, it must show what it shows painted whole: a frame of a
// code run that began above the strip, a quote bar reaching into it, the number of an item in the
// middle of its list.
TEST_F(MarkdownViewTest, PaintedInStripsTheViewShowsWhatItShowsWhole) {
    // Builds text several panes long: a heading, thirty numbered items with a nested bullet after
    // every tenth, a forty-line code block, twenty quoted lines separated by empty quote lines,
    // and a final bullet.
    QString markdown = QStringLiteral("# Patch notes\n\n");
    for (int item = 1; item <= 30; ++item) {
        markdown += QStringLiteral("%1. Numbered change %1\n").arg(item);
        if (item % 10 == 0) {
            markdown += QStringLiteral("   - a detail of change %1\n").arg(item);
        }
    }
    markdown += QStringLiteral("\n```\n");
    for (int line = 1; line <= 40; ++line) {
        markdown += QStringLiteral("code line %1\n").arg(line);
    }
    markdown += QStringLiteral("```\n\n");
    for (int line = 1; line <= 20; ++line) {
        markdown += QStringLiteral("> quoted line %1\n>\n").arg(line);
    }
    markdown += QStringLiteral("\n- last point\n");
    view.SetMarkdown(markdown);
    // Asking for the last block's rectangle makes the layout reach the end of the document before
    // the scroll range is read.
    view.document()->documentLayout()->blockBoundingRect(view.document()->lastBlock());
    QApplication::processEvents();
    QScrollBar* bar = view.verticalScrollBar();
    // A range over three pane heights makes the five scroll positions below show different parts
    // of the text.
    ASSERT_GT(bar->maximum(), 3 * view.viewport()->height()) << "the text runs over several panes";

    QWidget* pane = view.viewport();
    // Both images start black at the pane's size, so they can differ only in what each render
    // drew.
    auto picture = [&] {
        QImage image(pane->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        return image;
    };
    // Top, quarter, half, three quarters and bottom of the range: with a maximum of 2000 these are
    // 0, 500, 1000, 1500 and 2000.
    for (const int scroll :
         {0, bar->maximum() / 4, bar->maximum() / 2, 3 * bar->maximum() / 4, bar->maximum()}) {
        SCOPED_TRACE(scroll);
        bar->setValue(scroll);
        QImage whole = picture();
        pane->render(&whole);
        QImage strips = picture();
        // Strips are 37 pixels high, and the last may run past the pane: a 380 pixel pane takes 11
        // strips, the eleventh covering rows 370 to 406.
        for (int top = 0; top < pane->height(); top += 37) {
            const QRegion strip(0, top, pane->width(), 37);
            // The target offset equals the strip's top and the strip is the source region, so each
            // strip lands in its own rows of the image.
            pane->render(&strips, QPoint(0, top), strip);
        }
        // Exact equality: a marker, bar or frame missing from any strip changes pixels.
        EXPECT_TRUE(strips == whole);
    }
}

// Setting the text it already has spares the view its work, but only while the document still
// holds that text: whatever the browser was made to show in between gives way to the news again.
TEST_F(MarkdownViewTest, TheSameTextSetAgainShowsAgainAfterOtherContent) {
    const QString news = QStringLiteral("## Patch day\n\n- **Fixed** the login\n");
    view.SetMarkdown(news);
    const std::string shown = view.document()->toPlainText().toStdString();
    // Heading marks and bold stars are gone from the plain text, and the list item sits on its own
    // line.
    ASSERT_EQ(shown, "Patch day\nFixed the login");

    // Each entry replaces the content by another route the browser offers: plain text, HTML,
    // clearing, and a source address that cannot be loaded.
    const std::pair<const char*, std::function<void()>> others[] = {
        {"plain text", [&] { view.setPlainText(QStringLiteral("Something else")); }},
        {"markup", [&] { view.setHtml(QStringLiteral("<p>Something <b>else</b></p>")); }},
        {"nothing", [&] { view.clear(); }},
        {"unreadable address", [&] { view.setSource(QUrl(QStringLiteral("https://example.invalid/news"))); }},
    };
    for (const auto& [name, showOther] : others) {
        SCOPED_TRACE(name);
        // The collector lives for one pass, so Qt's previous handler is back at the end of each
        // iteration.
        test::QtWarnings quiet; // the browser says it found no document for the address
        showOther();
        // Proves the other content really replaced the news; otherwise setting the news again
        // would show nothing.
        ASSERT_NE(view.document()->toPlainText().toStdString(), shown);
        view.SetMarkdown(news);
        EXPECT_EQ(view.document()->toPlainText().toStdString(), shown);
        // Styled as news, not left in the browser's own look.
        QTextCursor bold = view.document()->find(QStringLiteral("Fixed"));
        ASSERT_FALSE(bold.isNull());
        // Sand100 from the loaded look on the bold word shows the news styling was applied again,
        // not only the text.
        EXPECT_EQ(bold.charFormat().foreground().color(), test::ResourceColor("Sand100"));
    }
}

} // namespace
} // namespace twk::ui
