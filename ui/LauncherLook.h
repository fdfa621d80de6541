#pragma once

#include "ui/XamlLoader.h"

class QApplication;

namespace twk::ui {

// The launcher's application description "App": always the dark variant, the Eclipse dictionary
// as the application resources, and the sheets Controls, Type and Markdown in that order. Loaded
// once, before any window exists.
class LauncherLook {
public:
    static const XamlUnit& Unit();
    static void Load(QApplication& app);
};

} // namespace twk::ui
