#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/LaunchGuard.h"
#include "client/SettingsModel.h"
#include "versions/VersionIdentifier.h"

namespace twk {

// The game client as the launcher sees it: its folder (from the settings file in the working
// folder), its installed version, whether it runs, and its start with recorded output. Holds no
// state of its own; the settings file is read again on every call.
class GameClientService {
public:
    static constexpr const char* SettingsFileName = "LauncherSettings.json";
    static constexpr const char* ClientVersionFileName = "emberhold.version.txt";
    static constexpr const char* ClientExecutableName = "TWK.Client";
    static constexpr const char* DefaultClientFolderName = "client";
    static constexpr const char* ClientLogFolderName = "logs";

    // guardFactory makes the guard that a start holds; by default none is held.
    explicit GameClientService(LaunchGuardFactory guardFactory = {});

    // The settings from the file, created with the defaults when missing; none when the file
    // holds the JSON value null. Invalid JSON or a missing "ClientPath" raise JsonException.
    static std::optional<SettingsModel> LoadSettings();
    // "client" in the working folder.
    static SettingsModel CreateDefaultSettings();
    // Replaces the settings file whole; a failure is logged, never raised.
    static void SaveSettings(const SettingsModel& settings) noexcept;
    // True while a process of the current user runs the program "TWK.Client".
    static bool IsClientRunning();

    std::string GetClientFolderPath() const;
    // The installed version, 0.0.0 when the client has no version file.
    VersionIdentifier GetClientVersion() const;

    static std::vector<std::string> BuildClientArguments(std::string_view host, std::int32_t port,
                                                         std::optional<std::string_view> serverName);
    // folder/client-yyyyMMdd_HHmmss.log for a local time.
    static std::filesystem::path BuildClientLogPath(std::chrono::local_seconds time,
                                                    const std::filesystem::path& folder);
    // Starts the client for a server and returns once it runs, without waiting for it; its
    // output goes to a new log in "logs". Raises the guard's failure, or the start's.
    void Launch(std::string_view host, std::int32_t port, std::optional<std::string_view> serverName) const;

private:
    LaunchGuardFactory guardFactory_;
};

} // namespace twk
