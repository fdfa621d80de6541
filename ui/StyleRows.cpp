#include "ui/StyleRows.h"

#include "ui/XamlIlHelpers.h"

namespace twk::ui {

void PopulateStyleRows(XamlIlContext::ContextBase& context, StyleList& list,
                       const std::vector<StyleRow>& rows) {
    for (const StyleRow& row : rows) {
        auto* style = new Style(row.selectors);
        context.PushParent(style);
        for (const SetterSpec& spec : row.setters) {
            Setter setter{spec.property, QVariant()};
            if (spec.resource.isEmpty()) {
                XamlIlHelpers::SetSetterValue(setter, spec.value);
            } else {
                XamlIlHelpers::SetSetterValueFromResource(context, setter, spec.resource);
            }
            style->Setters().push_back(std::move(setter));
        }
        list.Add(style);
        context.PopParent();
    }
}

} // namespace twk::ui
