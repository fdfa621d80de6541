#pragma once

#include "ui/ResourceDictionary.h"
#include "ui/StyleList.h"
#include "ui/XamlDynamicSetters.h"
#include "ui/XamlLoader.h"

#include <QBrush>
#include <QColor>

// Building blocks of the two programs' resource dictionaries: colours as plain values, a brush per
// colour and the font families, both made on first look-up.
namespace twk::ui {

enum class ThemeVariant { Light, Dark };

// Registers the font files a reference names and gives the family. "avares://<program>/Assets/
// Fonts/Arkhip_font.ttf#Name" loads that embedded file, "…/Assets/Fonts/#Barlow" every font file
// of the folder. The family is the one named after '#' when a loaded file carries it, otherwise the
// family the file carries (a stand-in face under the expected file name). Each file is registered
// once per process.
FontFamily LoadFontFamily(const QString& reference);

// The embedded resource path (":/Assets/...") for a program resource address.
QString ResourcePathOf(const QString& address);

// Adds "<Key>Brush" for each colour key: a solid brush whose colour is the colour resource, looked
// up through the root object of the unit that owns the dictionary.
template <class TRoot>
void AddBrushResources(ResourceDictionary& dictionary, const QStringList& colorKeys, const XamlUnit& unit,
                       QObject* owner) {
    for (const QString& key : colorKeys) {
        dictionary.AddDeferred(
            key + QStringLiteral("Brush"),
            [&unit, key](const IServiceProvider& provider) {
                auto context = DeferredContext<TRoot>(unit, provider);
                QBrush brush;
                XamlDynamicSetters::SolidColorBrush_Color(brush, FindStaticResource(*context, key));
                return QVariant::fromValue(brush);
            },
            owner);
    }
}

// Adds a font resource made from its family reference on first look-up.
void AddFontResource(ResourceDictionary& dictionary, const QString& key, const QString& reference);

} // namespace twk::ui
