/*
 * Checks the resource dictionary that Eclipse::Load builds. It covers the key order and the
 * colours, the solid brushes made from those colours, and brushes and fonts being created on their
 * first look-up. It also covers font families taken from the embedded files, brushes looking up
 * colours in their own dictionary, and factory failure and duplicate keys. Free tests check font
 * references, resource paths and the two theme palette variants. Each fixture test gets a fresh
 * dictionary from SetUp, and one test swaps the application resources and restores them.
 */
#include "UiTestApp.h"

#include "support/Exceptions.h"
#include "ui/Eclipse.h"

#include <QBrush>
#include <QFontDatabase>

#include <gtest/gtest.h>

#include <memory>

namespace twk::ui {
namespace {

// One table row: a dictionary key and the colour it must hold, as 32-bit ARGB with alpha in the
// top byte.
struct ExpectedColor {
    const char* key;
    QRgb argb;
};

// Row order matters: the key-order test expects the colours in this order, then one brush per
// colour in the same order. The 18 rows give 18 colours plus 18 brushes, and the 2 fonts make the
// 38 entries asserted below.
constexpr ExpectedColor LauncherColors[] = {
    {"Ink900", 0xFF0A0908},     {"Ink800", 0xFF100E0C},      {"Ink700", 0xFF16130F},
    {"Dune800", 0xFF2A2017},    {"Dune700", 0xFF221A13},     {"Sand100", 0xFFE8E3D9},
    {"Sand300", 0xFFC4BAA9},    {"Sand500", 0xFF8A8072},     {"Spice", 0xFFD6975C},
    {"SpiceDeep", 0xFFC2703B},  {"Online", 0xFF7FB069},      {"Offline", 0xFFB05A5A},
    {"ErrorText", 0xFFF3B8AD},  {"ErrorGround", 0xFF2B1917}, {"Glass", 0x850C0A09},
    {"GlassSolid", 0xE00E0C0A}, {"Hair", 0x21E8E3D9},        {"HairStrong", 0x42E8E3D9},
};

class DictionaryTest : public ::testing::Test {
protected:
    // test::TestApp() is called before Eclipse::Load, and the raw pointer Load returns is handed
    // to dictionary_. Each test therefore owns a freshly loaded dictionary.
    void SetUp() override {
        test::TestApp();
        dictionary_.reset(Eclipse::Load());
    }
    std::unique_ptr<ResourceDictionary> dictionary_;
};

TEST_F(DictionaryTest, HoldsColoursThenBrushesThenFontsInOrder) {
    QStringList expected;
    for (const auto& color : LauncherColors) {
        expected.append(QLatin1String(color.key));
    }
    for (const auto& color : LauncherColors) {
        expected.append(QLatin1String(color.key) + QStringLiteral("Brush"));
    }
    expected << QStringLiteral("DisplayFont") << QStringLiteral("BodyFont");
    // 18 colours + 18 brushes + 2 fonts = 38; this is an ASSERT, so a wrong count stops the test
    // before the key list is compared.
    ASSERT_EQ(dictionary_->Count(), 38);
    EXPECT_EQ(dictionary_->Keys(), expected);
}

TEST_F(DictionaryTest, ColoursAndTheirBrushesHoldTheTableValues) {
    for (const auto& color : LauncherColors) {
        SCOPED_TRACE(color.key);
        const QString key = QLatin1String(color.key);
        EXPECT_FALSE(dictionary_->IsDeferred(key)); // colours are plain values
        EXPECT_EQ(dictionary_->TryGetResource(key)->value<QColor>().rgba(), color.argb);
        // The brush key is the colour key with "Brush" appended, so "Spice" pairs with
        // "SpiceBrush".
        const QVariant brush = *dictionary_->TryGetResource(key + QStringLiteral("Brush"));
        // The type is checked before value<QBrush>() is called. This keeps a non-brush entry from
        // being compared as a default brush.
        ASSERT_EQ(brush.metaType(), QMetaType::fromType<QBrush>());
        EXPECT_EQ(brush.value<QBrush>().style(), Qt::SolidPattern);
        EXPECT_EQ(brush.value<QBrush>().color().rgba(), color.argb);
    }
}

TEST_F(DictionaryTest, BrushesAndFontsAreMadeOnFirstLookUpOnly) {
    EXPECT_TRUE(dictionary_->IsDeferred(QStringLiteral("SpiceBrush")));
    EXPECT_TRUE(dictionary_->IsDeferred(QStringLiteral("BodyFont")));
    // This first look-up runs the factory. Afterwards only this entry is resolved: HairBrush,
    // untouched, stays deferred. The later look-up must return a value equal to this one.
    const QVariant first = *dictionary_->TryGetResource(QStringLiteral("SpiceBrush"));
    EXPECT_FALSE(dictionary_->IsDeferred(QStringLiteral("SpiceBrush")));
    EXPECT_TRUE(dictionary_->IsDeferred(QStringLiteral("HairBrush")));
    EXPECT_EQ(*dictionary_->TryGetResource(QStringLiteral("SpiceBrush")), first);

    // A second dictionary makes its own fonts but registers no font file again.
    dictionary_->TryGetResource(QStringLiteral("BodyFont"));
    // BodyFont is already resolved, so its font files are registered before the family count is
    // taken. A second dictionary must then leave the count unchanged.
    const qsizetype families = QFontDatabase::families().size();
    std::unique_ptr<ResourceDictionary> second(Eclipse::Load());
    second->TryGetResource(QStringLiteral("BodyFont"));
    second->TryGetResource(QStringLiteral("DisplayFont"));
    EXPECT_EQ(QFontDatabase::families().size(), families);
}

TEST_F(DictionaryTest, FontsNameTheFamiliesTheEmbeddedFilesCarry) {
    const auto display = dictionary_->TryGetResource(QStringLiteral("DisplayFont"))->value<FontFamily>();
    const auto body = dictionary_->TryGetResource(QStringLiteral("BodyFont"))->value<FontFamily>();
    EXPECT_EQ(display.name, QStringLiteral("Russo One"));
    EXPECT_EQ(body.name, QStringLiteral("Barlow"));
    // The style sheets ask for Barlow at 300 and 500: both cuts belong to the one family.
    const QStringList styles = QFontDatabase::styles(QStringLiteral("Barlow"));
    EXPECT_TRUE(styles.contains(QStringLiteral("Light")));
    EXPECT_TRUE(styles.contains(QStringLiteral("Medium")));
    EXPECT_TRUE(styles.contains(QStringLiteral("Bold")));
}

TEST_F(DictionaryTest, ABrushTakesItsColourFromTheDictionaryThatOwnsIt) {
    // The application resources name another "Spice"; the brush must not see it, because it is
    // looked up through the root object of the unit that made the brush.
    ResourceDictionary* const previous = ResourceDictionary::ApplicationResources();
    // The decoy lives on the stack. The previous application resources are put back before the
    // decoy goes out of scope at the end of the test.
    ResourceDictionary decoy;
    decoy.Add(QStringLiteral("Spice"), QColor(Qt::green));
    ResourceDictionary::SetApplicationResources(&decoy);
    const QColor color = dictionary_->TryGetResource(QStringLiteral("SpiceBrush"))->value<QBrush>().color();
    ResourceDictionary::SetApplicationResources(previous);
    // 0xFFD6975C is the table's Spice value, not green. So the brush took the colour from its own
    // dictionary.
    EXPECT_EQ(color.rgba(), 0xFFD6975Cu);
}

TEST_F(DictionaryTest, AFailingFactoryLeavesTheEntryDeferredAndDuplicateKeysAreRefused) {
    ResourceDictionary dictionary;
    int calls = 0;
    // The factory throws on its first call and returns 7 from then on; calls counts how many times
    // it ran.
    dictionary.AddDeferred(QStringLiteral("Broken"), [&](const IServiceProvider&) -> QVariant {
        if (++calls == 1) {
            throw InvalidOperationException("not yet");
        }
        return 7;
    });
    // The exception passes out of TryGetResource, and the entry is still deferred, so the next
    // look-up runs the factory again.
    EXPECT_THROW(dictionary.TryGetResource(QStringLiteral("Broken")), InvalidOperationException);
    EXPECT_TRUE(dictionary.IsDeferred(QStringLiteral("Broken")));
    EXPECT_EQ(dictionary.TryGetResource(QStringLiteral("Broken"))->toInt(), 7);
    EXPECT_EQ(dictionary.TryGetResource(QStringLiteral("Broken"))->toInt(), 7);
    // Two calls: the failing one and the first successful one. The third look-up was answered from
    // the stored value.
    EXPECT_EQ(calls, 2);
    // Re-adding a key throws ArgumentException, even after its deferred entry has been resolved to
    // a plain value.
    EXPECT_THROW(dictionary.Add(QStringLiteral("Broken"), 1), ArgumentException);
    // An unknown key yields an empty optional rather than an exception.
    EXPECT_FALSE(dictionary.TryGetResource(QStringLiteral("Missing")).has_value());
}

// When a reference names a file, the family is the one that file carries, whatever follows '#'.
// When it names a folder (path ends in '/'), the family is the name after '#', and it is kept even
// if no file in the folder has it.
TEST(FontReferenceTest, AFileGivesTheFamilyItCarriesAndAFolderTheNamedOne) {
    test::TestApp();
    struct Case {
        const char* reference;
        const char* family;
    };
    const Case cases[] = {
        // A stand-in face under the expected file name: the family the file carries.
        {"avares://TWK.Launcher/Assets/Fonts/Arkhip_font.ttf#Arkhip", "Russo One"},
        {"avares://TWK.Launcher.Updater/Assets/Fonts/Arkhip_font.ttf#Russo One", "Russo One"},
        {"avares://TWK.Launcher/Assets/Fonts/#Barlow", "Barlow"},
        // No file of the folder carries it: the name stays, and Qt falls back when drawing.
        {"avares://TWK.Launcher/Assets/Fonts/#Nowhere", "Nowhere"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LoadFontFamily(QLatin1String(c.reference)).name, QLatin1String(c.family)) << c.reference;
    }
    EXPECT_EQ(ResourcePathOf(QStringLiteral("avares://TWK.Launcher/Assets/icon.ico")),
              QStringLiteral(":/Assets/icon.ico"));
}

TEST(ThemePaletteTest, VariantsDifferOnlyInTheAccent) {
    const auto dark = Eclipse::ThemePalette(ThemeVariant::Dark);
    const auto light = Eclipse::ThemePalette(ThemeVariant::Light);
    // Palettes are ordered lists of name and colour pairs. Both variants must list the same names
    // in the same order, so they can be compared by index.
    ASSERT_EQ(dark.size(), 27u); // the accent and 26 further entries
    ASSERT_EQ(light.size(), dark.size());
    for (std::size_t i = 0; i < dark.size(); ++i) {
        EXPECT_EQ(dark[i].first, light[i].first);
        if (dark[i].first == QLatin1String("SystemAccentColor")) {
            // Dark takes the table's Spice value as its accent; light takes the SpiceDeep value.
            EXPECT_EQ(dark[i].second.rgba(), 0xFFD6975Cu);
            EXPECT_EQ(light[i].second.rgba(), 0xFFC2703Bu);
        } else {
            EXPECT_EQ(dark[i].second, light[i].second) << dark[i].first.toStdString();
        }
    }
    // Checks the one named entry's value directly, since the loop only compares the two variants
    // with each other.
    const auto lowest = std::find_if(dark.begin(), dark.end(), [](const auto& entry) {
        return entry.first == QLatin1String("SystemBaseMediumLowColor");
    });
    ASSERT_NE(lowest, dark.end());
    EXPECT_EQ(lowest->second.rgba(), 0xFF574B3Cu);
}

} // namespace
} // namespace twk::ui
