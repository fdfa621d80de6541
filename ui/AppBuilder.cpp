/*
 * Creates the application through a factory that only Configure sets, since the constructor is
 * private. It can switch Qt's debug and info logging off before start-up, runs the event loop, and
 * raises afterwards any failure that escaped an event handler. It also routes Qt's run-time
 * libraries to a side folder.
 */
#include "ui/AppBuilder.h"

#include "ui/DesktopApplication.h"

#include "platform/LauncherNativeLibraries.h"

#include <QLoggingCategory>

#include <exception>

namespace twk::ui {

AppBuilder& AppBuilder::LogToTrace() {
    logToTrace_ = true;
    return *this;
}

int AppBuilder::StartWithClassicDesktopLifetime(int& argc, char** argv) const {
    if (logToTrace_) {
        // Set before the application exists, so that the platform plugin's start-up obeys it too.
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    }
    // The failure is copied out inside the block so that the application is destroyed before it is
    // rethrown.
    std::exception_ptr failure;
    int exitCode = 0;
    {
        const std::unique_ptr<DesktopApplication> app = factory_(argc, argv);
        app->setQuitOnLastWindowClosed(true);
        app->Initialize();
        app->OnFrameworkInitializationCompleted();
        exitCode = DesktopApplication::exec();
        failure = app->UnhandledFailure();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    return exitCode;
}

std::vector<std::string> AppBuilder::NativeBindings() {
    return {"Qt6Gui", "harfbuzz", "Qt6Core"};
}

void AppBuilder::RouteNativeLibraries() {
    LauncherNativeLibraries::Load(NativeBindings());
}

} // namespace twk::ui
