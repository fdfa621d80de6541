#include "patching/ClientUserFiles.h"

#include <algorithm>
#include <string>

#include "support/Text.h"

namespace twk {

namespace fs = std::filesystem;

bool ClientUserFiles::IsAddonPath(const fs::path& root, const fs::path& path) {
    const fs::path fullRoot = fs::absolute(root).lexically_normal();
    const fs::path fullPath = fs::absolute(path).lexically_normal();
    std::string relative = fullPath.lexically_relative(fullRoot).generic_string();
    std::replace(relative.begin(), relative.end(), '\\', '/');
    return Under(relative, AddonsFolder) || Under(relative, AddonManagerFolder);
}

bool ClientUserFiles::Under(std::string_view relativePath, std::string_view folder) {
    if (Text::EqualsIgnoreCase(relativePath, folder)) {
        return true;
    }
    return relativePath.size() > folder.size() && relativePath[folder.size()] == '/' &&
           Text::StartsWithIgnoreCase(relativePath, folder);
}

} // namespace twk
