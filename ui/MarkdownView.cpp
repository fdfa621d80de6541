#include "ui/MarkdownView.h"

#include "ui/StyleExtras.h"
#include "ui/StyleList.h"
#include "ui/Styling.h"
#include "ui/Theme.h"

#include <QAbstractTextDocumentLayout>
#include <QDesktopServices>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QUrl>

#include <algorithm>
#include <unordered_map>

namespace twk::ui {

namespace {

// Marks kept on the blocks for painting: the block is code-block text, and its quote depth.
constexpr int CodeBlockMark = QTextFormat::UserProperty + 1;
constexpr int QuoteLevelMark = QTextFormat::UserProperty + 2;
// On a list's format: the marker style the reader gave it. The list itself is set to draw no
// marker, because the text layout would put it a space's width from the text whatever the look
// says; the view draws it instead.
constexpr int MarkerStyleMark = QTextFormat::UserProperty + 3;
// On a list item's block: the space between its marker and its text.
constexpr int MarkerGapMark = QTextFormat::UserProperty + 4;

StyledElement Element(const char* type, QStringList classes = {}) {
    return {{QLatin1String(type)}, std::move(classes), {}};
}

QVariantMap Resolve(const std::vector<StyledElement>& chain) {
    QVariantMap values;
    for (const StyleList* list : Theme::ActiveStyles()) {
        values.insert(list->Resolve(chain));
    }
    return values;
}

std::vector<StyledElement> With(std::vector<StyledElement> chain, StyledElement element) {
    chain.push_back(std::move(element));
    return chain;
}

QMarginsF Margins(const QVariantMap& values, const char* property) {
    return values.value(QLatin1String(property)).value<QMarginsF>();
}

QBrush BrushOf(const QVariant& value) {
    return value.metaType() == QMetaType::fromType<QColor>() ? QBrush(value.value<QColor>())
                                                             : value.value<QBrush>();
}

void ApplyText(QTextCharFormat& format, const QVariantMap& values, double dpi, bool keepFamily) {
    if (values.contains(QStringLiteral("FontFamily")) && !keepFamily) {
        format.setFontFamilies({values.value(QStringLiteral("FontFamily")).value<FontFamily>().name});
    }
    if (values.contains(QStringLiteral("FontWeight"))) {
        format.setFontWeight(values.value(QStringLiteral("FontWeight")).toInt());
    }
    if (values.contains(QStringLiteral("FontSize"))) {
        // A heading's relative size from the Markdown reader would scale the size again.
        format.clearProperty(QTextFormat::FontSizeAdjustment);
        format.setFontPointSize(values.value(QStringLiteral("FontSize")).toDouble() * 72.0 / dpi);
    }
    if (values.contains(QStringLiteral("Foreground"))) {
        format.setForeground(BrushOf(values.value(QStringLiteral("Foreground"))));
    }
    if (values.contains(QStringLiteral("Background"))) {
        format.setBackground(BrushOf(values.value(QStringLiteral("Background"))));
    }
}

bool IsCodeBlock(const QTextBlockFormat& format) {
    return format.hasProperty(QTextFormat::BlockCodeFence) ||
           format.hasProperty(QTextFormat::BlockCodeLanguage);
}

// Draws a list item's marker in its own colour, its right edge the marker's margin away from the
// start of the item's first line; number is the item's place in its list, from 0. The Markdown
// reader makes bullets and decimal numbers only.
void PaintMarker(QPainter& painter, const QTextBlock& block, const QTextList& list, int number) {
    const QTextLayout* layout = block.layout();
    if (!layout || layout->lineCount() == 0) {
        return;
    }
    const QTextListFormat listFormat = list.format();
    const auto style = static_cast<QTextListFormat::Style>(listFormat.intProperty(MarkerStyleMark));
    const QTextCharFormat format = block.charFormat();
    const QFont font(format.font(), painter.device());
    const QFontMetricsF metrics(font);
    const QTextLine line = layout->lineAt(0);
    const QPointF textStart = layout->position() + line.naturalTextRect().topLeft();
    const double right = textStart.x() - block.blockFormat().doubleProperty(MarkerGapMark);
    // The marker's own line box, its baseline on the text's.
    const double top = textStart.y() + line.ascent() - metrics.ascent();
    const QBrush brush = format.foreground().style() == Qt::NoBrush ? QBrush(Qt::black) : format.foreground();

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QTextBlockFormat::MarkerType task = block.blockFormat().marker();
    if (task != QTextBlockFormat::MarkerType::NoMarker) {
        // A task item's box, ticked by a filled inner square when the task is done.
        const double size = metrics.ascent() * 0.8;
        const QRectF box(right - size, top + metrics.ascent() - size, size, size);
        painter.setPen(QPen(brush, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(box.adjusted(0.5, 0.5, -0.5, -0.5));
        if (task == QTextBlockFormat::MarkerType::Checked) {
            painter.fillRect(box.adjusted(size / 4, size / 4, -size / 4, -size / 4), brush);
        }
        painter.restore();
        return;
    }
    switch (style) {
    case QTextListFormat::ListDisc:
    case QTextListFormat::ListCircle:
    case QTextListFormat::ListSquare: {
        const double size = metrics.lineSpacing() / 3;
        const QRectF area(right - size, top + metrics.height() / 2 - size / 2, size, size);
        if (style == QTextListFormat::ListSquare) {
            painter.fillRect(area, brush);
        } else if (style == QTextListFormat::ListCircle) {
            painter.setPen(QPen(brush, 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(area.adjusted(0.5, 0.5, -0.5, -0.5));
        } else {
            painter.setPen(Qt::NoPen);
            painter.setBrush(brush);
            painter.drawEllipse(area);
        }
        break;
    }
    case QTextListFormat::ListStyleUndefined:
        break;
    default: {
        const QString text =
            listFormat.numberPrefix() + QString::number(number + 1) + listFormat.numberSuffix();
        painter.setFont(font);
        painter.setPen(QPen(brush, 0));
        painter.drawText(QPointF(right - metrics.horizontalAdvance(text), top + metrics.ascent()), text);
        break;
    }
    }
    painter.restore();
}

void DropPictures(QTextDocument& doc) {
    // The document would read a picture's file itself when the view gives it none, so a picture
    // gives way to its description.
    struct Picture {
        int position;
        QString description;
        QTextCharFormat format; // the picture's own, a link it stands in included
    };
    std::vector<Picture> pictures;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.isImageFormat()) {
                QTextCharFormat text = format;
                text.setObjectType(QTextFormat::NoObject);
                for (int property : {int(QTextFormat::ImageName), int(QTextFormat::ImageWidth),
                                     int(QTextFormat::ImageHeight), int(QTextFormat::ImageAltText),
                                     int(QTextFormat::ImageTitle)}) {
                    text.clearProperty(property);
                }
                for (int i = 0; i < it.fragment().length(); ++i) {
                    pictures.push_back({it.fragment().position() + i,
                                        format.stringProperty(QTextFormat::ImageAltText), text});
                }
            }
        }
    }
    QTextCursor cursor(&doc);
    for (auto it = pictures.rbegin(); it != pictures.rend(); ++it) {
        cursor.setPosition(it->position);
        cursor.setPosition(it->position + 1, QTextCursor::KeepAnchor);
        cursor.insertText(it->description, it->format);
    }
}

void ApplyStyles(QTextDocument& doc, double dpi) {
    const QVariantMap codeFrame = Resolve({Element("Border", {QStringLiteral("CodeBlock")})});
    const QVariantMap quoteFrame = Resolve({Element("Border", {QStringLiteral("Blockquote")})});
    const QMarginsF codeInset = Margins(codeFrame, "Padding") + Margins(codeFrame, "BorderThickness");
    const QMarginsF quoteInset = Margins(quoteFrame, "Padding") + Margins(quoteFrame, "BorderThickness");

    QTextCursor cursor(&doc);
    cursor.beginEditBlock();
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        QTextBlockFormat blockFormat = block.blockFormat();
        const bool code = IsCodeBlock(blockFormat);
        const int quoteLevel = blockFormat.property(QTextFormat::BlockQuoteLevel).toInt();
        const int heading = blockFormat.headingLevel();

        std::vector<StyledElement> chain;
        for (int i = 0; i < quoteLevel; ++i) {
            chain.push_back(Element("Border", {QStringLiteral("Blockquote")}));
        }
        if (code) {
            chain.push_back(Element("Border", {QStringLiteral("CodeBlock")}));
            chain.push_back(Element("TextBlock"));
        } else if (heading > 0) {
            chain.push_back(Element("CTextBlock", {QStringLiteral("Heading%1").arg(heading)}));
        } else if (block.textList()) {
            chain.push_back(Element("CTextBlock"));
        } else {
            chain.push_back(Element("CTextBlock", {QStringLiteral("Paragraph")}));
        }
        const QVariantMap text = Resolve(chain);

        QMarginsF margins = Margins(text, "Margin");
        if (quoteLevel > 0) {
            margins += QMarginsF(quoteInset.left() * quoteLevel, quoteInset.top(), 0, quoteInset.bottom());
            blockFormat.setIndent(0);
        }
        if (code) {
            const bool first = !block.previous().isValid() || !IsCodeBlock(block.previous().blockFormat());
            const bool last = !block.next().isValid() || !IsCodeBlock(block.next().blockFormat());
            margins += QMarginsF(codeInset.left(), first ? codeInset.top() + 8 : 0, codeInset.right(),
                                 last ? codeInset.bottom() + 8 : 0);
        }
        if (block.textList()) {
            const QVariantMap marker =
                Resolve(With(chain, Element("CTextBlock", {QStringLiteral("ListMarker")})));
            QTextCharFormat markerFormat = block.charFormat();
            ApplyText(markerFormat, marker, dpi, false);
            cursor.setPosition(block.position());
            cursor.setBlockCharFormat(markerFormat);
            blockFormat.setProperty(MarkerGapMark, Margins(marker, "Margin").right());
            QTextListFormat listFormat = block.textList()->format();
            if (!listFormat.hasProperty(MarkerStyleMark)) {
                listFormat.setProperty(MarkerStyleMark, static_cast<int>(listFormat.style()));
                listFormat.setStyle(QTextListFormat::ListStyleUndefined);
                block.textList()->setFormat(listFormat);
            }
        }
        blockFormat.setTopMargin(margins.top());
        blockFormat.setBottomMargin(margins.bottom());
        blockFormat.setLeftMargin(margins.left());
        blockFormat.setRightMargin(margins.right());
        blockFormat.setProperty(CodeBlockMark, code);
        blockFormat.setProperty(QuoteLevelMark, quoteLevel);
        cursor.setPosition(block.position());
        cursor.setBlockFormat(blockFormat);

        struct Run {
            int position;
            int length;
            QTextCharFormat format;
        };
        std::vector<Run> runs;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            runs.push_back({it.fragment().position(), it.fragment().length(), it.fragment().charFormat()});
        }
        for (Run& run : runs) {
            QVariantMap values = text;
            const bool inlineCode = !code && run.format.fontFixedPitch();
            // Headings come bold from the reader; only emphasis inside text is bold text.
            if (heading == 0 && run.format.fontWeight() > QFont::Normal) {
                values.insert(Resolve(With(chain, Element("CBold"))));
            }
            if (run.format.isAnchor()) {
                values.insert(Resolve(With(chain, Element("CHyperlink"))));
            }
            if (inlineCode) {
                values.insert(Resolve(With(chain, Element("CCode"))));
            }
            ApplyText(run.format, values, dpi, code || inlineCode);
            if (run.format.isAnchor()) {
                run.format.setFontUnderline(false);
            }
            cursor.setPosition(run.position);
            cursor.setPosition(run.position + run.length, QTextCursor::KeepAnchor);
            cursor.setCharFormat(run.format);
        }
    }
    cursor.endEditBlock();
}

} // namespace

MarkdownView::MarkdownView(QWidget* parent) : QTextBrowser(parent) {
    setFrameShape(QFrame::NoFrame);
    document()->setDocumentMargin(0); // once, before any text: see Prepare
    // A link would otherwise replace the view's content with whatever it points at, local files
    // included; every activation, by mouse or keyboard, comes to OpenLink instead.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this, &MarkdownView::OpenLink);
    Styling::SetLocal(this, QStringLiteral("background-color"), QStringLiteral("transparent"));
    Styling::SetLocal(this, QStringLiteral("border"), QStringLiteral("0px"));
}

void MarkdownView::SetMarkdown(const QString& markdown) {
    // The browser's own setters can put something else in the document (or another document in
    // the view); the text is only still shown while the document is the one made from it.
    if (markdown == markdown_ && document() == shownDocument_ && document()->revision() == shownRevision_) {
        return;
    }
    const bool changed = markdown != markdown_;
    markdown_ = markdown;
    document()->setMarkdown(markdown, QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub |
                                                                      QTextDocument::MarkdownNoHTML));
    Prepare(*document(), logicalDpiY());
    shownDocument_ = document();
    shownRevision_ = document()->revision();
    if (changed) {
        emit MarkdownChanged();
    }
}

void MarkdownView::Prepare(QTextDocument& document, double dpi) {
    // The frames and bars of the look reach the edge of the view. A new margin lays the whole
    // document out at once, edit or not, so it comes first; the view's own document has it from
    // the start.
    document.setDocumentMargin(0);
    // One edit, laid out once when it ends: outside of one, each move of a cursor and each change
    // of a format lays the changed paragraph out again, thousands of times over for a paragraph
    // of thousands of pictures or runs.
    QTextCursor edit(&document);
    edit.beginEditBlock();
    // Even inside an edit, each change to a paragraph walks all the lines it was last laid out
    // in; they go now, as they would when the edit ends anyway.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        block.layout()->clearLayout();
    }
    DropPictures(document);
    ApplyStyles(document, dpi);
    edit.endEditBlock();
}

QVariant MarkdownView::loadResource(int, const QUrl&) {
    // Nothing the text names is read from the launcher's folder or anywhere else on the disk.
    return {};
}

void MarkdownView::OpenLink(const QUrl& link) {
    const QString scheme = link.scheme().toLower();
    if (!link.isValid() || link.isRelative() || link.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        return;
    }
    QDesktopServices::openUrl(link);
}

void MarkdownView::paintEvent(QPaintEvent* event) {
    const QVariantMap codeFrame = Resolve({Element("Border", {QStringLiteral("CodeBlock")})});
    const QVariantMap quoteFrame = Resolve({Element("Border", {QStringLiteral("Blockquote")})});
    const QMarginsF codeInset = Margins(codeFrame, "Padding") + Margins(codeFrame, "BorderThickness");
    const QMarginsF quotePadding = Margins(quoteFrame, "Padding");
    const double quoteBar = Margins(quoteFrame, "BorderThickness").left();
    const double codeBorder = Margins(codeFrame, "BorderThickness").top();
    // How far a block's decorations reach beyond its text, above and below.
    const double reachAbove = std::max(codeInset.top(), quotePadding.top());
    const double reachBelow = std::max(codeInset.bottom(), quotePadding.bottom());

    const QPointF scroll(horizontalScrollBar()->value(), verticalScrollBar()->value());
    // The area being painted, in the document's coordinates; painting is clipped to it.
    const QRectF exposed = QRectF(event->rect()).translated(scroll);
    QTextDocument* doc = document();
    QAbstractTextDocumentLayout* layout = doc->documentLayout();
    // A hit test lays the text out as far as the point and finds its block by height, so only
    // the blocks in and next to the area are visited, however long the document.
    layout->hitTest(QPointF(0, exposed.bottom()), Qt::FuzzyHit);
    const auto areaOf = [](const QTextBlock& block) {
        return block.layout()->boundingRect().translated(block.layout()->position());
    };
    QTextBlock first = doc->findBlock(layout->hitTest(QPointF(0, exposed.top()), Qt::FuzzyHit));
    while (first.previous().isValid() && areaOf(first.previous()).bottom() + reachBelow >= exposed.top()) {
        first = first.previous();
    }

    QPainter painter(viewport());
    painter.translate(-scroll);
    const double width = doc->textWidth() > 0 ? doc->textWidth() : viewport()->width();
    // A run of code blocks shares one frame. Where the area cuts a run, the blocks visited
    // just outside the area carry the frame's edge out of it, and the clip cuts the edge off.
    QRectF codeRun;
    auto flushCode = [&] {
        if (codeRun.isNull()) {
            return;
        }
        const QRectF frame(0, codeRun.top() - codeInset.top(), width,
                           codeRun.height() + codeInset.top() + codeInset.bottom());
        painter.fillRect(frame, BrushOf(codeFrame.value(QStringLiteral("Background"))));
        if (codeBorder > 0) {
            painter.setPen(QPen(BrushOf(codeFrame.value(QStringLiteral("BorderBrush"))), codeBorder));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(
                frame.adjusted(codeBorder / 2, codeBorder / 2, -codeBorder / 2, -codeBorder / 2));
        }
        codeRun = QRectF();
    };
    // The item numbers of the lists met so far: the next item of a list met is the next number.
    std::unordered_map<const QTextList*, int> numbers;
    for (QTextBlock block = first; block.isValid(); block = block.next()) {
        const QRectF area = areaOf(block);
        // Past the area, or past where the layout has got to, which lies beyond the area.
        if (area.top() - reachAbove > exposed.bottom() || block.layout()->lineCount() == 0) {
            break;
        }
        const QTextBlockFormat format = block.blockFormat();
        if (format.property(CodeBlockMark).toBool()) {
            codeRun = codeRun.isNull() ? area : codeRun.united(area);
        } else {
            flushCode();
        }
        if (const QTextList* list = block.textList()) {
            const auto found = numbers.find(list);
            const int number =
                found != numbers.end() ? ++found->second : numbers[list] = list->itemNumber(block);
            PaintMarker(painter, block, *list, number);
        }
        const int quoteLevel = format.property(QuoteLevelMark).toInt();
        for (int level = 0; level < quoteLevel; ++level) {
            const double x = level * (quotePadding.left() + quoteBar);
            painter.fillRect(QRectF(x, area.top() - quotePadding.top(), quoteBar,
                                    area.height() + quotePadding.top() + quotePadding.bottom()),
                             BrushOf(quoteFrame.value(QStringLiteral("BorderBrush"))));
        }
    }
    flushCode();
    painter.end();
    QTextBrowser::paintEvent(event);

    if (StyleExtras::FocusVisible(this)) {
        const QVariantMap focusFrame =
            Resolve({{{QStringLiteral("QTextBrowser")}, {}, {QStringLiteral("focus-visible")}}});
        const double thickness = Margins(focusFrame, "BorderThickness").top();
        if (thickness > 0) {
            QPainter frame(viewport());
            frame.setPen(QPen(BrushOf(focusFrame.value(QStringLiteral("BorderBrush"))), thickness));
            frame.drawRect(QRectF(viewport()->rect())
                               .adjusted(thickness / 2, thickness / 2, -thickness / 2, -thickness / 2));
        }
    }
}

} // namespace twk::ui
