#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Process.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"
#include "support/Text.h"
#include "support/TextFile.h"
#include "support/WaitUntil.h"
#include "ui/loader/NativeLoaderHook.h"

using namespace twk;
using namespace twk::test;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using Lines = std::vector<std::string>;

// What the opener reports when the loader found its sibling both ways.
const std::string FoundEarly = "early 7 7";
const std::string FoundLate = "late 7 7";

// In a sanitized build the programs carry the sanitizer's run-time library, which must be the
// first library of the process: it goes ahead of the opener there.
std::string ProgramPreload() {
    std::string preload;
    Dl_info info{};
    if (void* runtime = ::dlsym(RTLD_DEFAULT, "__asan_init");
        runtime != nullptr && ::dladdr(runtime, &info) != 0 && info.dli_fname != nullptr) {
        preload = std::string(info.dli_fname) + " ";
    }
    return preload + TWK_SIBLING_OPENER;
}

Lines ReadLines(const fs::path& file) {
    Lines lines;
    std::error_code ec;
    if (fs::exists(file, ec)) {
        const std::string text = ReadFile(file);
        for (const auto line : Text::Split(text, '\n')) {
            if (!line.empty()) {
                lines.emplace_back(line);
            }
        }
    }
    return lines;
}

struct Outcome {
    Lines Report;       // the opener's rounds
    std::string Output; // the program's standard output and error
    std::string Log;
};

// Runs a program in `folder` (its working directory) with `preload` (the opener), through the
// offline command unless it is empty. With a started line, waits for the program's log
// to show it (its start-up has then routed its libraries), lets the opener make its late round
// there and ends the program; otherwise waits for it to end.
Outcome RunWithOpener(const std::vector<std::string>& offline, const std::string& preload,
                      const fs::path& program, const fs::path& folder, const std::string& startedLine = {}) {
    const fs::path report = folder / "opener-report.txt";
    const fs::path go = folder / "opener-go";
    std::vector<std::string> command = offline;
    command.emplace_back("/usr/bin/env");
    ProcessStartInfo start;
    start.FileName = command.front();
    start.Arguments.assign(command.begin() + 1, command.end());
    // Only the program gets the opener, not unshare nor env on their way to it. The programs draw
    // their windows offscreen, with or without a display (the test may be run by hand).
    for (const std::string& argument :
         {"LD_PRELOAD=" + preload, "TWK_OPENER_REPORT=" + report.string(), "TWK_OPENER_GO=" + go.string(),
          std::string("QT_QPA_PLATFORM=offscreen"), program.string()}) {
        start.Arguments.push_back(argument);
    }
    start.WorkingDirectory = folder;
    start.RedirectStandardOutput = true;
    start.RedirectStandardError = true;
    const ChildOutput output;
    const Process process = Process::Start(start, output.Events());

    if (!startedLine.empty()) {
        const bool started =
            WaitUntil([&] { return LogsIn(folder).find(startedLine) != std::string::npos; }, 60s);
        EXPECT_TRUE(started) << "the program did not start";
        if (started) {
            TextFile::WriteAll(go, "");
        }
        EXPECT_TRUE(WaitUntil([&] { return ReadLines(report).size() >= 2; }, 30s)) << "no late round";
        process.Kill();
    }
    process.WaitForExit();
    return Outcome{ReadLines(report), output.Text(), LogsIn(folder)};
}

// A plain program: the loader alone, taking the opener as the library that asks.
TEST(RunTimeLoading, APlainProgramLeavesTheOpenerItsRunPath) {
    TempDir folder{"plain-loading"};
    const Outcome run = RunWithOpener({}, TWK_SIBLING_OPENER, "/bin/true", folder.Path());
    EXPECT_EQ(run.Report, Lines{FoundEarly}) << run.Output;
}

// The programs' own dlopen stands before the loader's; a library it does not take from the side
// folder must still be looked up as the library that asked for it would have it looked up. Before
// start-up (no routing yet) and after it, with and without a side folder.
void ExpectTheOpenerKeepsItsRunPath(const fs::path& built, const std::string& startedLine) {
    if (!TWK_DLOPEN_KEEPS_CALLER) {
        GTEST_SKIP() << "the programs' dlopen is the caller the loader sees on this platform: it "
                        "hands a request on with the caller's return address on x86-64 only";
    }
    // The programs reach for their built-in servers once started; offline, nothing leaves the machine.
    const auto offline = OfflineCommand();
    if (offline.empty()) {
        GTEST_SKIP() << "no network namespace can be made here";
    }
    for (const bool sideFolder : {false, true}) {
        SCOPED_TRACE(sideFolder ? "with a side folder without the sibling" : "without a side folder");
        TempDir folder{"program-loading"};
        const fs::path program = folder / built.filename();
        fs::copy_file(built, program);
        if (sideFolder) {
            fs::create_directory(folder / "launcher-native");
        }
        const Outcome run = RunWithOpener(offline, ProgramPreload(), program, folder.Path(), startedLine);
        EXPECT_EQ(run.Report, (Lines{FoundEarly, FoundLate})) << run.Output << run.Log;
    }
}

TEST(RunTimeLoading, TheLauncherLeavesALibraryItsOwnRunPath) {
    ExpectTheOpenerKeepsItsRunPath(TWK_LAUNCHER, "Tarnwick launcher started");
}

TEST(RunTimeLoading, TheUpdaterLeavesALibraryItsOwnRunPath) {
    ExpectTheOpenerKeepsItsRunPath(TWK_UPDATER, "Tarnwick launcher update started");
}

} // namespace
