/*
 * Builds styles from row tables. Each row becomes a Style whose setters take either a literal
 * value or a named resource, and the finished style is handed to the list.
 */
#include "ui/StyleRows.h"

#include <memory>

#include "ui/XamlIlHelpers.h"

namespace twk::ui {

void PopulateStyleRows(XamlIlContext::ContextBase& context, StyleList& list,
                       const std::vector<StyleRow>& rows) {
    for (const StyleRow& row : rows) {
        // Owned here until the list takes it: a setter naming a missing resource throws.
        auto style = std::make_unique<Style>(row.selectors);
        // The style stays the innermost parent while its setters are set, and is popped only after
        // the list has taken it.
        context.PushParent(style.get());
        for (const SetterSpec& entry : row.setters) {
            Setter setter{entry.property, QVariant()};
            if (entry.resource.isEmpty()) {
                XamlIlHelpers::SetSetterValue(setter, entry.value);
            } else {
                XamlIlHelpers::SetSetterValueFromResource(context, setter, entry.resource);
            }
            style->Setters().push_back(std::move(setter));
        }
        list.Add(style.release());
        context.PopParent();
    }
}

} // namespace twk::ui
