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

// Brush properties are shown through the widget's own declarations, so they win over the sheets
// as a local value does.
void LocalBrush(QWidget* widget, const QString& declaration, const QVariant& value) {
    if (IsUnset(value)) {
        return;
    }
    if (IsBinding(value)) {
        ThrowInvalidCast(value, "QBrush");
    }
    if (!value.isValid()) {
        Styling::SetLocal(widget, declaration, std::nullopt);
        return;
    }
    if (value.metaType() != QMetaType::fromType<QBrush>()) {
        ThrowInvalidCast(value, "QBrush");
    }
    Styling::SetLocal(widget, declaration, QssColor(value.value<QBrush>().color()));
    if (declaration == QLatin1String("border-color") &&
        !Styling::Local(widget, QStringLiteral("border-style"))) {
        Styling::SetLocal(widget, QStringLiteral("border-style"), QStringLiteral("solid"));
    }
}

} // namespace

void SolidColorBrush_Color(QBrush& brush, const QVariant& value) {
    if (IsUnset(value)) {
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
