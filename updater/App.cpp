#include "App.h"

#include "Program.h"
#include "UpdateWindow.h"

#include "ui/LookResources.h"
#include "ui/UpdaterLook.h"
#include "ui/XamlLoader.h"

#include <QIcon>

namespace twk::updater {

namespace {

// The look's unit, indexed for the application class so that the application loads it by class
// as the window does.
void IndexAppUnit() {
    static const bool indexed = [] {
        ui::XamlUnit unit = ui::UpdaterLook::Unit();
        unit.className = QString::fromLatin1(App::staticMetaObject.className());
        ui::XamlLoader::Register(std::move(unit));
        return true;
    }();
    (void)indexed;
}

} // namespace

App::App(int& argc, char** argv) : QApplication(argc, argv) {}

App::~App() = default;

void App::Initialize() {
    IndexAppUnit();
    ui::XamlLoader::Load(this);
    // Windows that name no icon of their own show the updater's.
    setWindowIcon(QIcon(ui::ResourcePathOf(QStringLiteral("avares://TWK.Launcher.Updater/Assets/icon.ico"))));
}

void App::OnFrameworkInitializationCompleted() {
    mainWindow_ = std::make_unique<UpdateWindow>(Program::LauncherPid);
    mainWindow_->show();
}

bool App::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        // Qt cannot carry a failure through its event loop; end the run and let Main report it.
        if (!unhandledFailure_) {
            unhandledFailure_ = std::current_exception();
        }
        exit(0);
        return false;
    }
}

} // namespace twk::updater
