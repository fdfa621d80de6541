#pragma once

#include "ServiceRegistry.h"
#include "ViewModels/MainWindowViewModel.h"

#include "ui/DesktopApplication.h"

#include <memory>
#include <string>

#include "BuildConfig.h"

namespace twk::launcher {

class MainWindow;

// The launcher's application object: the look of "App", the services, and the main window with
// its view model.
class App : public ui::DesktopApplication {
    Q_OBJECT
public:
    App(int& argc, char** argv);
    ~App() override;

    // Loads the application's look (palette, resources, styles) through the unit indexed for this
    // class.
    void Initialize() override;
    // Builds the services, then opens the main window with its view model as data context.
    void OnFrameworkInitializationCompleted() override;

    // The launcher's services, in this order: the patch-server client and the game-client
    // service as single instances, and a new main-window view model, built from those two, for
    // every request.
    static void RegisterServices(ServiceRegistry& services,
                                 std::string patchServerUrl = BuildConfig::PatchServerUrl,
                                 MainWindowViewModelOptions viewModelOptions = {});

    ServiceRegistry* Services() const { return services_.get(); }
    launcher::MainWindow* MainWindow() const { return mainWindow_.get(); }
    // The main window's data context, which the window owns.
    MainWindowViewModel* ViewModel() const;

protected:
    // The registrations OnFrameworkInitializationCompleted builds from: the built-in addresses.
    virtual void ConfigureServices(ServiceRegistry& services);

private:
    // Torn down in reverse: the window with its view model (which stops its work) goes before the
    // services they use.
    std::unique_ptr<ServiceRegistry> services_;
    std::unique_ptr<launcher::MainWindow> mainWindow_;
};

} // namespace twk::launcher
