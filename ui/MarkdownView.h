#pragma once

#include <QPointer>
#include <QTextBrowser>

namespace twk::ui {

// A scrolling Markdown viewer styled by the look's Markdown rules. Each block of the document is
// matched as the element it stands for (a heading, paragraph, list item and its marker, code-block
// text, quoted text) and given the resolved font, colour and margins; frames of code blocks, the
// bars of quotes and list markers, which a text document cannot place as the look asks, are
// painted under the text.
//
// The text comes from places the launcher does not control, so it is read as Markdown only (HTML
// stays visible as the characters it is written with), the view never loads a file or follows a
// link itself, and only absolute http and https links are handed to the system's browser.
class MarkdownView : public QTextBrowser {
    Q_OBJECT
    Q_PROPERTY(QString Markdown READ Markdown WRITE SetMarkdown NOTIFY MarkdownChanged)
public:
    explicit MarkdownView(QWidget* parent = nullptr);

    QString Markdown() const { return markdown_; }
    void SetMarkdown(const QString& markdown);

    // The view's own passes over what the Markdown reader made of a text: pictures give way to
    // their descriptions, and each block takes the look's fonts, colours and margins (sizes for a
    // screen of this many dots per inch).
    static void Prepare(QTextDocument& document, double dpi);

signals:
    void MarkdownChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    QVariant loadResource(int type, const QUrl& name) override;

private:
    void OpenLink(const QUrl& link);

    QString markdown_;
    // The document made from markdown_, as it stood when it was made.
    QPointer<QTextDocument> shownDocument_;
    int shownRevision_ = -1;
};

} // namespace twk::ui
