/*
 * Shared helpers for the UI tests: one lazily built QApplication with the launcher look, lookup of
 * a look's colours, a scoped collector of Qt warnings, and an exact-colour pixel search.
 * QtWarnings installs Collect as Qt's message handler and restores the previous one on
 * destruction. Collect and Messages share one list under a mutex.
 */
#include "UiTestApp.h"

#include "ui/LauncherLook.h"
#include "ui/ResourceDictionary.h"

#include <QBrush>

namespace twk::test {

namespace {

std::mutex warningsLock;
QStringList warnings;

void Collect(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtWarningMsg || type == QtCriticalMsg) {
        std::lock_guard lock(warningsLock);
        warnings.append(message);
    }
}

} // namespace

QApplication& TestApp() {
    // The lambda runs once, on the first call; argc and argv are static because QApplication needs
    // them valid for its whole life.
    static QApplication* app = [] {
        static int argc = 1;
        static char name[] = "test_ui";
        static char* argv[] = {name, nullptr};
        auto* created = new QApplication(argc, argv);
        ui::LauncherLook::Load(*created);
        return created;
    }();
    return *app;
}

QColor ResourceColor(const char* key) {
    TestApp();
    const QVariant value =
        ui::ResourceDictionary::ApplicationResources()->TryGetResource(QLatin1String(key)).value();
    return value.metaType() == QMetaType::fromType<QBrush>() ? value.value<QBrush>().color()
                                                             : value.value<QColor>();
}

QtWarnings::QtWarnings() : previous_(qInstallMessageHandler(&Collect)) {
    std::lock_guard lock(warningsLock);
    warnings.clear();
}

QtWarnings::~QtWarnings() {
    qInstallMessageHandler(previous_);
}

QStringList QtWarnings::Messages() const {
    std::lock_guard lock(warningsLock);
    return warnings;
}

// Clipping to the image first means an area partly outside is searched only where it overlaps, and
// an area wholly outside returns false. Colours are compared by rgb, so alpha is ignored.
bool HasPixel(const QImage& image, const QRect& area, const QColor& color) {
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            if (image.pixelColor(x, y).rgb() == color.rgb()) {
                return true;
            }
        }
    }
    return false;
}

} // namespace twk::test
