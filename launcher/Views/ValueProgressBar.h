#pragma once

#include <QProgressBar>

namespace twk::launcher {

// A progress bar driven by a percentage (0 to 100, fractions kept) that can also show activity
// without a value.
class ValueProgressBar : public QProgressBar {
    Q_OBJECT
    Q_PROPERTY(double Value READ Value WRITE SetValue NOTIFY ValueChanged)
    Q_PROPERTY(bool IsIndeterminate READ IsIndeterminate WRITE SetIsIndeterminate NOTIFY IsIndeterminateChanged)
public:
    explicit ValueProgressBar(QWidget* parent = nullptr);

    double Value() const { return value_; }
    // Values outside 0 to 100 show as an empty or a full bar.
    void SetValue(double value);
    bool IsIndeterminate() const { return indeterminate_; }
    void SetIsIndeterminate(bool indeterminate);

signals:
    void ValueChanged();
    void IsIndeterminateChanged();

private:
    void Show();

    double value_ = 0;
    bool indeterminate_ = false;
};

} // namespace twk::launcher
