/*
 * Talks to the patch server over HTTP. Every request address is baseUrl_ joined with a fixed path
 * or a path built from a version and platform name. UpdateVersions fetches the patch map and the
 * newest launcher version and stores each one by an atomic swap, so other threads can read the
 * stored values through IsClientUpdateAvailable and the accessors while a check runs. Downloads go
 * through DownloadToTempFileAsync into a fresh file of the launcher's temporary root, and the
 * caller gets that file's path.
 */
#include "patchserver/HttpPatchServerService.h"

#include "downloads/LauncherTempDirectory.h"
#include "downloads/ResumableDownload.h"
#include "support/Log.h"

namespace twk {

namespace {
// Base addresses carry no trailing "/", so each leading "/" yields a single separator.
constexpr const char* LauncherVersionPath = "/emberhold/launcher/launcher.version";
constexpr const char* PatchMapPath = "/emberhold/patches/patches.map";
} // namespace

// Both atomics start non-null: an empty map and a default version, so loads made before any
// successful read can be dereferenced.
HttpPatchServerService::HttpPatchServerService(std::string baseUrl)
    : baseUrl_(std::move(baseUrl)), patchMap_(VersionMap::Empty()),
      latestLauncherVersion_(std::make_shared<const VersionIdentifier>()) {}

std::string HttpPatchServerService::GetPlatformName() {
#if defined(__APPLE__) && defined(__aarch64__)
    return "osx-arm64";
#elif defined(__APPLE__)
    return "osx-x64";
#elif defined(_WIN32)
    return "win-x64";
#elif defined(__aarch64__)
    return "linux-arm64";
#else
    return "linux-x64";
#endif
}

VersionIdentifier HttpPatchServerService::GetLatestLauncherVersion(std::stop_token stop) {
    try {
        const std::string text = http_.GetString(baseUrl_ + LauncherVersionPath, std::move(stop));
        auto version = VersionIdentifier::ParseLauncherVersionText(text);
        // The stored version is replaced only after the text parses, so a failed request or parse
        // keeps the previous value.
        latestLauncherVersion_.store(std::make_shared<const VersionIdentifier>(version));
        return version;
    } catch (const std::exception& ex) {
        Log::Error(ex, "Failed to get remote launcher version");
        throw;
    }
}

std::shared_ptr<const VersionMap> HttpPatchServerService::GetVersionMap(std::stop_token stop) {
    try {
        const std::string text = http_.GetString(baseUrl_ + PatchMapPath, std::move(stop));
        return VersionMap::FromVersionMapString(text);
    } catch (const std::exception& ex) {
        Log::Error(ex, "Failed to get latest patch map");
        throw;
    }
}

void HttpPatchServerService::UpdateVersions(std::stop_token stop) {
    try {
        // The map is stored before the launcher version is asked for: if the launcher request
        // fails, the new map stays. A failure in either call is logged twice, once by that call
        // and once below.
        patchMap_.store(GetVersionMap(stop));
        const VersionIdentifier launcher = GetLatestLauncherVersion(stop);
        const auto map = patchMap_.load();
        // The client version reported is the last step's target, or "0.0.0" when the map has no
        // steps.
        const std::string client =
            map->Patches().empty() ? std::string("0.0.0") : map->Patches().back().ToVersion.ToString();
        // A finished text, not a template: the versions are part of the message itself.
        const std::string line =
            "Updated remote versions - launcher: " + launcher.ToString() + ", client: " + client;
        // The line goes in as the value of one placeholder, so braces in the versions are not read
        // as placeholders.
        Log::Information("{Text}", line);
    } catch (const std::exception& ex) {
        // Errors end here and are not passed on, so a failed check leaves the last stored values
        // in use.
        Log::Error(ex, "Unable to load latest versions from the Tarnwick server");
    }
}

bool HttpPatchServerService::IsClientUpdateAvailable(const VersionIdentifier& current) {
    const auto map = patchMap_.load();
    for (const auto& step : map->Patches()) {
        // Only exact equality with a step's start counts. A version newer than every step, or any
        // version checked against an empty map, yields false.
        if (step.FromVersion == current) {
            return true;
        }
    }
    return false;
}

bool HttpPatchServerService::IsLauncherUpdateAvailable(const VersionIdentifier& current,
                                                       std::stop_token stop) {
    // Each call makes a request, updates the stored launcher version and passes failures on.
    const VersionIdentifier latest = GetLatestLauncherVersion(std::move(stop));
    // True only when the current version compares lower; an equal or newer one gives false.
    return current.CompareTo(latest) < 0;
}

std::string HttpPatchServerService::PatchUrl(const VersionIdentifier& version, const std::string& platform,
                                             const std::string& baseUrl) {
    // Version "1.2.3" on "linux-x64" gives the base plus "/emberhold/patches/linux-x64/1.2.3.zip".
    return baseUrl + "/emberhold/patches/" + platform + "/" + version.ToString() + ".zip";
}

std::filesystem::path HttpPatchServerService::DownloadPatchAsync(const VersionIdentifier& version,
                                                                 const DownloadProgressSink& progress,
                                                                 std::stop_token stop) {
    try {
        return DownloadToTempFileAsync(PatchUrl(version, GetPlatformName(), baseUrl_), progress,
                                       std::move(stop));
    } catch (const std::exception& ex) {
        Log::Error(ex, "Unable to download patch");
        throw;
    }
}

std::string HttpPatchServerService::VersionedLauncherUrl(const VersionIdentifier& version,
                                                         const std::string& platform,
                                                         const std::string& baseUrl) {
    // VersionCore drops pre-release and build texts, so "1.2.3-beta" gives "launcher_v1.2.3.zip".
    return baseUrl + "/emberhold/launcher/" + platform + "/launcher_v" + version.VersionCore() + ".zip";
}

std::filesystem::path HttpPatchServerService::DownloadLauncherAsync(const DownloadProgressSink& progress,
                                                                    std::stop_token stop) {
    try {
        const std::string platform = GetPlatformName();
        // Asks the server again instead of using the stored version, so the package always matches
        // the newest version and the stored value is refreshed.
        const VersionIdentifier version = GetLatestLauncherVersion(stop);
        const std::string url = VersionedLauncherUrl(version, platform, baseUrl_);
        Log::Information("Downloading launcher from {Url}", url);
        return DownloadToTempFileAsync(url, progress, std::move(stop));
    } catch (const std::exception& ex) {
        Log::Error(ex, "Unable to download latest launcher");
        throw;
    }
}

std::filesystem::path HttpPatchServerService::DownloadToTempFileAsync(const std::string& url,
                                                                      const DownloadProgressSink& progress,
                                                                      std::stop_token stop) {
    // A new path for each call; the root passed with it is the folder the resumable download works
    // in.
    const auto destination = LauncherTempDirectory::NewFilePath();
    ResumableDownload::DownloadResumableAsync(http_, url, LauncherTempDirectory::Root(), destination,
                                              progress, std::nullopt, std::move(stop));
    // The path is returned only when the download finishes; any failure propagates unlogged here.
    return destination;
}

} // namespace twk
