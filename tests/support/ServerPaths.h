#pragma once

#include <string>

#include "patchserver/HttpPatchServerService.h"

namespace twk::test {

// Where the local test server serves what the launcher asks the patch server, the portal and the
// web site for.
inline constexpr const char* LauncherVersionPath = "/emberhold/launcher/launcher.version";
inline constexpr const char* PatchMapPath = "/emberhold/patches/patches.map";
inline constexpr const char* StatusPath = "/api/status";
inline constexpr const char* ChangelogPath = "/changelog.md";

// The archive of the patch step to a client version, for this build's platform.
inline std::string PatchPath(const std::string& version) {
    return "/emberhold/patches/" + HttpPatchServerService::GetPlatformName() + "/" + version + ".zip";
}

} // namespace twk::test
