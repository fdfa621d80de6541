#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

// Style classes and local style values of a widget. Classes live in the string-list property
// "class" that the style sheet matches with [class~="Accent"]; a change repolishes the widget so
// the sheet's rules follow at once.
namespace twk::ui::Styling {

inline constexpr const char* ClassProperty = "class";

QStringList Classes(const QWidget* widget);
bool HasClass(const QWidget* widget, const QString& name);
void SetClasses(QWidget* widget, const QStringList& classes);
void AddClass(QWidget* widget, const QString& name);
void RemoveClass(QWidget* widget, const QString& name);

// Sets (or with nullopt removes) one style-sheet declaration on this widget alone. Such values
// win over every rule of the application's sheets and do not reach the widget's children.
void SetLocal(QWidget* widget, const QString& property, const std::optional<QString>& value);
std::optional<QString> Local(const QWidget* widget, const QString& property);

// Re-reads the application's sheets for a widget whose matched properties changed.
void Repolish(QWidget* widget);

} // namespace twk::ui::Styling
