#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace twk::ui {

class DesktopApplication;

// How both programs bring up Qt: which application class, where Qt's own diagnostics go, and the
// classic desktop lifetime that runs until the last window has closed.
class AppBuilder {
public:
    template <class TApp> static AppBuilder Configure() {
        AppBuilder builder;
        builder.factory_ = [](int& argc, char** argv) -> std::unique_ptr<DesktopApplication> {
            return std::make_unique<TApp>(argc, argv);
        };
        return builder;
    }

    // Qt's own diagnostics stay out of the programs' log: they go to standard error, and only from
    // Warning up.
    AppBuilder& LogToTrace();

    // Creates the application, calls Initialize and OnFrameworkInitializationCompleted, and runs
    // the event loop until the user interface ends. A failure that escaped an event handler is
    // raised again here, after the application is gone. Gives the event loop's exit code.
    int StartWithClassicDesktopLifetime(int& argc, char** argv) const;

    // The native libraries Qt opens at run time that the programs ship in their side folder:
    // 2D graphics, then text shaping, then Qt's core, whose plugin loader opens the platform,
    // style and image-format plugins.
    static std::vector<std::string> NativeBindings();
    // Routes those (and SQLite) to the side folder beside the executable, when it exists.
    static void RouteNativeLibraries();

private:
    AppBuilder() = default;

    std::function<std::unique_ptr<DesktopApplication>(int&, char**)> factory_;
    bool logToTrace_ = false;
};

} // namespace twk::ui
