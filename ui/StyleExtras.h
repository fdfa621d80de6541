#pragma once

#include "ui/StyleList.h"

#include <QObject>

class QApplication;
class QWidget;

namespace twk::ui {

// What a Qt style sheet cannot say, applied in code from the same style rules: letter spacing on
// a widget's font, the grid lines of a table, the text of a progress bar, word wrapping of a label,
// and the "focus-visible" state (keyboard focus being shown), kept in the property focusVisible
// that the sheet matches. Rules are re-read when a widget is polished and when its classes change.
class StyleExtras : public QObject {
    Q_OBJECT
public:
    static void Install(QApplication& app, std::vector<StyleList*> styles);

    // The code-applied values that the rules give this widget (for tests and the look book).
    QVariantMap Resolve(const QWidget* widget) const;

    static StyleExtras* Instance();

    // Whether the widget shows keyboard focus now, for a widget that draws its focus frame itself.
    static bool FocusVisible(const QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit StyleExtras(QObject* parent) : QObject(parent) {}
    void Apply(QWidget* widget) const;
    void SetFocusVisible(QWidget* widget, bool visible) const;
    static void KeepLetterSpacing(QWidget* widget);

    std::vector<StyleList*> styles_;
    QStringList focusVisibleTypes_;
    // Whether the last input was a key rather than a mouse button.
    bool keyboardLast_ = false;
};

} // namespace twk::ui
