#include "patching/ClientUserFiles.h"

#include <algorithm>
#include <string>

#include "support/Unicode.h"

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
    // Folded in full, as case-insensitive file systems compare names: "UI/ADDONS" and "ui/addonſ"
    // (a long s) can both open the addon folder.
    const std::string path = Unicode::FoldCase(relativePath);
    const std::string protectedFolder = Unicode::FoldCase(folder);
    return path == protectedFolder ||
           (path.size() > protectedFolder.size() && path.starts_with(protectedFolder) &&
            path[protectedFolder.size()] == '/');
}

} // namespace twk
