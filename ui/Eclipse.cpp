/*
 * Holds the look's named colours and a system palette built from them. When its unit is loaded
 * into a dictionary, Populate adds each colour, a brush for each colour key and two font
 * resources. Unit registers with XamlLoader on first use, and Load makes a dictionary and loads
 * that unit into it. Colour lookups scan the table by key and throw for an unknown one, and
 * ThemePalette resolves each palette name through that lookup.
 */
#include "ui/Eclipse.h"

#include "support/Exceptions.h"

namespace twk::ui {

namespace {

struct ColorResource {
    const char* key;
    QRgb argb;
};

// Alpha first. The only place that spells out a colour of the look.
constexpr ColorResource Colors[] = {
    {"Ink900", 0xFF0A0908},      // darkest ground: text boxes, code, progress track
    {"Ink800", 0xFF100E0C},      // window ground
    {"Ink700", 0xFF16130F},      //
    {"Dune800", 0xFF2A2017},     // lighter than Dune700
    {"Dune700", 0xFF221A13},     // pressed buttons, selected grid rows
    {"Sand100", 0xFFE8E3D9},     // bright text, headings
    {"Sand300", 0xFFC4BAA9},     // ordinary text
    {"Sand500", 0xFF8A8072},     // muted and disabled text
    {"Spice", 0xFFD6975C},       // accent
    {"SpiceDeep", 0xFFC2703B},   // text selection, quote bar
    {"Online", 0xFF7FB069},      //
    {"Offline", 0xFFB05A5A},     //
    {"ErrorText", 0xFFF3B8AD},   // error text and frame
    {"ErrorGround", 0xFF2B1917}, // ground of error boxes
    {"Glass", 0x850C0A09},       // translucent panel ground, 52 %
    {"GlassSolid", 0xE00E0C0A},  // 88 %
    {"Hair", 0x21E8E3D9},        // hairlines, 13 %
    {"HairStrong", 0x42E8E3D9},  // button borders, 26 %
};

// The one palette value that no colour resource shares.
constexpr QRgb BaseMediumLow = 0xFF574B3C;

// A null colorKey stands for BaseMediumLow instead of a named colour.
struct PaletteEntry {
    const char* name;
    const char* colorKey;
};

// Each colorKey is looked up through ColorValue when ThemePalette runs, so a key missing from
// Colors throws there.
constexpr PaletteEntry Palette[] = {
    {"SystemAltHighColor", "Ink900"},
    {"SystemAltLowColor", "Ink900"},
    {"SystemAltMediumColor", "Ink900"},
    {"SystemAltMediumHighColor", "Ink900"},
    {"SystemAltMediumLowColor", "Ink900"},
    {"SystemBaseHighColor", "Sand100"},
    {"SystemBaseLowColor", "Dune800"},
    {"SystemBaseMediumColor", "Sand500"},
    {"SystemBaseMediumHighColor", "Sand300"},
    {"SystemBaseMediumLowColor", nullptr},
    {"SystemChromeAltLowColor", "Sand300"},
    {"SystemChromeBlackHighColor", "Ink900"},
    {"SystemChromeBlackLowColor", "Sand300"},
    {"SystemChromeBlackMediumColor", "Ink900"},
    {"SystemChromeBlackMediumLowColor", "Ink900"},
    {"SystemChromeDisabledHighColor", "Dune800"},
    {"SystemChromeDisabledLowColor", "Sand500"},
    {"SystemChromeGrayColor", "Sand500"},
    {"SystemChromeHighColor", "Sand500"},
    {"SystemChromeLowColor", "Ink800"},
    {"SystemChromeMediumColor", "Ink700"},
    {"SystemChromeMediumLowColor", "Dune700"},
    {"SystemChromeWhiteColor", "Sand100"},
    {"SystemListLowColor", "Ink700"},
    {"SystemListMediumColor", "Dune700"},
    {"SystemRegionColor", "Ink800"},
};

XamlNamespaceInfo namespaceInfo{[] { return NamespaceTable{}; }};

// Colours are added under their keys first, then brushes built for the same keys, then the display
// and body fonts.
void Populate(const IServiceProvider* parentServiceProvider, QObject* root) {
    auto* dictionary = qobject_cast<ResourceDictionary*>(root);
    PopulateUnit(Eclipse::Unit(), parentServiceProvider, dictionary, [&](XamlIlContext::ContextBase&) {
        const QStringList keys = Eclipse::ColorKeys();
        for (const QString& key : keys) {
            dictionary->Add(key, Eclipse::ColorValue(key));
        }
        AddBrushResources<ResourceDictionary>(*dictionary, keys, Eclipse::Unit(), dictionary);
        AddFontResource(*dictionary, QStringLiteral("DisplayFont"), Eclipse::DisplayFontReference);
        AddFontResource(*dictionary, QStringLiteral("BodyFont"), Eclipse::BodyFontReference);
    });
}

} // namespace

const QString Eclipse::DisplayFontReference =
    QStringLiteral("avares://TWK.Launcher/Assets/Fonts/Arkhip_font.ttf#Russo One");
const QString Eclipse::BodyFontReference = QStringLiteral("avares://TWK.Launcher/Assets/Fonts/#Barlow");

// The function-local static registers the unit on the first call only; later calls return the same
// unit.
const XamlUnit& Eclipse::Unit() {
    static const XamlUnit unit =
        XamlLoader::Registered({QStringLiteral("TWK.Launcher"), QStringLiteral("/Styles/Eclipse"), QString(),
                                &namespaceInfo, &Populate});
    return unit;
}

// The parent owns the new dictionary; with no parent the caller does.
ResourceDictionary* Eclipse::Load(QObject* parent) {
    auto* dictionary = new ResourceDictionary(parent);
    XamlLoader::Load(Unit(), dictionary);
    return dictionary;
}

// Keys come out in table order.
QStringList Eclipse::ColorKeys() {
    QStringList keys;
    for (const auto& color : Colors) {
        keys.append(QLatin1String(color.key));
    }
    return keys;
}

// A linear scan of the colour table; an unknown key throws an argument failure that names the key.
QColor Eclipse::ColorValue(const QString& key) {
    for (const auto& color : Colors) {
        if (key == QLatin1String(color.key)) {
            return QColor::fromRgba(color.argb);
        }
    }
    throw ArgumentException("No colour resource '" + key.toStdString() + "'.", "key");
}

// SystemAccentColor comes first, Spice for Dark and SpiceDeep for any other variant, followed by
// one entry per palette row in order: 27 entries in all.
std::vector<std::pair<QString, QColor>> Eclipse::ThemePalette(ThemeVariant variant) {
    std::vector<std::pair<QString, QColor>> entries;
    entries.emplace_back(
        QStringLiteral("SystemAccentColor"),
        ColorValue(variant == ThemeVariant::Dark ? QStringLiteral("Spice") : QStringLiteral("SpiceDeep")));
    for (const auto& entry : Palette) {
        entries.emplace_back(QLatin1String(entry.name), entry.colorKey
                                                            ? ColorValue(QLatin1String(entry.colorKey))
                                                            : QColor::fromRgba(BaseMediumLow));
    }
    return entries;
}

} // namespace twk::ui
