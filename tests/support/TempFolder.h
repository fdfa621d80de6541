#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace twk::test {

// A fresh, empty folder under the system's temporary folder, removed with everything in it when
// the object goes.
class TempFolder {
public:
    explicit TempFolder(std::string_view tag = "test");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& relative) const { return path_ / relative; }

    // Writes a file below the folder, creating its parent folders.
    std::filesystem::path Write(const std::filesystem::path& relative, std::string_view content) const;

private:
    std::filesystem::path path_;
};

std::string ReadFile(const std::filesystem::path& path);

// Makes a folder refuse the creation, deletion and renaming of its entries while the object lives.
// Write permission is taken away; root ignores that, so it also sets the file system's immutable
// flag where there is one. Locked() is false when neither works here and the test should skip.
class LockedFolder {
public:
    explicit LockedFolder(std::filesystem::path folder);
    ~LockedFolder();
    LockedFolder(const LockedFolder&) = delete;
    LockedFolder& operator=(const LockedFolder&) = delete;

    bool Locked() const { return locked_; }

private:
    std::filesystem::path folder_;
    bool immutable_ = false;
    bool locked_ = false;
};

} // namespace twk::test
