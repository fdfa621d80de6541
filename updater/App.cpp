#include "App.h"

#include "Program.h"
#include "UpdateWindow.h"

#include "ui/LookResources.h"
#include "ui/UpdaterLook.h"

#include <QIcon>

namespace twk::updater {

App::App(int& argc, char** argv) : ui::DesktopApplication(argc, argv) {}

App::~App() = default;

void App::Initialize() {
    LoadApplicationUnit(ui::UpdaterLook::Unit());
    // Windows that name no icon of their own show the updater's.
    setWindowIcon(QIcon(ui::ResourcePathOf(QStringLiteral("avares://TWK.Launcher.Updater/Assets/icon.ico"))));
}

void App::OnFrameworkInitializationCompleted() {
    mainWindow_ = std::make_unique<UpdateWindow>(Program::LauncherPid);
    mainWindow_->show();
}

} // namespace twk::updater
