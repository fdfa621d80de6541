#pragma once

#include <QBrush>
#include <QVariant>

class QObject;
class QWidget;

// Property setters for values whose kind is known only when the view loads (a resource or a
// binding). Each takes the target and the value: UnsetValue() leaves the property alone, a Binding
// binds the property, a value of the property's type becomes the target's local value (for a
// brush, which may be absent, an invalid QVariant clears it). Any other value fails with
// InvalidCastException; an absent value for a property that must hold one (a colour) fails with
// NullReferenceException. The setters marked "binding or nothing" accept only a binding or an
// absent value. A later value or binding of a brush replaces an earlier binding of it. The colour
// of a brush, a value rather than an object, takes the bound source's colour once.
namespace twk::ui::XamlDynamicSetters {

void SolidColorBrush_Color(QBrush& brush, const QVariant& value);
void TemplatedControl_Background(QWidget* control, const QVariant& value);
// Binding or nothing; binds the Qt property "text".
void ContentControl_Content(QObject* control, const QVariant& value);
void TextBlock_Foreground(QWidget* textBlock, const QVariant& value);
// Binding or nothing; binds the property "SelectedItem" that our item widgets offer.
void SelectingItemsControl_SelectedItem(QObject* control, const QVariant& value);
void Border_Background(QWidget* border, const QVariant& value);
void Border_BorderBrush(QWidget* border, const QVariant& value);
void Panel_Background(QWidget* panel, const QVariant& value);
// Binding or nothing; binds the property "SelectedItem" that our item widgets offer.
void DataGrid_SelectedItem(QObject* grid, const QVariant& value);
// Binding or nothing; binds the Qt property "toolTip".
void ToolTip_Tip(QWidget* control, const QVariant& value);

} // namespace twk::ui::XamlDynamicSetters
