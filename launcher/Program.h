#pragma once

#include <string>

#include "ui/AppBuilder.h"

namespace twk::launcher {

// The launcher's entry point: prepares the process (working folder, log, leftovers of an
// interrupted self-update, native side libraries), then runs the user interface.
class Program {
public:
    static constexpr const char* LogFile = "logs/launcher.txt";

    // Runs the launcher until its user interface has ended. The arguments go to Qt unchanged; the
    // launcher reads none itself. Gives 0, or 1 after a failure that ended the user interface.
    static int Main(int argc, char** argv);
    // The same start-up with another application set-up; Main passes BuildAvaloniaApp().
    static int Main(int argc, char** argv, const ui::AppBuilder& builder);

    // Qt for the launcher's App, with Qt's own diagnostics on standard error from Warning up.
    static ui::AppBuilder BuildAvaloniaApp();

    // "Tarnwick launcher started - " + the system's description + ", " + the system's name +
    // ", x64". The last item is fixed text, whatever the processor.
    static std::string StartedLine();
};

} // namespace twk::launcher
