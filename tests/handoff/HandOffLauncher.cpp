// The launcher's side of the hand-off, built as "TWK.Launcher": from its own folder, with the
// launcher's log, it starts the updater beside it through the launcher's own hand-off and waits, as
// the launcher's Play/Patch press does. The updater normally stops it during the wait.
#include "Common.h"
#include "Program.h"

#include "platform/Process.h"
#include "support/Log.h"

#include <filesystem>

int main() {
    twk::Process::IgnoreBrokenPipe();
    std::filesystem::current_path(twk::Process::CurrentExecutableFolder());
    twk::Log::Configure(twk::Log::FileSinkOptions{twk::launcher::Program::LogFile});
    twk::launcher::Common::UpdateLauncher(twk::Process::CurrentId());
    twk::Log::Error("The updater returned without stopping the launcher");
    twk::Log::CloseAndFlush();
    return 1;
}
