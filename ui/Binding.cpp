/*
 * Keeps a target property in step with a source property through a hidden link object. ApplyTo
 * looks up both properties, throws if either is missing, copies the value once, then connects the
 * notify signals to the link's slots. Read gives the source's current value through the converter
 * without making a link.
 */
#include "ui/Binding.h"

#include "support/Exceptions.h"

#include <QMetaProperty>

namespace twk::ui {

namespace {

// Lives as a child of the target and copies the value across when either side announces a change.
class BindingLink : public QObject {
    Q_OBJECT
public:
    // Parented to the target, the link dies with it. The source is held by a QPointer, so once the
    // source is deleted both slots do nothing.
    BindingLink(QObject* source, QMetaProperty sourceProperty, QObject* target, QMetaProperty targetProperty,
                Binding::Converter convert)
        : QObject(target), source_(source), sourceProperty_(sourceProperty), targetProperty_(targetProperty),
          convert_(std::move(convert)) {}

public slots:
    void SourceChanged() {
        // updating_ stops the echo: writing one side fires its notify signal, which would
        // otherwise call the opposite slot and write the value back.
        if (updating_ || !source_) {
            return;
        }
        updating_ = true;
        const QVariant value = sourceProperty_.read(source_);
        targetProperty_.write(parent(), convert_ ? convert_(value) : value);
        updating_ = false;
    }
    void TargetChanged() {
        if (updating_ || !source_) {
            return;
        }
        updating_ = true;
        // Writes back without a converter; ApplyTo connects this slot only when there is none.
        sourceProperty_.write(source_, targetProperty_.read(parent()));
        updating_ = false;
    }

private:
    QPointer<QObject> source_;
    QMetaProperty sourceProperty_;
    QMetaProperty targetProperty_;
    Binding::Converter convert_;
    bool updating_ = false;
};

QMetaProperty FindProperty(const QObject* object, const char* name) {
    const int index = object->metaObject()->indexOfProperty(name);
    if (index < 0) {
        throw ArgumentException(std::string("No property '") + name + "' on " +
                                    object->metaObject()->className() + ".",
                                "property");
    }
    return object->metaObject()->property(index);
}

} // namespace

QObject* Binding::ApplyTo(QObject* target, const char* targetProperty) const {
    if (!source_ || !target) {
        // Names the first missing argument, source before target.
        throw ArgumentNullException(source_ ? "target" : "source");
    }
    const QMetaProperty from = FindProperty(source_, property_.constData());
    const QMetaProperty to = FindProperty(target, targetProperty);
    auto* link = new BindingLink(source_, from, target, to, convert_);
    // The first copy happens before any signal is connected, so the target starts with the
    // source's value even if the source has no notify signal.
    link->SourceChanged();
    const QMetaMethod sourceSlot =
        link->metaObject()->method(link->metaObject()->indexOfSlot("SourceChanged()"));
    const QMetaMethod targetSlot =
        link->metaObject()->method(link->metaObject()->indexOfSlot("TargetChanged()"));
    // A source property without a notify signal is copied only this once.
    if (from.hasNotifySignal()) {
        QObject::connect(source_, from.notifySignal(), link, sourceSlot);
    }
    // A two-way binding with a converter, or with a target property that has no notify signal,
    // quietly stays one-way.
    if (mode_ == Mode::TwoWay && !convert_ && to.hasNotifySignal()) {
        QObject::connect(target, to.notifySignal(), link, targetSlot);
    }
    return link;
}

QVariant Binding::Read() const {
    if (!source_) {
        throw ArgumentNullException("source");
    }
    const QVariant value = FindProperty(source_, property_.constData()).read(source_);
    return convert_ ? convert_(value) : value;
}

} // namespace twk::ui

#include "Binding.moc"
