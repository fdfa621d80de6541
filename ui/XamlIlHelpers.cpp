/*
 * Reads and writes a style setter's value, and fills it from a resource while the context reports
 * the setter's value as the target property.
 */
#include "ui/XamlIlHelpers.h"

#include "ui/ResourceDictionary.h"

namespace twk::ui::XamlIlHelpers {

QVariant GetSetterValue(const Setter& setter) {
    return setter.value;
}

void SetSetterValue(Setter& setter, const QVariant& value) {
    setter.value = value;
}

const PropertyDescriptor* SetterValueProperty() {
    // Built once on first call; the returned pointer stays valid for the whole run.
    static const PropertyDescriptor property{QStringLiteral("Value"), QStringLiteral("object")};
    return &property;
}

void SetSetterValueFromResource(XamlIlContext::ContextBase& context, Setter& setter, const QString& key) {
    context.SetTargetProperty(SetterValueProperty());
    QVariant value;
    try {
        value = FindStaticResource(context, key);
    } catch (...) {
        // The target property is cleared on failure as well as success, so it does not stay set
        // for later look-ups through this context. On failure the setter keeps its old value.
        context.SetTargetProperty(nullptr);
        throw;
    }
    context.SetTargetProperty(nullptr);
    SetSetterValue(setter, value);
}

} // namespace twk::ui::XamlIlHelpers
