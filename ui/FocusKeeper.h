#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace twk::ui {

// Keeps a window's keyboard focus through a lock of its controls. Qt hands the focus of a control
// that is disabled or hidden on to its neighbour, so a key pressed while the window is locked
// presses a control the user never chose, and the focus does not come back when the lock ends.
// Here the focus rests on the window itself while the lock lasts, and goes back to the control
// that had it once the lock has ended, where that control is enabled and visible again and the
// user has not moved the focus elsewhere meanwhile.
class FocusKeeper : public QObject {
    Q_OBJECT
public:
    explicit FocusKeeper(QWidget* window);

    // Before the window disables or hides controls for a lock. A second call while locked changes
    // nothing.
    void Lock();
    // The lock has ended. The focus goes back after the events now waiting, so that controls
    // enabled by the same change, in whatever order, are enabled by then.
    void Unlock();

    bool Locked() const { return locked_; }

private:
    void FocusChanged(QWidget* old, QWidget* now);
    void GiveBack();

    QWidget* window_;
    bool locked_ = false;
    QPointer<QWidget> kept_;
    // Whether the lock took the focus from the kept control and left it on the window.
    bool resting_ = false;
    QMetaObject::Connection watch_;
};

} // namespace twk::ui
