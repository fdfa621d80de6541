#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "BuildConfig.h"
#include "patchserver/IPatchServerService.h"
#include "support/Http.h"

namespace twk {

// The one client of the community's patch server.
class HttpPatchServerService : public IPatchServerService {
public:
    // baseUrl: an absolute address without a trailing "/" (the built-in one unless a test or the
    // demo points elsewhere).
    explicit HttpPatchServerService(std::string baseUrl);

    void UpdateVersions(std::stop_token stop = {}) override;
    bool IsClientUpdateAvailable(const VersionIdentifier& current) override;
    bool IsLauncherUpdateAvailable(const VersionIdentifier& current, std::stop_token stop = {}) override;
    std::shared_ptr<const VersionMap> GetVersionMap(std::stop_token stop = {}) override;
    std::filesystem::path DownloadPatchAsync(const VersionIdentifier& version,
                                             const DownloadProgressSink& progress = {},
                                             std::stop_token stop = {}) override;

    // Downloads any address into a new file of the temporary root, resuming what an earlier
    // download of the same address left there. Logs nothing of its own.
    std::filesystem::path DownloadToTempFileAsync(const std::string& url,
                                                  const DownloadProgressSink& progress = {},
                                                  std::stop_token stop = {});

    // "<base>/emberhold/patches/<platform>/<version>.zip", the version in its full text form.
    static std::string PatchUrl(const VersionIdentifier& version, const std::string& platform,
                                const std::string& baseUrl = BuildConfig::PatchServerUrl);

    // "<base>/emberhold/launcher/<platform>/launcher_v<major.minor.patch>.zip": pre-release and
    // build texts are not part of the package's name.
    static std::string VersionedLauncherUrl(const VersionIdentifier& version, const std::string& platform,
                                            const std::string& baseUrl = BuildConfig::PatchServerUrl);

    // Asks for the latest launcher version anew and downloads its package for this platform into a
    // new file of the temporary root. Failures are logged and passed on.
    std::filesystem::path DownloadLauncherAsync(const DownloadProgressSink& progress = {},
                                                std::stop_token stop = {});

    VersionIdentifier GetLatestLauncherVersion(std::stop_token stop = {});
    static std::string GetPlatformName();

    // What the last successful reads stored.
    std::shared_ptr<const VersionMap> StoredVersionMap() const { return patchMap_.load(); }
    VersionIdentifier LatestLauncherVersion() const { return *latestLauncherVersion_.load(); }

    const std::string& BaseUrl() const { return baseUrl_; }
    const HttpClient& Client() const { return http_; }

private:
    std::string baseUrl_;
    HttpClient http_;
    // Replaced whole by the periodic checks while the patching loop reads: atomic swaps of
    // immutable values, so a reader sees the old or the new value, never a mix.
    std::atomic<std::shared_ptr<const VersionMap>> patchMap_;
    std::atomic<std::shared_ptr<const VersionIdentifier>> latestLauncherVersion_;
};

} // namespace twk
