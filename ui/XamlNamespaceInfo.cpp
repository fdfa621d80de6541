/*
 * Builds a unit's prefix table once, on the first request, and returns the same table from then
 * on. An object built without further prefixes keeps an empty table.
 */
#include "ui/XamlNamespaceInfo.h"

namespace twk::ui {

const NamespaceTable& XamlNamespaceInfo::XmlNamespaces() const {
    // Concurrent first callers wait for a single build, and the unit's prefix function runs only
    // once.
    std::call_once(once_, [this] {
        if (!hasTable_) {
            return;
        }
        table_.emplace_back(QString(), StandardNamespaces());
        table_.emplace_back(QStringLiteral("x"), std::vector<NamespaceEntry>{});
        if (further_) {
            // The unit's entries come after "" and "x"; since the resolver stops at the first
            // match, a repeated "" or "x" among them is never used.
            for (auto& entry : further_()) {
                table_.push_back(std::move(entry));
            }
        }
    });
    return table_;
}

std::vector<NamespaceEntry> XamlNamespaceInfo::StandardNamespaces() {
    // Qt's classes live in the global namespace; the library tells them apart.
    return {
        {QString(), QStringLiteral("Qt6Core")},
        {QString(), QStringLiteral("Qt6Gui")},
        {QString(), QStringLiteral("Qt6Widgets")},
        {QStringLiteral("twk::ui"), QStringLiteral("twk_ui")},
    };
}

} // namespace twk::ui
