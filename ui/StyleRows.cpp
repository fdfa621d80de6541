#include "ui/StyleRows.h"

#include "ui/XamlIlHelpers.h"

namespace twk::ui {

void PopulateStyleRows(XamlIlContext::ContextBase& context, StyleList& list,
                       const std::vector<StyleRow>& rows) {
    for (const StyleRow& row : rows) {
        auto* style = new Style(row.selectors);
        context.PushParent(style);
        for (const SetterSpec& entry : row.setters) {
            Setter setter{entry.property, QVariant()};
            if (entry.resource.isEmpty()) {
                XamlIlHelpers::SetSetterValue(setter, entry.value);
            } else {
                XamlIlHelpers::SetSetterValueFromResource(context, setter, entry.resource);
            }
            style->Setters().push_back(std::move(setter));
        }
        list.Add(style);
        context.PopParent();
    }
}

} // namespace twk::ui
