/*
 * Builds the launcher's application object. Initialize loads the look; once the framework is
 * ready, OnFrameworkInitializationCompleted creates the service registry, fills it through the
 * overridable ConfigureServices, resolves the two single-instance services and a new view model,
 * and hands all three to the main window it shows.
 */
#include "App.h"

#include "addons/AddonInstallation.h"
#include "client/GameClientService.h"
#include "patchserver/HttpPatchServerService.h"
#include "patchserver/IPatchServerService.h"

#include "ui/LauncherLook.h"

#include "Views/MainWindow.h"

namespace twk::launcher {

App::App(int& argc, char** argv) : ui::DesktopApplication(argc, argv) {}

App::~App() = default;

MainWindowViewModel* App::ViewModel() const {
    // Null until OnFrameworkInitializationCompleted has created the window.
    return mainWindow_ ? mainWindow_->ViewModel() : nullptr;
}

void App::Initialize() {
    LoadApplicationUnit(ui::LauncherLook::Unit());
}

void App::RegisterServices(ServiceRegistry& services, std::string patchServerUrl,
                           MainWindowViewModelOptions viewModelOptions) {
    // The address is moved into the factory, so the caller's string is not needed afterwards.
    services.AddSingleton<IPatchServerService>([url = std::move(patchServerUrl)](ServiceRegistry&) {
        return std::make_shared<HttpPatchServerService>(url);
    });
    services.AddSingleton<GameClientService>(
        // A client start takes the addon operation lock of its folder, as addon operations do.
        [](ServiceRegistry&) {
            return std::make_shared<GameClientService>(addons::AddonInstallation::LaunchGuards());
        });
    services.AddTransient<MainWindowViewModel>(
        [options = std::move(viewModelOptions)](ServiceRegistry& registry) {
            return std::make_unique<MainWindowViewModel>(registry.GetRequiredService<IPatchServerService>(),
                                                         registry.GetRequiredService<GameClientService>(),
                                                         options);
        });
}

void App::ConfigureServices(ServiceRegistry& services) {
    RegisterServices(services);
}

void App::OnFrameworkInitializationCompleted() {
    services_ = std::make_unique<ServiceRegistry>();
    // ConfigureServices is virtual, so a derived App can replace the registrations before anything
    // is resolved from them.
    ConfigureServices(*services_);
    const auto gameClient = services_->GetRequiredService<GameClientService>();
    const auto patchServer = services_->GetRequiredService<IPatchServerService>();
    // The view model is transient and comes back as a unique pointer, which is moved into the
    // window below.
    auto viewModel = services_->CreateRequiredService<MainWindowViewModel>();
    // The window takes the view model as its data context and owns it from then on.
    mainWindow_ = std::make_unique<launcher::MainWindow>(gameClient, patchServer, std::move(viewModel));
    mainWindow_->show();
}

} // namespace twk::launcher
