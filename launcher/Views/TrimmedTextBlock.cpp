/*
 * Keeps the whole text in text_ and shows the label a one-line copy cut with an ellipsis to the
 * current width, redone on each text change and each resize.
 */
#include "Views/TrimmedTextBlock.h"

#include <QFontMetrics>
#include <QResizeEvent>

namespace twk::launcher {

TrimmedTextBlock::TrimmedTextBlock(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Ignored horizontally, so layouts give the block any width and ShowFitting cuts the text to
    // it.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void TrimmedTextBlock::SetText(const QString& text) {
    if (text == text_) {
        return;
    }
    text_ = text;
    ShowFitting();
    emit TextChanged();
}

QSize TrimmedTextBlock::sizeHint() const {
    return QSize(0, QLabel::sizeHint().height());
}

QSize TrimmedTextBlock::minimumSizeHint() const {
    return QSize(0, QLabel::minimumSizeHint().height());
}

void TrimmedTextBlock::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    ShowFitting();
}

void TrimmedTextBlock::ShowFitting() {
    // One line: line ends in a message would otherwise push the rest out of sight.
    QString line = text_;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // contentsRect can be narrower than zero on a tiny widget; the clamp keeps the width passed to
    // elidedText at zero or more.
    setText(fontMetrics().elidedText(line, Qt::ElideRight, qMax(0, contentsRect().width())));
}

} // namespace twk::launcher
