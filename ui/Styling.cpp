/*
 * Keeps a widget's style classes and local declarations in dynamic properties and turns them into
 * something Qt's sheets act on. Class changes repolish the widget so that attribute selectors
 * match again, and local values become a one-rule sheet on the widget itself.
 */
#include "ui/Styling.h"

#include <QStyle>
#include <QVariantMap>
#include <QWidget>

namespace twk::ui::Styling {

namespace {

constexpr const char* LocalIdProperty = "twkLocalId";
constexpr const char* LocalValuesProperty = "twkLocalValues";

} // namespace

QStringList Classes(const QWidget* widget) {
    return widget->property(ClassProperty).toStringList();
}

bool HasClass(const QWidget* widget, const QString& name) {
    return Classes(widget).contains(name);
}

void SetClasses(QWidget* widget, const QStringList& classes) {
    widget->setProperty(ClassProperty, classes);
    Repolish(widget);
}

void AddClass(QWidget* widget, const QString& name) {
    QStringList classes = Classes(widget);
    if (!classes.contains(name)) {
        classes.append(name);
        SetClasses(widget, classes);
    }
}

void RemoveClass(QWidget* widget, const QString& name) {
    QStringList classes = Classes(widget);
    // removeAll drops every copy of the name; nothing is repolished when the name was absent.
    if (classes.removeAll(name) > 0) {
        SetClasses(widget, classes);
    }
}

void SetLocal(QWidget* widget, const QString& property, const std::optional<QString>& value) {
    QVariantMap values = widget->property(LocalValuesProperty).toMap();
    if (value) {
        values.insert(property, *value);
    } else {
        values.remove(property);
    }
    widget->setProperty(LocalValuesProperty, values);
    // A widget's own sheet would also reach its children; a selector on an identity that only this
    // widget carries keeps the values to itself.
    static quint64 nextId = 0;
    if (!widget->property(LocalIdProperty).isValid()) {
        widget->setProperty(LocalIdProperty, QString::number(++nextId));
    }
    if (values.contains(QStringLiteral("background-color"))) {
        // A plain QWidget paints a sheet background only when this attribute is set; the attribute
        // stays on after the value is removed.
        widget->setAttribute(Qt::WA_StyledBackground, true);
    }
    QString declarations;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        declarations += it.key() + QStringLiteral(": ") + it.value().toString() + QStringLiteral("; ");
    }
    // Keys come out in QMap's sorted order, e.g. '*[twkLocalId="3"] { background-color: rgba(0, 0,
    // 0, 255); color: red; }'. With no values left, the widget's sheet is cleared.
    widget->setStyleSheet(values.isEmpty()
                              ? QString()
                              : QStringLiteral("*[%1=\"%2\"] { %3}")
                                    .arg(QLatin1String(LocalIdProperty),
                                         widget->property(LocalIdProperty).toString(), declarations));
}

std::optional<QString> Local(const QWidget* widget, const QString& property) {
    const QVariantMap values = widget->property(LocalValuesProperty).toMap();
    if (!values.contains(property)) {
        return std::nullopt;
    }
    return values.value(property).toString();
}

void Repolish(QWidget* widget) {
    // Qt does not re-match property selectors when a dynamic property changes, so the style is
    // taken off and put back.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

} // namespace twk::ui::Styling
