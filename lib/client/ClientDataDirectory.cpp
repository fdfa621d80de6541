#include "client/ClientDataDirectory.h"

#include <cstdlib>

#include "platform/UserFolders.h"
#include "support/Text.h"

namespace twk {

namespace fs = std::filesystem;

fs::path ClientDataDirectory::GetPath() {
    // Only HOME counts here, not the password database: with HOME unset the folder is relative.
    const char* home = std::getenv("HOME");
    return GetPath(UserFolders::LocalApplicationData(), home != nullptr ? fs::path(home) : fs::path());
}

fs::path ClientDataDirectory::GetPath(const fs::path& localApplicationData, const fs::path& home) {
    fs::path base = localApplicationData;
    if (Text::IsBlank(base.string())) {
        base = Text::IsBlank(home.string()) ? fs::path() : home / ".local" / "share";
    }
    return base.empty() ? fs::absolute("Tarnwick") : base / "Tarnwick";
}

} // namespace twk
