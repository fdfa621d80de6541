/*
 * Describes the updater's look as a loadable unit. Populate builds a dark LookDescription with
 * colour, brush and font resources, fills its styles from the row table and applies it through
 * Theme::Apply. Unit registers the unit once, with Populate as its callback, and Load hands the
 * application to the loader as the root.
 */
#include "ui/UpdaterLook.h"

#include "ui/Eclipse.h"
#include "ui/StyleRows.h"
#include "ui/Theme.h"

#include <QApplication>

namespace twk::ui {

namespace {

XamlNamespaceInfo namespaceInfo; // the updater's units carry no prefix table

std::vector<StyleRow> Rows() {
    // Rows apply in order, so refinements follow their base. QLabel.Status.Error replaces only
    // QLabel.Status's Foreground, and QPushButton:hover replaces the button's background, border
    // colour and text colour. LetterSpacing, LineHeight, TextWrapping and TextVisible are
    // code-applied and are left out of the generated sheet.
    return {
        {"QLabel",
         {Res("FontFamily", "BodyFont"), Val("FontWeight", 300), Res("Foreground", "Sand300Brush")}},
        {"QLabel.Kicker",
         {Val("FontSize", 11), Val("FontWeight", 500), Val("LetterSpacing", 3),
          Res("Foreground", "SpiceBrush")}},
        {"QLabel.Heading",
         {Res("FontFamily", "DisplayFont"), Val("FontSize", 22), Res("Foreground", "Sand100Brush")}},
        {"QLabel.Body", {Val("FontSize", 14), Val("LineHeight", 21), Val("TextWrapping", "Wrap")}},
        {"QLabel.Status", {Val("FontSize", 12), Val("FontWeight", 500), Res("Foreground", "Sand500Brush")}},
        {"QLabel.Status.Error", {Res("Foreground", "OfflineBrush")}},
        {"QProgressBar",
         {Val("MinHeight", 3), Val("Height", 3), Val("CornerRadius", 0), Res("Background", "Dune800Brush"),
          Val("BorderThickness", Thickness(0)), Val("TextVisible", false)}},
        {"QProgressBar::chunk", {Res("Background", "SpiceBrush"), Val("CornerRadius", 0)}},
        {"QPushButton",
         {Val("Background", Transparent()), Res("BorderBrush", "HairStrongBrush"),
          Val("BorderThickness", Thickness(1)), Val("CornerRadius", 0), Res("Foreground", "Sand300Brush"),
          Res("FontFamily", "BodyFont"), Val("FontWeight", 500), Val("Padding", Thickness(18, 7, 18, 7))}},
        {"QPushButton:hover",
         {Val("Background", Transparent()), Res("BorderBrush", "SpiceBrush"),
          Res("Foreground", "Sand100Brush")}},
    };
}

void Populate(const IServiceProvider* parentServiceProvider, QObject* root) {
    auto* app = qobject_cast<QApplication*>(root);
    PopulateUnit(UpdaterLook::Unit(), parentServiceProvider, app, [&](XamlIlContext::ContextBase& context) {
        LookDescription look;
        look.variant = ThemeVariant::Dark;
        look.palette = Eclipse::ThemePalette(look.variant);
        look.resources = new ResourceDictionary;
        // Colours are added first, in ColorKeys order, then brushes made from the same keys, then
        // the two fonts.
        const QStringList keys = UpdaterLook::ColorKeys();
        for (const QString& key : keys) {
            look.resources->Add(key, Eclipse::ColorValue(key));
        }
        // The brushes find their colours through the application, whose resources these are.
        AddBrushResources<QApplication>(*look.resources, keys, UpdaterLook::Unit(), app);
        AddFontResource(
            *look.resources, QStringLiteral("DisplayFont"),
            QStringLiteral("avares://TWK.Launcher.Updater/Assets/Fonts/Arkhip_font.ttf#Russo One"));
        AddFontResource(*look.resources, QStringLiteral("BodyFont"),
                        QStringLiteral("avares://TWK.Launcher.Updater/Assets/Fonts/#Barlow"));
        // Set here already, before Theme::Apply sets it again, so application-resource lookups
        // made while the style rows are built see these entries.
        ResourceDictionary::SetApplicationResources(look.resources);

        auto* styles = new StyleList;
        // The list is the parent while rows are populated, and PopulateStyleRows pushes each style
        // above it in turn.
        context.PushParent(styles);
        PopulateStyleRows(context, *styles, Rows());
        context.PopParent();
        look.styles.push_back(styles);
        Theme::Apply(*app, look);
    });
}

} // namespace

const XamlUnit& UpdaterLook::Unit() {
    // A function-local static, so the unit is registered on the first call only and the same unit
    // is returned afterwards.
    static const XamlUnit unit =
        XamlLoader::Registered({QStringLiteral("TWK.Launcher.Updater"), QStringLiteral("/App"), QString(),
                                &namespaceInfo, &Populate});
    return unit;
}

void UpdaterLook::Load(QApplication& app) {
    XamlLoader::Load(Unit(), &app);
}

QStringList UpdaterLook::ColorKeys() {
    return {QStringLiteral("Ink900"),    QStringLiteral("Ink800"),  QStringLiteral("Dune800"),
            QStringLiteral("Sand100"),   QStringLiteral("Sand300"), QStringLiteral("Sand500"),
            QStringLiteral("Spice"),     QStringLiteral("Offline"), QStringLiteral("Hair"),
            QStringLiteral("HairStrong")};
}

} // namespace twk::ui
