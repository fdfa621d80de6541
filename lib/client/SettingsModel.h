#pragma once

#include <optional>
#include <string>

#include "support/Json.h"

namespace twk {

// The launcher's own settings, stored as "LauncherSettings.json" in its folder.
class SettingsModel {
public:
    explicit SettingsModel(std::optional<std::string> clientPath) : ClientPath(std::move(clientPath)) {}

    // The game-client folder; absent when the file holds null for it.
    std::optional<std::string> ClientPath;

    // Reads a settings document: member names in any letter case, "ClientPath" required (string or
    // null). The JSON value null gives no settings. Raises JsonException otherwise.
    static std::optional<SettingsModel> FromJson(const Json::Value& value);
    Json::Value ToJson() const;
};

} // namespace twk
