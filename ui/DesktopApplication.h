#pragma once

#include <QApplication>

#include <exception>

#include "ui/XamlLoader.h"

namespace twk::ui {

// The application object of both programs. The lifetime calls Initialize (the look) and then
// OnFrameworkInitializationCompleted (the windows) before it runs the event loop. A failure that
// escapes an event handler ends the run and is kept for the lifetime to raise.
class DesktopApplication : public QApplication {
    Q_OBJECT
public:
    DesktopApplication(int& argc, char** argv);
    ~DesktopApplication() override;

    virtual void Initialize() = 0;
    virtual void OnFrameworkInitializationCompleted() = 0;

    // The first failure that escaped an event handler; it ended the run.
    std::exception_ptr UnhandledFailure() const { return unhandledFailure_; }

    bool notify(QObject* receiver, QEvent* event) override;

protected:
    // Loads the look's unit into this application, indexed under the application's class name so
    // that the application finds its unit by class as the windows do.
    void LoadApplicationUnit(XamlUnit unit);

private:
    std::exception_ptr unhandledFailure_;
};

} // namespace twk::ui
