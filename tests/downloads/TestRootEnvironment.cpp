#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The temporary root is fixed for the life of a process: every test program that reaches it gets
// a root of its own, removed at the end, so tests never touch the user's cache folder.
class TestRootEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("twk-test-root-" + std::to_string(::getpid()));
        ::setenv("TWK_LAUNCHER_TEMP", root_.c_str(), 1);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

private:
    fs::path root_;
};

[[maybe_unused]] const auto* const registered = ::testing::AddGlobalTestEnvironment(new TestRootEnvironment);

} // namespace
