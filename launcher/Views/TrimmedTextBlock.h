#pragma once

#include <QLabel>

namespace twk::launcher {

// One line of selectable text that ends in an ellipsis when it is wider than the block. Text is the
// whole text; the label shows as much of it as fits, cut at a character.
class TrimmedTextBlock : public QLabel {
    Q_OBJECT
    Q_PROPERTY(QString Text READ Text WRITE SetText NOTIFY TextChanged)
public:
    explicit TrimmedTextBlock(QWidget* parent = nullptr);

    QString Text() const { return text_; }
    void SetText(const QString& text);

    // The block takes the width it is given, however long its text.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void TextChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void ShowFitting();

    QString text_;
};

} // namespace twk::launcher
