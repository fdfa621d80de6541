#pragma once

#include <QObject>

class QApplication;

namespace twk::ui {

// Enter presses the focused push button as Space does, in every window of the program. Qt leaves
// Enter to a dialog's default button and does nothing with it in a plain window, so a user on the
// keyboard would press one button with Space and another one, or none, with Enter.
class ButtonKeys : public QObject {
    Q_OBJECT
public:
    // Once per application; a second call changes nothing.
    static void Install(QApplication& app);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit ButtonKeys(QObject* parent) : QObject(parent) {}
};

} // namespace twk::ui
