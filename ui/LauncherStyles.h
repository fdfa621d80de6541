#pragma once

#include "ui/StyleList.h"
#include "ui/XamlLoader.h"

namespace twk::ui {

// The launcher's three style sheets, in the order they apply: "Styles/Controls" (the standard
// widgets and the classes Accent, Compact and MainBox), "Styles/Type" (H1 to H3 and Kicker labels)
// and "Styles/Markdown" (the news viewer's blocks). Resource keys are resolved when a sheet loads.
class LauncherStyles {
public:
    static const XamlUnit& Controls();
    static const XamlUnit& Type();
    static const XamlUnit& Markdown();

    // Builds a sheet through its unit.
    static StyleList* Load(const XamlUnit& unit, QObject* parent = nullptr);
};

} // namespace twk::ui
