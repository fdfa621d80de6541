#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Whole-file text reads and writes. Texts are UTF-8; the programs write them without a
// byte-order mark.
namespace twk::TextFile {

// The file's text with a leading UTF-8 byte-order mark removed. A missing file raises
// FileNotFoundException, other failures the matching I/O kind.
std::string ReadAll(const std::filesystem::path& path);

// Writes the text (creating or truncating the file).
void WriteAll(const std::filesystem::path& path, std::string_view text);

// Writes the text beside the file, under a name of its own, and renames it over the file, so that a
// reader sees either the old or the new text whole, a crash never leaves a half-written file, and
// saves at once never mix. A path that is a symbolic link saves to the file the link finally names
// (created where missing); the link stays. An existing file that this process may not write is
// refused (UnauthorizedAccessException) and left as it is; a replaced file keeps its permission
// bits. The save has succeeded only when the file and its folder's entry are both on disk: a folder
// that cannot be opened or synced fails it.
void WriteAllAtomic(const std::filesystem::path& path, std::string_view text);

} // namespace twk::TextFile
