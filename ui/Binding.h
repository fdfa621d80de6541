#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QVariant>

#include <functional>

namespace twk::ui {

// A property of a view model that a view property follows. OneWay copies the source into the
// target now and on each change; TwoWay also writes the target's changes back. A converter, for
// one-way bindings, turns the source's value into the target's (a negated flag, a member of a
// record the source holds).
class Binding {
public:
    enum class Mode { OneWay, TwoWay };
    using Converter = std::function<QVariant(const QVariant&)>;

    Binding() = default;
    Binding(QObject* source, QByteArray property, Mode mode = Mode::OneWay)
        : source_(source), property_(std::move(property)), mode_(mode) {}
    Binding(QObject* source, QByteArray property, Converter convert)
        : source_(source), property_(std::move(property)), convert_(std::move(convert)) {}

    // The converter that negates a flag: "visible while Busy is false".
    static Converter Not() {
        return [](const QVariant& value) { return QVariant(!value.toBool()); };
    }

    QObject* Source() const { return source_; }
    const QByteArray& Property() const { return property_; }
    Mode BindingMode() const { return mode_; }

    // Fails with an argument failure when either property does not exist. Gives the link, a child
    // of the target: deleting it ends the binding.
    QObject* ApplyTo(QObject* target, const char* targetProperty) const;
    // The source's value now, through the converter; fails like ApplyTo without a source or with
    // a missing property.
    QVariant Read() const;

private:
    QPointer<QObject> source_;
    QByteArray property_;
    Mode mode_ = Mode::OneWay;
    Converter convert_;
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
