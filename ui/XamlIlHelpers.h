#pragma once

#include "ui/StyleList.h"
#include "ui/XamlIlContext.h"

namespace twk::ui::XamlIlHelpers {

QVariant GetSetterValue(const Setter& setter);
void SetSetterValue(Setter& setter, const QVariant& value);

// Describes a style setter's value while a resource reference provides it: named "Value", of
// type object; made on first use and then kept.
const PropertyDescriptor* SetterValueProperty();

// Gives a setter the value of a resource key, looked up through the context with the setter's
// value as the target property for the time of the look-up.
void SetSetterValueFromResource(XamlIlContext::ContextBase& context, Setter& setter, const QString& key);

} // namespace twk::ui::XamlIlHelpers
