/*
 * Registers the launcher's application description as a unit and builds the application's look
 * when that unit populates its root. Populate makes a dark look and merges the Eclipse dictionary
 * into fresh resources. It installs them as the application resources, loads the Controls, Type
 * and Markdown sheets in that order and passes the whole look to Theme::Apply. Load runs the
 * registered unit against the application, and that is how Populate is reached.
 */
#include "ui/LauncherLook.h"

#include "ui/Eclipse.h"
#include "ui/LauncherStyles.h"
#include "ui/Theme.h"

#include <QApplication>

namespace twk::ui {

namespace {

// Maps the prefix local to the twk::launcher namespace, with no assembly name given.
XamlNamespaceInfo namespaceInfo{[] {
    return NamespaceTable{{QStringLiteral("local"), {{QStringLiteral("twk::launcher"), std::nullopt}}}};
}};

void Populate(const IServiceProvider* parentServiceProvider, QObject* root) {
    auto* app = qobject_cast<QApplication*>(root);
    PopulateUnit(LauncherLook::Unit(), parentServiceProvider, app, [&](XamlIlContext::ContextBase&) {
        LookDescription look;
        look.variant = ThemeVariant::Dark;
        look.palette = Eclipse::ThemePalette(look.variant);
        look.resources = new ResourceDictionary(app);
        look.resources->AddMergedDictionary(Eclipse::Load(look.resources));
        // The sheets take their resource values while they load, so the resources come first.
        ResourceDictionary::SetApplicationResources(look.resources);
        for (const XamlUnit* sheet :
             {&LauncherStyles::Controls(), &LauncherStyles::Type(), &LauncherStyles::Markdown()}) {
            look.styles.push_back(LauncherStyles::Load(*sheet, app));
        }
        Theme::Apply(*app, look);
    });
}

} // namespace

const XamlUnit& LauncherLook::Unit() {
    static const XamlUnit unit = XamlLoader::Registered(
        {QStringLiteral("TWK.Launcher"), QStringLiteral("/App"), QString(), &namespaceInfo, &Populate});
    return unit;
}

void LauncherLook::Load(QApplication& app) {
    XamlLoader::Load(Unit(), &app);
}

} // namespace twk::ui
