/*
 * Helpers shared by the client tests: FakeClientScript puts a script into TWK_FAKE_CLIENT for as
 * long as it lives, and ReadLines returns a log file's text as its separate lines.
 */
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/TempDir.h"
#include "support/Text.h"
#include "support/TextFile.h"
#include "support/WaitUntil.h"
#include "support/WorkingFolder.h"

namespace twk::test {

// The script the stand-in client follows (see FakeClient.cpp); cleared again at scope end.
class FakeClientScript {
public:
    explicit FakeClientScript(const std::string& script) { ::setenv("TWK_FAKE_CLIENT", script.c_str(), 1); }
    ~FakeClientScript() { ::unsetenv("TWK_FAKE_CLIENT"); }
    // Not copyable, so exactly one object unsets the variable; a copy's destructor would clear the
    // script while the original still expects it.
    FakeClientScript(const FakeClientScript&) = delete;
    FakeClientScript& operator=(const FakeClientScript&) = delete;
};

inline std::vector<std::string> ReadLines(const std::filesystem::path& file) {
    const std::string text = TextFile::ReadAll(file);
    std::vector<std::string> lines;
    for (const auto line : Text::Lines(text)) {
        lines.emplace_back(line);
    }
    return lines;
}

} // namespace twk::test
