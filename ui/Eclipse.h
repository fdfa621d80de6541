#pragma once

#include "ui/LookResources.h"

#include <utility>
#include <vector>

namespace twk::ui {

// The launcher's resource dictionary "Styles/Eclipse": 18 colours, a brush per colour and the two
// font families, 38 entries. Every colour of both programs' looks comes from here.
class Eclipse {
public:
    static const XamlUnit& Unit();
    // Builds the dictionary through its unit.
    static ResourceDictionary* Load(QObject* parent = nullptr);

    // The 18 colour keys in dictionary order.
    static QStringList ColorKeys();
    // Fails with an argument failure for a key that is not a colour of the dictionary.
    static QColor ColorValue(const QString& key);

    static const QString DisplayFontReference;
    static const QString BodyFontReference;

    // The theme's palette entries (Fluent resource names) for a variant, in table order; the two
    // variants differ only in the accent colour.
    static std::vector<std::pair<QString, QColor>> ThemePalette(ThemeVariant variant);
};

} // namespace twk::ui
