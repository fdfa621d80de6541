#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace twk::test {

// A fresh, empty folder under the system's temporary folder ("twk-<tag>-XXXXXX", made with
// mkdtemp so that parallel tests never share one), removed with everything in it when the object
// goes.
class TempDir {
public:
    explicit TempDir(std::string_view tag = "test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& relative) const { return path_ / relative; }

    // Writes a file below the folder, creating its parent folders.
    std::filesystem::path Write(const std::filesystem::path& relative, std::string_view content) const;

private:
    std::filesystem::path path_;
};

// A file's bytes as they are (no byte-order mark removed, unlike TextFile::ReadAll).
std::string ReadFile(const std::filesystem::path& path);

// The names of the entries directly in a folder, sorted: what a step left behind beside its file.
std::vector<std::string> NamesIn(const std::filesystem::path& folder);

} // namespace twk::test
