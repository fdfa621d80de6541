#pragma once

#include <Qt>

#include <string>
#include <vector>

class QWidget;

namespace twk::test {

// Presses a key as a user does: to whatever has the keyboard focus.
void PressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

// A widget's class and object name, for a test's messages; "nothing" for none.
std::string NameOf(const QWidget* widget);

// Presses Tab from `start`, which takes the focus first, until the focus comes round to it again
// (at most `most` presses), and checks on the way that every stop that scrolls shows the look's
// focus frame. The names of the stops, in order; a round that does not close fails the test.
std::vector<std::string> TabRound(QWidget* start, int most);

} // namespace twk::test
