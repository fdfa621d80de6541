#pragma once

#include "ui/XamlServices.h"

#include <functional>
#include <mutex>

namespace twk::ui {

// A unit's table of type-name prefixes. One object per unit for the whole process; the table is
// built on first request and kept.
class XamlNamespaceInfo : public IXmlNamespaceInfoProvider {
public:
    using Prefixes = std::function<NamespaceTable()>;

    // Without further prefixes the unit carries no table at all.
    XamlNamespaceInfo() = default;
    // The table: the empty prefix (the standard namespaces), "x" (empty), then the unit's own.
    explicit XamlNamespaceInfo(Prefixes furtherPrefixes)
        : further_(std::move(furtherPrefixes)), hasTable_(true) {}

    const NamespaceTable& XmlNamespaces() const override;

    // Where an unprefixed type name is looked for: Qt's widget modules and this layer.
    static std::vector<NamespaceEntry> StandardNamespaces();

private:
    Prefixes further_;
    bool hasTable_ = false;
    mutable std::once_flag once_;
    mutable NamespaceTable table_;
};

} // namespace twk::ui
