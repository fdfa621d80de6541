#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "support/TempDir.h"

namespace {

// The temporary root is fixed for the life of a process: every test program that reaches it gets
// a root of its own, removed at the end, so tests never touch the user's cache folder. The name is
// not the process id: programs in PID namespaces of their own share ids, not the folder.
class TestRootEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        root_ = std::make_unique<twk::test::TempDir>("test-root");
        ::setenv("TWK_LAUNCHER_TEMP", root_->Path().c_str(), 1);
    }
    void TearDown() override { root_.reset(); }

private:
    std::unique_ptr<twk::test::TempDir> root_;
};

[[maybe_unused]] const auto* const registered = ::testing::AddGlobalTestEnvironment(new TestRootEnvironment);

} // namespace
