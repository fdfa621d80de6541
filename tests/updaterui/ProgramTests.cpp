/*
 * Runs the built updater program as a separate process and checks where and what it logs when its
 * command line names no single launcher process. UpdaterLogs lists the dated log files under a
 * folder's logs subfolder, and WaitForLogLine polls those files until a given text appears. The
 * test starts the program with a fresh temporary folder as its working directory and waits for the
 * warning. Because the program stays running on that screen, the test then kills it before
 * checking the one log file's lines.
 */
#include "platform/Process.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace twk::updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The day's log files under a folder's "logs".
std::vector<fs::path> UpdaterLogs(const fs::path& folder) {
    std::vector<fs::path> found;
    // Through the error code, a missing logs folder gives an end iterator instead of throwing, so
    // the result is just empty.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder / "logs", ec)) {
        // Only "updater" followed by exactly eight digits and ".txt" counts, so other files in the
        // folder are ignored.
        if (std::regex_match(entry.path().filename().string(), std::regex(R"(updater\d{8}\.txt)"))) {
            found.push_back(entry.path());
        }
    }
    return found;
}

// Each poll lists the log files again and rereads each one, so a file created or a line appended
// after the first look is still found. The result is false if the text never appeared before
// WaitUntil gave up.
bool WaitForLogLine(const fs::path& folder, const std::string& text) {
    return test::WaitUntil([&] {
        for (const auto& log : UpdaterLogs(folder)) {
            if (test::ReadFile(log).find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    });
}

TEST(UpdaterProgramTest, LogsUnderTheFolderItWasStartedInAndWaitsOnNothingToUpdate) {
    // Build-time path of the updater executable; empty means it was not built with the tests.
    const fs::path program = TWK_UPDATER_PROGRAM;
    if (program.empty()) {
        GTEST_SKIP() << "the updater program is not built";
    }
    // A command line that names no single process: none, or two arguments.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, std::vector<std::string>{"4242", "1"}}) {
        SCOPED_TRACE(arguments.size());
        test::TempDir folder("updaterui-program");
        ProcessStartInfo start;
        start.FileName = program;
        start.Arguments = arguments;
        // The program logs relative to its working directory, so the log must appear in the
        // temporary folder, not beside the executable.
        start.WorkingDirectory = folder.Path();
        start.RedirectStandardOutput = true;
        start.RedirectStandardError = true;
        const Process updater = Process::Start(start);
        const bool waited = WaitForLogLine(folder.Path(), "Updater started without a launcher process id");
        // Killed before any assertion, so a failed wait still leaves no process running when the
        // TempDir goes out of scope.
        updater.Kill();
        updater.WaitForExit();
        ASSERT_TRUE(waited);
        const auto logs = UpdaterLogs(folder.Path());
        // Exactly one dated file: both lines checked below must be in that same file.
        ASSERT_EQ(logs.size(), 1u);
        const std::string text = test::ReadFile(logs[0]);
        EXPECT_NE(text.find("[INF] Tarnwick launcher update started\n"), std::string::npos) << text;
        EXPECT_NE(text.find("[WRN] Updater started without a launcher process id, nothing to do\n"),
                  std::string::npos)
            << text;
        // Nothing with that log file's name may have been written under the program's own folder.
        EXPECT_FALSE(fs::exists(program.parent_path() / "logs" / logs[0].filename()));
    }
}

} // namespace
} // namespace twk::updater
