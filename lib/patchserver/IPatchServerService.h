#pragma once

#include <filesystem>
#include <memory>
#include <stop_token>

#include "downloads/DownloadProgress.h"

#include "versions/VersionIdentifier.h"
#include "versions/VersionMap.h"

namespace twk {

// The patch-server operations the launcher's windows use. Blocking; callers run them off the UI thread.
class IPatchServerService {
public:
    virtual ~IPatchServerService() = default;

    // Reads the patch map and the newest launcher version; failures are logged, never passed on.
    virtual void UpdateVersions(std::stop_token stop = {}) = 0;
    // Whether the stored patch map has a step from this version. Makes no request.
    virtual bool IsClientUpdateAvailable(const VersionIdentifier& current) = 0;
    // Asks the patch server for its newest launcher version and compares.
    virtual bool IsLauncherUpdateAvailable(const VersionIdentifier& current, std::stop_token stop = {}) = 0;
    // Reads the patch map afresh (the stored map is not changed).
    virtual std::shared_ptr<const VersionMap> GetVersionMap(std::stop_token stop = {}) = 0;
    // Downloads the client patch archive that produces this version into a new file of the
    // temporary root and returns its path; the caller deletes it when done.
    virtual std::filesystem::path DownloadPatchAsync(const VersionIdentifier& version,
                                                     const DownloadProgressSink& progress = {},
                                                     std::stop_token stop = {}) = 0;
};

} // namespace twk
