#include "Program.h"

#include "App.h"

#include "files/FileReplacement.h"
#include "platform/LauncherNativeLibraries.h"
#include "platform/Process.h"
#include "support/Log.h"

#include <exception>
#include <filesystem>
#include <functional>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/utsname.h>
#endif

namespace twk::launcher {

namespace fs = std::filesystem;

namespace {

struct SystemNames {
    std::string Description; // name, release and version, as the system reports them
    std::string Name;
};

SystemNames GetSystemNames() {
#if defined(_WIN32)
    return {"Microsoft Windows", "Windows"};
#else
    struct utsname names {};
    if (::uname(&names) != 0) {
        return {"Unknown", "Unknown"};
    }
    return {std::string(names.sysname) + " " + names.release + " " + names.version, names.sysname};
#endif
}

// A start-up step that fails is reported and start-up goes on: a launcher that cannot tidy its
// folder or route its libraries can still show its window and say what is wrong.
void Step(const char* failureMessage, const std::function<void()>& step) {
    try {
        step();
    } catch (const std::exception& ex) {
        Log::Error(ex, failureMessage);
    }
}

} // namespace

std::string Program::StartedLine() {
    const SystemNames names = GetSystemNames();
    return "Tarnwick launcher started - " + names.Description + ", " + names.Name + ", x64";
}

ui::AppBuilder Program::BuildAvaloniaApp() {
    return ui::AppBuilder::Configure<App>().LogToTrace();
}

int Program::Main(int argc, char** argv) {
    return Main(argc, argv, BuildAvaloniaApp());
}

int Program::Main(int argc, char** argv, const ui::AppBuilder& builder) {
    // Every relative path of the launcher (settings, logs, version files, portal address, the
    // updater) is taken against its own folder, wherever it was started from.
    const fs::path baseFolder = Process::CurrentExecutableFolder();
    Step("Could not make the launcher's folder the working directory", [&] { fs::current_path(baseFolder); });
    Step("Could not open the launcher's log file", [] { Log::Configure(Log::FileSinkOptions{LogFile}); });
    Step("Could not delete the files left behind by a launcher update", [&] {
        FileReplacement::DeleteMovedAside({baseFolder, baseFolder / LauncherNativeLibraries::SideFolderName});
    });
    Step("Could not route the native libraries", [] { ui::AppBuilder::RouteNativeLibraries(); });
    // One finished text: the system's description may hold braces.
    Log::Information("{StartedLine}", StartedLine());

    try {
        builder.StartWithClassicDesktopLifetime(argc, argv);
    } catch (const std::exception& ex) {
        Log::Fatal(ex, "Unhandled exception running launcher");
        return 1;
    } catch (...) {
        Log::Write(Log::Level::Fatal, nullptr, "Unhandled exception running launcher");
        return 1;
    }
    Log::Information("Tarnwick launcher exited");
    return 0;
}

} // namespace twk::launcher
