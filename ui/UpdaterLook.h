#pragma once

#include "ui/XamlLoader.h"

class QApplication;

namespace twk::ui {

// The updater's application description "App": the dark variant with the same palette as the
// launcher's (dark only), 22 resources placed directly in the application resources (ten of the
// launcher's colours, their brushes, the two fonts) and nine styles of its own.
class UpdaterLook {
public:
    static const XamlUnit& Unit();
    static void Load(QApplication& app);

    // The ten colour keys the updater shares with the launcher, in resource order.
    static QStringList ColorKeys();
};

} // namespace twk::ui
