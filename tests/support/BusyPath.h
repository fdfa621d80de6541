#pragma once

#include <filesystem>

namespace twk::test {

// Makes renaming onto an existing file fail with EBUSY, the error the OS gives for a file it will
// not let go of, for the calling thread only: the thread moves into a mount namespace of its own
// and another file is mounted over the path. Available() is false where mount namespaces cannot
// be made (no privilege); the test should then skip. Make, release and destroy it on one thread.
class BusyPath {
public:
    explicit BusyPath(std::filesystem::path path);
    ~BusyPath();
    BusyPath(const BusyPath&) = delete;
    BusyPath& operator=(const BusyPath&) = delete;

    bool Available() const { return mounted_; }
    // Lifts the lock; later renames onto the path succeed.
    void Release();

private:
    std::filesystem::path path_;
    std::filesystem::path cover_;
    bool mounted_ = false;
};

} // namespace twk::test
