#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QVariant>

namespace twk::ui {

// A property of a view model that a view property follows. OneWay copies the source into the
// target now and on each change; TwoWay also writes the target's changes back.
class Binding {
public:
    enum class Mode { OneWay, TwoWay };

    Binding() = default;
    Binding(QObject* source, QByteArray property, Mode mode = Mode::OneWay)
        : source_(source), property_(std::move(property)), mode_(mode) {}

    QObject* Source() const { return source_; }
    const QByteArray& Property() const { return property_; }
    Mode BindingMode() const { return mode_; }

    // Fails with an argument failure when either property does not exist.
    void ApplyTo(QObject* target, const char* targetProperty) const;

private:
    QPointer<QObject> source_;
    QByteArray property_;
    Mode mode_ = Mode::OneWay;
};

// Says "leave the property as it is" where a value is expected.
struct UnsetValueType {
    bool operator==(const UnsetValueType&) const { return true; }
};

inline QVariant UnsetValue() {
    return QVariant::fromValue(UnsetValueType{});
}

} // namespace twk::ui

Q_DECLARE_METATYPE(twk::ui::Binding)
Q_DECLARE_METATYPE(twk::ui::UnsetValueType)
