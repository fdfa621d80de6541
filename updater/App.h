#pragma once

#include "ui/DesktopApplication.h"

#include <memory>

namespace twk::updater {

class UpdateWindow;

// The updater's application object: the look of "App" and the one window.
class App : public ui::DesktopApplication {
    Q_OBJECT
public:
    App(int& argc, char** argv);
    ~App() override;

    // Loads the application's look (palette, resources, styles) through the unit indexed for this
    // class.
    void Initialize() override;
    // Opens the update window for the launcher process named on the command line.
    void OnFrameworkInitializationCompleted() override;

    UpdateWindow* MainWindow() const { return mainWindow_.get(); }

private:
    std::unique_ptr<UpdateWindow> mainWindow_;
};

} // namespace twk::updater
