/*
 * Finds the client folder and version from the launcher settings file and starts the client
 * executable with its login arguments. Settings live in the file named by SettingsFileName and are
 * created with defaults when missing. Launch reads the settings on each call and holds an optional
 * launch guard for its whole run. It then opens a per-launch log when it can, wires the process's
 * output, error and exit events to it, and starts the process.
 */
#include "client/GameClientService.h"

#include <fmt/format.h>

#include "client/ClientOutputCapture.h"
#include "platform/Process.h"
#include "support/Exceptions.h"
#include "support/LocalTime.h"
#include "support/Log.h"
#include "support/Text.h"
#include "support/TextFile.h"

namespace twk {

namespace fs = std::filesystem;

namespace {

// Joined with single spaces and no quoting, only for the log lines; the process receives the
// arguments separately.
std::string JoinArguments(const std::vector<std::string>& arguments) {
    std::string joined;
    for (const auto& argument : arguments) {
        if (!joined.empty()) {
            joined += ' ';
        }
        joined += argument;
    }
    return joined;
}

} // namespace

GameClientService::GameClientService(LaunchGuardFactory guardFactory)
    : guardFactory_(std::move(guardFactory)) {}

std::optional<SettingsModel> GameClientService::LoadSettings() {
    Log::Information("Loading launcher settings");
    // Read and parse errors propagate. Only a missing file leads to defaults, which are saved at
    // once so the next call finds them.
    if (fs::exists(SettingsFileName)) {
        return SettingsModel::FromJson(Json::Parse(TextFile::ReadAll(SettingsFileName)));
    }
    Log::Warning("LauncherSettings.json file did not exist, creating default settings");
    SettingsModel settings = CreateDefaultSettings();
    SaveSettings(settings);
    return settings;
}

SettingsModel GameClientService::CreateDefaultSettings() {
    // The default client folder is DefaultClientFolderName under the current working folder, as an
    // absolute path.
    return SettingsModel((fs::current_path() / DefaultClientFolderName).string());
}

// Never throws: a failed save is only logged, and LoadSettings still returns the defaults it
// built.
void GameClientService::SaveSettings(const SettingsModel& settings) noexcept {
    try {
        TextFile::WriteAllAtomic(SettingsFileName, Json::Write(settings.ToJson()));
        Log::Information("Saved default LauncherSettings.json");
    } catch (const std::exception& ex) {
        Log::Error(ex, "Failed to save default LauncherSettings.json");
    } catch (...) {
    }
}

bool GameClientService::IsClientRunning() {
    return !Process::GetProcessIdsByName(ClientExecutableName).empty();
}

std::string GameClientService::GetClientFolderPath() const {
    const auto settings = LoadSettings();
    // Falls back to the same default folder as CreateDefaultSettings when the settings carry no
    // client path.
    std::string folder = settings && settings->ClientPath
                             ? *settings->ClientPath
                             : (fs::current_path() / DefaultClientFolderName).string();
    Log::Information("Got client folder path - {Path}", folder);
    return folder;
}

VersionIdentifier GameClientService::GetClientVersion() const {
    const fs::path file = fs::path(GetClientFolderPath()) / ClientVersionFileName;
    // A missing version file reads as the default VersionIdentifier. The text is trimmed first so
    // that surrounding whitespace such as a trailing line end does not reach Parse.
    if (!fs::exists(file)) {
        Log::Warning("Couldn't find patch version file at {Path}, using 0.0.0", file);
        return VersionIdentifier();
    }
    const std::string text(Text::Trim(TextFile::ReadAll(file)));
    Log::Information("Got client version - {Version}", text);
    return VersionIdentifier::Parse(text);
}

std::vector<std::string> GameClientService::BuildClientArguments(std::string_view host, std::int32_t port,
                                                                 std::optional<std::string_view> serverName) {
    // For host "h", port 7000 and no server name this gives --host h --login-port 7000; a blank
    // server name is also left out.
    std::vector<std::string> arguments{"--host", std::string(host), "--login-port", std::to_string(port)};
    if (serverName && !Text::IsBlank(*serverName)) {
        arguments.emplace_back("--server-name");
        arguments.emplace_back(*serverName);
    }
    return arguments;
}

fs::path GameClientService::BuildClientLogPath(std::chrono::local_seconds time, const fs::path& folder) {
    using namespace std::chrono;
    // Splits local time into its day and the time within that day. The name has one-second
    // resolution, so two launches in the same second ask for the same file and Create adds a
    // suffix.
    const auto day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss clock{time - day};
    return folder / fmt::format("client-{:04}{:02}{:02}_{:02}{:02}{:02}.log", static_cast<int>(date.year()),
                                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                                clock.hours().count(), clock.minutes().count(), clock.seconds().count());
}

void GameClientService::Launch(std::string_view host, std::int32_t port,
                               std::optional<std::string_view> serverName) const {
    const auto arguments = BuildClientArguments(host, port, serverName);
    const std::string clientFolder = GetClientFolderPath();

    // Held until this function returns, in every outcome.
    std::shared_ptr<void> guard;
    // No factory, or a factory that returns null for this folder, means no guard. The
    // shared_ptr<void> releases the guard both on return and on throw.
    if (guardFactory_) {
        if (auto launchGuard = guardFactory_(clientFolder)) {
            guard = launchGuard->GuardLaunch();
        }
    }

    const std::string joined = JoinArguments(arguments);
    Log::Information("Launching {ClientExecutable} {Args}", ClientExecutableName, joined);

    ProcessStartInfo info;
    info.FileName = fs::absolute(fs::path(clientFolder) / ClientExecutableName);
    info.Arguments = arguments;
    info.WorkingDirectory = clientFolder;
    // The client outlives us; once we are gone its pipes have no reader.
    info.IgnoreBrokenPipe = true;
    Log::Information("Starting game: {FileName} {Args} in {WorkingDir}", info.FileName, joined, clientFolder);

    const fs::path logPath = BuildClientLogPath(LocalTime::Now(), ClientLogFolderName);
    std::shared_ptr<ClientOutputCapture> capture;
    try {
        capture = ClientOutputCapture::Create(logPath);
        Log::Information("Client output (stdout/stderr) will be captured to {ClientLogPath}",
                         fs::absolute(capture->Path()));
    } catch (const IOException& ex) {
        Log::Warning(ex, "Could not create client log {ClientLogPath}; client output will not be captured",
                     logPath);
    } catch (const UnauthorizedAccessException& ex) {
        Log::Warning(ex, "Could not create client log {ClientLogPath}; client output will not be captured",
                     logPath);
    }

    ProcessEvents events;
    // Each handler holds its own shared_ptr copy. The two stream ends and the exit are the three
    // end events the capture counts down.
    if (capture) {
        info.RedirectStandardOutput = true;
        info.RedirectStandardError = true;
        events.OutputLines = [capture](auto lines) { capture->WriteLines("[stdout] ", lines); };
        events.OutputEnd = [capture] { capture->Complete(); };
        events.ErrorLines = [capture](auto lines) { capture->WriteLines("[stderr] ", lines); };
        events.ErrorEnd = [capture] { capture->Complete(); };
        events.Exited = [capture](std::optional<int> code) { capture->OnExited(code); };
    }
    try {
        Process::Start(info, std::move(events));
    } catch (...) {
        // The process never started, so no end event will arrive. Dispose closes the log and
        // leaves the live set before the error is rethrown.
        if (capture) {
            capture->Dispose();
        }
        throw;
    }
}

} // namespace twk
