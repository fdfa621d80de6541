#include "ui/FocusKeeper.h"

#include <QApplication>
#include <QWidget>

#include <utility>

namespace twk::ui {

namespace {

bool CanHoldFocus(const QWidget* widget) {
    return widget->isEnabled() && widget->isVisible();
}

} // namespace

FocusKeeper::FocusKeeper(QWidget* window) : QObject(window), window_(window) {}

void FocusKeeper::Lock() {
    if (locked_) {
        return;
    }
    locked_ = true;
    // Locked again before an earlier lock gave the focus back: the control of that lock is kept.
    if (!kept_) {
        kept_ = window_->focusWidget();
        resting_ = false;
    }
    if (kept_ && !watch_) {
        watch_ = connect(qApp, &QApplication::focusChanged, this, &FocusKeeper::FocusChanged);
    }
    // A window that is not active hands the focus of a control it disables on to the next one
    // without a word (as it opens, say): the focus rests on the window from the start.
    if (kept_ && kept_ != window_ && !window_->isActiveWindow()) {
        resting_ = true;
        window_->setFocus(Qt::OtherFocusReason);
    }
}

void FocusKeeper::Unlock() {
    if (!locked_) {
        return;
    }
    locked_ = false;
    QMetaObject::invokeMethod(this, &FocusKeeper::GiveBack, Qt::QueuedConnection);
}

void FocusKeeper::FocusChanged(QWidget* old, QWidget* now) {
    if (!locked_ || !kept_ || old != kept_ || CanHoldFocus(old) || now == window_ ||
        (now && now->window() != window_)) {
        return;
    }
    // Qt moved the focus on because the lock disabled or hid the control: it rests on the window,
    // where a key presses nothing, instead of on the next control.
    resting_ = true;
    window_->setFocus(Qt::OtherFocusReason);
}

void FocusKeeper::GiveBack() {
    if (locked_) {
        return;
    }
    disconnect(watch_);
    watch_ = {};
    const QPointer<QWidget> kept = std::exchange(kept_, nullptr);
    const bool resting = std::exchange(resting_, false);
    if (!kept || !resting || !CanHoldFocus(kept)) {
        return;
    }
    // The user moved on from the window meanwhile: that choice stands.
    if (QWidget* focused = window_->focusWidget(); focused && focused != window_) {
        return;
    }
    // For the Tab reason, as Qt moved it away: the look shows a focus frame where a key moved it.
    kept->setFocus(Qt::TabFocusReason);
}

} // namespace twk::ui
