/*
 * Puts a look into force for the whole application and remembers it. The palette is built from
 * named theme colours. Resources and style lists of the previous look are deleted unless the new
 * look reuses them, and the new ones are reparented to the application. Then the Fusion style,
 * palette, font, icon, style extras and the joined style sheet are set. The file-level variables
 * hold the look in force between calls, and ActiveStyles and ActiveStyleSheet read them.
 */
#include "ui/Theme.h"

#include "support/Exceptions.h"
#include "ui/ButtonKeys.h"
#include "ui/StyleExtras.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QPointer>
#include <QStyleFactory>

#include <algorithm>
#include <map>

namespace twk::ui {

namespace {

std::vector<StyleList*> activeStyles;
// A QPointer reads null once the dictionary is destroyed elsewhere, so Apply does not delete it a
// second time.
QPointer<ResourceDictionary> activeResources;
QString activeStyleSheet;

} // namespace

QPalette Theme::BuildPalette(const std::vector<std::pair<QString, QColor>>& entries) {
    // The map's range constructor keeps the first of any repeated name.
    std::map<QString, QColor> fluent(entries.begin(), entries.end());
    auto c = [&](const char* name) {
        const auto it = fluent.find(QLatin1String(name));
        if (it == fluent.end()) {
            throw ArgumentException(std::string("Palette entry ") + name + " is missing.", "entries");
        }
        return it->second;
    };
    const QColor accent = c("SystemAccentColor");
    QPalette palette;
    // The same roles are filled for all three groups; for Disabled, only the text colour and
    // Highlight differ.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        const QColor text = disabled ? c("SystemBaseMediumLowColor") : c("SystemBaseHighColor");
        palette.setColor(group, QPalette::Window, c("SystemRegionColor"));
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::Base, c("SystemAltHighColor"));
        palette.setColor(group, QPalette::AlternateBase, c("SystemListLowColor"));
        palette.setColor(group, QPalette::ToolTipBase, c("SystemChromeMediumLowColor"));
        palette.setColor(group, QPalette::ToolTipText, c("SystemBaseHighColor"));
        palette.setColor(group, QPalette::PlaceholderText, c("SystemBaseMediumColor"));
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::Button, c("SystemChromeMediumColor"));
        palette.setColor(group, QPalette::ButtonText, text);
        palette.setColor(group, QPalette::BrightText, c("SystemChromeWhiteColor"));
        palette.setColor(group, QPalette::Light, c("SystemBaseLowColor"));
        palette.setColor(group, QPalette::Midlight, c("SystemChromeMediumLowColor"));
        palette.setColor(group, QPalette::Mid, c("SystemBaseLowColor"));
        palette.setColor(group, QPalette::Dark, c("SystemChromeBlackHighColor"));
        palette.setColor(group, QPalette::Shadow, c("SystemChromeBlackMediumColor"));
        palette.setColor(group, QPalette::Highlight, disabled ? c("SystemChromeDisabledHighColor") : accent);
        palette.setColor(group, QPalette::HighlightedText, c("SystemAltHighColor"));
        palette.setColor(group, QPalette::Link, accent);
        palette.setColor(group, QPalette::LinkVisited, accent);
    }
    return palette;
}

void Theme::Apply(QApplication& app, const LookDescription& look) {
    // The application owns the look in force; one loaded before it goes.
    if (activeResources && activeResources != look.resources) {
        delete activeResources;
    }
    for (StyleList* old : activeStyles) {
        if (std::find(look.styles.begin(), look.styles.end(), old) == look.styles.end()) {
            delete old;
        }
    }
    activeResources = look.resources;
    if (look.resources) {
        look.resources->setParent(&app);
        look.resources->setObjectName(QStringLiteral("Resources"));
    }
    for (StyleList* list : look.styles) {
        list->setParent(&app);
    }

    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    app.setPalette(BuildPalette(look.palette));
    ResourceDictionary::SetApplicationResources(look.resources);

    // The body font is applied only when the resources hold BodyFont, and its pixel size is fixed
    // at 14.
    if (const auto body =
            look.resources ? look.resources->TryGetResource(QStringLiteral("BodyFont")) : std::nullopt) {
        QFont font(body->value<FontFamily>().name);
        font.setPixelSize(14);
        app.setFont(font);
    }
    app.setWindowIcon(QIcon(QStringLiteral(":/Assets/icon.ico")));

    activeStyles = look.styles;
    // Sheets are joined in the look's order, so a later list's rule beats an earlier rule of equal
    // specificity.
    activeStyleSheet.clear();
    for (const StyleList* list : look.styles) {
        activeStyleSheet += list->ToQss();
    }
    StyleExtras::Install(app, look.styles);
    // The keys of the kit the windows were drawn for come with the look, in both programs.
    ButtonKeys::Install(app);
    // This is set after StyleExtras::Install, so widgets repolished by the new sheet meet extras
    // that already hold the new style lists.
    app.setStyleSheet(activeStyleSheet);
}

const std::vector<StyleList*>& Theme::ActiveStyles() {
    return activeStyles;
}

QString Theme::ActiveStyleSheet() {
    return activeStyleSheet;
}

} // namespace twk::ui
