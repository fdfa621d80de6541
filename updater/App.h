#pragma once

#include <QApplication>

#include <exception>
#include <memory>

namespace twk::updater {

class UpdateWindow;

// The updater's application object: the look of "App" and the one window.
class App : public QApplication {
    Q_OBJECT
public:
    App(int& argc, char** argv);
    ~App() override;

    // Loads the application's look (palette, resources, styles) through the unit indexed for this
    // class.
    void Initialize();
    // Opens the update window for the launcher process named on the command line.
    void OnFrameworkInitializationCompleted();

    UpdateWindow* MainWindow() const { return mainWindow_.get(); }

    // A failure that escaped an event handler; it ended the run.
    std::exception_ptr UnhandledFailure() const { return unhandledFailure_; }

    bool notify(QObject* receiver, QEvent* event) override;

private:
    std::unique_ptr<UpdateWindow> mainWindow_;
    std::exception_ptr unhandledFailure_;
};

} // namespace twk::updater
