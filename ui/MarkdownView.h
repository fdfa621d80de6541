#pragma once

#include <QTextBrowser>

namespace twk::ui {

// A scrolling Markdown viewer styled by the look's Markdown rules. Each block of the document is
// matched as the element it stands for (a heading, paragraph, list item and its marker, code-block
// text, quoted text) and given the resolved font, colour and margins; frames of code blocks and the
// bars of quotes, which a text document cannot draw, are painted under the text.
class MarkdownView : public QTextBrowser {
    Q_OBJECT
    Q_PROPERTY(QString Markdown READ Markdown WRITE SetMarkdown NOTIFY MarkdownChanged)
public:
    explicit MarkdownView(QWidget* parent = nullptr);

    QString Markdown() const { return markdown_; }
    void SetMarkdown(const QString& markdown);

signals:
    void MarkdownChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void ApplyStyles();

    QString markdown_;
};

} // namespace twk::ui
