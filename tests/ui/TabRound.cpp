/*
 * Drives keyboard focus the way a user does and reports where it goes. PressKey sends a key to
 * whatever has focus. TabRound gives the start widget focus, then presses Tab up to `most` times,
 * recording each stop's NameOf label until focus returns to the start. On the way it checks that
 * scrolling stops show a focus frame.
 */
#include "TabRound.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace twk::test {

void PressKey(Qt::Key key, Qt::KeyboardModifiers modifiers) {
    // A null widget makes QTest deliver the key to the widget that has keyboard focus.
    QTest::keyClick(static_cast<QWidget*>(nullptr), key, modifiers);
}

std::string NameOf(const QWidget* widget) {
    if (!widget) {
        return "nothing";
    }
    const QString name = widget->objectName();
    return std::string(widget->metaObject()->className()) +
           (name.isEmpty() ? std::string() : " " + name.toStdString());
}

std::vector<std::string> TabRound(QWidget* start, int most) {
    start->setFocus(Qt::TabFocusReason);
    std::vector<std::string> stops;
    for (int step = 0; step < most; ++step) {
        PressKey(Qt::Key_Tab);
        QWidget* stop = QApplication::focusWidget();
        if (!stop) {
            ADD_FAILURE() << "Tab left the focus nowhere";
            break;
        }
        // Coming back to start ends the round before start is recorded, so the result lists only
        // the other stops.
        if (stop == start) {
            break;
        }
        stops.push_back(NameOf(stop));
        if (qobject_cast<QAbstractScrollArea*>(stop)) {
            EXPECT_TRUE(stop->property("focusVisible").toBool()) << NameOf(stop) << " shows no focus";
        }
    }
    std::string chain;
    for (const std::string& stop : stops) {
        chain += stop + "; ";
    }
    EXPECT_TRUE(start->hasFocus()) << "Tab did not come round to " << NameOf(start) << ": " << chain;
    return stops;
}

} // namespace twk::test
