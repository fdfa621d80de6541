#include "ui/XamlDynamicSetters.h"

#include "support/Exceptions.h"
#include "ui/Binding.h"
#include "ui/StyleList.h"
#include "ui/Styling.h"

#include <QColor>
#include <QWidget>

namespace twk::ui::XamlDynamicSetters {

namespace {

enum class Outcome { Done, SetValue };

[[noreturn]] void ThrowInvalidCast(const QVariant& value, const char* expected) {
    throw InvalidCastException(std::string("Unable to cast object of type '") + value.typeName() +
                               "' to type '" + expected + "'.");
}

bool IsUnset(const QVariant& value) {
    return value.metaType() == QMetaType::fromType<UnsetValueType>();
}

bool IsBinding(const QVariant& value) {
    return value.metaType() == QMetaType::fromType<Binding>();
}

// The shared part of every setter: the unset marker and bindings. Returns SetValue when the value
// itself must be set.
Outcome Common(QObject* target, const char* qtProperty, const QVariant& value) {
    if (IsUnset(value)) {
        return Outcome::Done;
    }
    if (IsBinding(value)) {
        value.value<Binding>().ApplyTo(target, qtProperty);
        return Outcome::Done;
    }
    return Outcome::SetValue;
}

void BindingOrNothing(QObject* target, const char* qtProperty, const QVariant& value) {
    if (Common(target, qtProperty, value) == Outcome::Done) {
        return;
    }
    if (value.isValid()) {
        ThrowInvalidCast(value, "Binding");
    }
    target->setProperty(qtProperty, QVariant(target->property(qtProperty).metaType()));
}

bool IsBrush(const QVariant& value) {
    return value.metaType() == QMetaType::fromType<QBrush>();
}

// Brush properties are shown through the widget's own declarations, so they win over the sheets
// as a local value does. No brush (absent) gives the declaration back to the sheets.
void ShowBrush(QWidget* widget, const QString& declaration, const QVariant& brush) {
    if (!IsBrush(brush)) {
        Styling::SetLocal(widget, declaration, std::nullopt);
        return;
    }
    Styling::SetLocal(widget, declaration, QssColor(brush.value<QBrush>().color()));
    if (declaration == QLatin1String("border-color") &&
        !Styling::Local(widget, QStringLiteral("border-style"))) {
        Styling::SetLocal(widget, QStringLiteral("border-style"), QStringLiteral("solid"));
    }
}

// A widget has no brush property of its own to bind, so a bound brush goes through this stand-in,
// a child of the widget, one per declaration. Deleting it ends the binding. A source value that is
// not a brush is a binding error, not a failure: the sheets' brush shows instead.
class BoundBrush : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariant Value READ Value WRITE SetValue)
public:
    BoundBrush(QWidget* widget, QString declaration)
        : QObject(widget), widget_(widget), declaration_(std::move(declaration)) {
        setObjectName(NameFor(declaration_));
    }
    static QString NameFor(const QString& declaration) { return QStringLiteral("twk-bound-") + declaration; }

    QVariant Value() const { return value_; }
    void SetValue(const QVariant& value) {
        value_ = value;
        ShowBrush(widget_, declaration_, value);
    }

private:
    QWidget* widget_;
    QString declaration_;
    QVariant value_;
};

void LocalBrush(QWidget* widget, const QString& declaration, const QVariant& value) {
    if (IsUnset(value)) {
        return;
    }
    if (value.isValid() && !IsBinding(value) && !IsBrush(value)) {
        ThrowInvalidCast(value, "QBrush");
    }
    // A new value or binding replaces an earlier binding.
    delete widget->findChild<BoundBrush*>(BoundBrush::NameFor(declaration), Qt::FindDirectChildrenOnly);
    if (IsBinding(value)) {
        value.value<Binding>().ApplyTo(new BoundBrush(widget, declaration), "Value");
        return;
    }
    ShowBrush(widget, declaration, value);
}

} // namespace

void SolidColorBrush_Color(QBrush& brush, const QVariant& given) {
    if (IsUnset(given)) {
        return;
    }
    // A brush here is a value, not an object a binding could keep updating: it takes the colour
    // the source holds now. A source holding no colour leaves the brush as it is.
    const QVariant value = IsBinding(given) ? given.value<Binding>().Read() : given;
    if (IsBinding(given) && value.metaType() != QMetaType::fromType<QColor>()) {
        return;
    }
    if (!value.isValid()) {
        throw NullReferenceException("Object reference not set to an instance of an object.");
    }
    if (value.metaType() != QMetaType::fromType<QColor>()) {
        ThrowInvalidCast(value, "QColor");
    }
    brush.setStyle(Qt::SolidPattern);
    brush.setColor(value.value<QColor>());
}

void TemplatedControl_Background(QWidget* control, const QVariant& value) {
    LocalBrush(control, QStringLiteral("background-color"), value);
}

void ContentControl_Content(QObject* control, const QVariant& value) {
    BindingOrNothing(control, "text", value);
}

void TextBlock_Foreground(QWidget* textBlock, const QVariant& value) {
    LocalBrush(textBlock, QStringLiteral("color"), value);
}

void SelectingItemsControl_SelectedItem(QObject* control, const QVariant& value) {
    BindingOrNothing(control, "SelectedItem", value);
}

void Border_Background(QWidget* border, const QVariant& value) {
    LocalBrush(border, QStringLiteral("background-color"), value);
}

void Border_BorderBrush(QWidget* border, const QVariant& value) {
    LocalBrush(border, QStringLiteral("border-color"), value);
}

void Panel_Background(QWidget* panel, const QVariant& value) {
    LocalBrush(panel, QStringLiteral("background-color"), value);
}

void DataGrid_SelectedItem(QObject* grid, const QVariant& value) {
    BindingOrNothing(grid, "SelectedItem", value);
}

void ToolTip_Tip(QWidget* control, const QVariant& value) {
    BindingOrNothing(control, "toolTip", value);
}

} // namespace twk::ui::XamlDynamicSetters

#include "XamlDynamicSetters.moc"
