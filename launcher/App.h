#pragma once

#include "ServiceRegistry.h"
#include "ViewModels/MainWindowViewModel.h"

#include "ui/DesktopApplication.h"

#include <QWidget>

#include <memory>
#include <string>

#include "BuildConfig.h"

namespace twk::launcher {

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
    QWidget* MainWindow() const { return mainWindow_.get(); }
    // The view model, which the main window owns once it exists.
    MainWindowViewModel* ViewModel() const;

protected:
    // The registrations OnFrameworkInitializationCompleted builds from: the built-in addresses.
    virtual void ConfigureServices(ServiceRegistry& services);

private:
    // Declared in the order they may be torn down in reverse: the window goes before its view
    // model, the view model (which stops its work) before the services it uses.
    std::unique_ptr<ServiceRegistry> services_;
    std::unique_ptr<MainWindowViewModel> viewModel_; // until the window takes it over
    std::unique_ptr<QWidget> mainWindow_;
};

} // namespace twk::launcher
