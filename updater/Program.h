#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/AppBuilder.h"

namespace twk::updater {

// The updater's entry point. The launcher starts it from its own folder with one argument, its
// process id in decimal, and waits until it has exited.
class Program {
public:
    // Set once by Main before the window opens; empty when the command line names no process.
    static inline std::optional<std::int32_t> LauncherPid;

    // Runs the updater. Returns normally whatever the outcome: the launcher learns nothing from the
    // exit status, the outcome is shown in the window and written to the log.
    static void Main(int argc, char** argv);

    // The launcher's process id from the arguments after the program name: exactly one argument,
    // a 32-bit decimal integer with an optional sign and white space around it. Anything else
    // gives nothing.
    static std::optional<std::int32_t> ParseLauncherPid(const std::vector<std::string_view>& arguments);

    // Qt for the updater's App, with Qt's own diagnostics on standard error from Warning up.
    static ui::AppBuilder BuildAvaloniaApp();
};

} // namespace twk::updater
