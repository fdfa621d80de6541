#pragma once

#include <filesystem>

namespace twk::test {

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
