#pragma once

#include "ui/StyleList.h"
#include "ui/XamlIlContext.h"

#include <QBrush>

// The tables that style units are written as: one row per style, setters holding either a value
// or the key of a resource that the row takes its value from when the unit loads.
namespace twk::ui {

struct SetterSpec {
    QString property;
    QVariant value;
    QString resource;
};

struct StyleRow {
    QString selectors;
    std::vector<SetterSpec> setters;
};

inline SetterSpec Res(const char* property, const char* key) {
    return {QLatin1String(property), QVariant(), QLatin1String(key)};
}

inline SetterSpec Val(const char* property, const QVariant& value) {
    return {QLatin1String(property), value, QString()};
}

inline QVariant Thickness(double left, double top, double right, double bottom) {
    return QVariant::fromValue(QMarginsF(left, top, right, bottom));
}

inline QVariant Thickness(double all) {
    return Thickness(all, all, all, all);
}

inline QVariant Transparent() {
    return QVariant::fromValue(QBrush(Qt::transparent));
}

// Creates each row's style under the list, as the innermost element while its setters are set.
void PopulateStyleRows(XamlIlContext::ContextBase& context, StyleList& list,
                       const std::vector<StyleRow>& rows);

} // namespace twk::ui
