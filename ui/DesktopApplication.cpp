#include "ui/DesktopApplication.h"

#include <mutex>
#include <set>

namespace twk::ui {

DesktopApplication::DesktopApplication(int& argc, char** argv) : QApplication(argc, argv) {}

DesktopApplication::~DesktopApplication() = default;

bool DesktopApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        // Qt cannot carry a failure through its event loop; end the run and let Main report it.
        if (!unhandledFailure_) {
            unhandledFailure_ = std::current_exception();
        }
        exit(1);
        return false;
    }
}

void DesktopApplication::LoadApplicationUnit(XamlUnit unit) {
    // Indexed once per class: a second application object of the same class (tests) reuses it.
    static std::mutex mutex;
    static std::set<QString> indexed;
    const QString className = QString::fromLatin1(metaObject()->className());
    {
        std::lock_guard lock(mutex);
        if (indexed.insert(className).second) {
            unit.className = className;
            XamlLoader::Register(std::move(unit));
        }
    }
    XamlLoader::Load(this);
}

} // namespace twk::ui
