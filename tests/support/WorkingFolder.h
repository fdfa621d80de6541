#pragma once

#include <filesystem>

#include <gtest/gtest.h>

#include "support/TempDir.h"

namespace twk::test {

// Runs each test in a fresh working folder, as the launcher runs in its own folder and reads its
// files from there.
class InWorkingFolder : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.Path());
    }
    void TearDown() override { std::filesystem::current_path(previous_); }
    const std::filesystem::path& Folder() const { return dir_.Path(); }

private:
    TempDir dir_;
    std::filesystem::path previous_;
};

} // namespace twk::test
