#include "ui/ButtonKeys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>

namespace twk::ui {

void ButtonKeys::Install(QApplication& app) {
    if (app.findChild<ButtonKeys*>(QString(), Qt::FindDirectChildrenOnly) == nullptr) {
        app.installEventFilter(new ButtonKeys(&app));
    }
}

bool ButtonKeys::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) {
        return false;
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
        (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        return false;
    }
    // The key reaches the focused widget first and its parents after; only the focused button's
    // own press counts.
    auto* button = qobject_cast<QPushButton*>(watched);
    if (button == nullptr || !button->hasFocus()) {
        return false;
    }
    // A held key presses once, as a held Space does.
    if (!key->isAutoRepeat() && button->isEnabled()) {
        button->click();
    }
    return true;
}

} // namespace twk::ui
