/*
 * Builds the server list. The portal address is read first, and a failure there ends the call;
 * then "servers.json" and the portal's "/api/status" are each tried in their own catch block, so
 * either may fail, be logged and contribute nothing. The combined entries are then filtered:
 * nameless ones are dropped, and later entries whose lower-cased name was already seen are
 * dropped, so a local entry wins over a portal entry of the same name.
 */
#include "status/ServerStatusService.h"

#include <filesystem>
#include <unordered_set>

#include "BuildConfig.h"
#include "status/PortalAddress.h"
#include "support/Exceptions.h"
#include "support/Http.h"
#include "support/Log.h"
#include "support/Text.h"
#include "support/TextFile.h"
#include "support/Unicode.h"

namespace twk {

namespace fs = std::filesystem;

namespace {

void ThrowIfStopped(const std::stop_token& stop) {
    if (stop.stop_requested()) {
        throw OperationCanceledException();
    }
}

} // namespace

ServerStatusService::ServerStatusService(std::string builtInPortalUrl)
    : builtInPortalUrl_(std::move(builtInPortalUrl)) {}

ServerStatusService::ServerStatusService() : ServerStatusService(BuildConfig::PortalUrl) {}

std::vector<std::shared_ptr<ServerStatus>>
ServerStatusService::GetServerStatuses(std::stop_token stop) const {
    std::vector<std::shared_ptr<ServerStatus>> found;

    // Outside both catch blocks, so a read failure or a stop here propagates to the caller.
    const std::string portal = PortalAddress::ReadText(builtInPortalUrl_, stop);

    if (fs::exists(LocalServersFileName)) {
        try {
            // A stop here is caught below like a parse error: it is logged and the portal request
            // is still made.
            ThrowIfStopped(stop);
            const Json::Value document = Json::Parse(TextFile::ReadAll(LocalServersFileName));
            // Null is rejected with its own message; any other non-array is rejected by
            // ListFromJson.
            if (document.is_null()) {
                throw JsonException("The server list holds the JSON value null.");
            }
            auto local = ServerStatus::ListFromJson(document);
            found.insert(found.end(), local.begin(), local.end());
        } catch (const std::exception& ex) {
            Log::Error(ex, "Failed to parse local server configuration");
        }
    }

    try {
        if (!Text::StartsWithIgnoreCase(portal, "http://") &&
            !Text::StartsWithIgnoreCase(portal, "https://")) {
            throw InvalidOperationException("An invalid request URI was provided. The request URI must be an "
                                            "absolute http or https address: '" +
                                            portal + "'.");
        }
        const HttpClient http;
        // The path is appended as is, so an address ending in "/" produces "//api/status".
        const std::string body = http.GetString(portal + "/api/status", stop);
        if (const auto response = ServerStatusResponse::FromJson(Json::Parse(body));
            response && response->Data) {
            found.insert(found.end(), response->Data->begin(), response->Data->end());
        }
    } catch (const std::exception& ex) {
        Log::Error(ex, "Unable to get server status from TWK API endpoint");
    }

    std::vector<std::shared_ptr<ServerStatus>> result;
    // Names are told apart the way the user reads them: lower-cased in the user's language, in
    // every script.
    std::unordered_set<std::string> names;
    for (auto& status : found) {
        // One nameless entry must not empty the whole list.
        if (!status || !status->ServerName()) {
            Log::Warning("Skipping a server entry without a server name");
            continue;
        }
        // For example, a local "Alpha" followed by a portal "ALPHA" gives the same key, so only
        // the local one is kept.
        if (names.insert(Unicode::ToLower(*status->ServerName())).second) {
            result.push_back(std::move(status));
        }
    }
    return result;
}

} // namespace twk
