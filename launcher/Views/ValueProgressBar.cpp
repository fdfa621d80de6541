/*
 * Shows a percentage as a bar of 1000 steps, or Qt's busy state while indeterminate; each setter
 * redraws only when its value really changes.
 */
#include "Views/ValueProgressBar.h"

#include <algorithm>
#include <cmath>

namespace twk::launcher {

namespace {

// Steps of the bar: a tenth of a percent.
constexpr int Steps = 1000;

} // namespace

ValueProgressBar::ValueProgressBar(QWidget* parent) : QProgressBar(parent) {
    setTextVisible(false);
    Show();
}

void ValueProgressBar::SetValue(double value) {
    if (value == value_) {
        return;
    }
    value_ = value;
    Show();
    emit ValueChanged();
}

void ValueProgressBar::SetIsIndeterminate(bool indeterminate) {
    if (indeterminate == indeterminate_) {
        return;
    }
    indeterminate_ = indeterminate;
    Show();
    emit IsIndeterminateChanged();
}

void ValueProgressBar::Show() {
    if (indeterminate_) {
        setRange(0, 0); // Qt's busy state
        return;
    }
    setRange(0, Steps);
    // Percent to steps, e.g. 42.35 gives 0.4235, then 423.5, rounded to 424; 150 is held at 1000,
    // and NaN or infinity show as 0.
    const double fraction = std::isfinite(value_) ? std::clamp(value_ / 100.0, 0.0, 1.0) : 0.0;
    setValue(static_cast<int>(std::lround(fraction * Steps)));
}

} // namespace twk::launcher
