#include "App.h"

#include "client/GameClientService.h"
#include "patchserver/HttpPatchServerService.h"
#include "patchserver/IPatchServerService.h"

#include "ui/LauncherLook.h"

#if __has_include("Views/MainWindow.h")
#include "Views/MainWindow.h"
#define TWK_HAS_MAIN_WINDOW 1
#endif

namespace twk::launcher {

namespace {

// The window takes the view model as its data context and owns it from then on.
std::unique_ptr<QWidget> CreateMainWindow(const std::shared_ptr<GameClientService>& gameClient,
                                          const std::shared_ptr<IPatchServerService>& patchServer,
                                          std::unique_ptr<MainWindowViewModel>& viewModel) {
#if defined(TWK_HAS_MAIN_WINDOW)
    return std::make_unique<launcher::MainWindow>(gameClient, patchServer, std::move(viewModel));
#else
    (void)gameClient;
    (void)patchServer;
    (void)viewModel;
    return nullptr;
#endif
}

} // namespace

App::App(int& argc, char** argv) : ui::DesktopApplication(argc, argv) {}

App::~App() = default;

MainWindowViewModel* App::ViewModel() const {
#if defined(TWK_HAS_MAIN_WINDOW)
    if (const auto* window = dynamic_cast<launcher::MainWindow*>(mainWindow_.get())) {
        return window->ViewModel();
    }
#endif
    return viewModel_.get();
}

void App::Initialize() {
    LoadApplicationUnit(ui::LauncherLook::Unit());
}

void App::RegisterServices(ServiceRegistry& services, std::string patchServerUrl,
                           MainWindowViewModelOptions viewModelOptions) {
    services.AddSingleton<IPatchServerService>([url = std::move(patchServerUrl)](ServiceRegistry&) {
        return std::make_shared<HttpPatchServerService>(url);
    });
    services.AddSingleton<GameClientService>(
        [](ServiceRegistry&) { return std::make_shared<GameClientService>(); });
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
    ConfigureServices(*services_);
    const auto gameClient = services_->GetRequiredService<GameClientService>();
    const auto patchServer = services_->GetRequiredService<IPatchServerService>();
    viewModel_ = services_->CreateRequiredService<MainWindowViewModel>();
    mainWindow_ = CreateMainWindow(gameClient, patchServer, viewModel_);
    if (mainWindow_) {
        mainWindow_->show();
    }
}

} // namespace twk::launcher
