#pragma once

#include <filesystem>

namespace twk::devserver {

// Writes a small community into a folder, laid out as the server serves it: the launcher's version
// and its package (the build's launcher folder), a patch map with two client steps (the first
// installs the client, the second brings a database patch and a deletion list), the server list,
// the news and two addons in the catalogue.
void WriteSampleContent(const std::filesystem::path& root);

} // namespace twk::devserver
