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

using namespace twk;
using namespace twk::test;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using Lines = std::vector<std::string>;

// What the opener reports when the loader found its sibling both ways.
const std::string FoundEarly = "early 7 7";
const std::string FoundLate = "late 7 7";

// unshare's options for a network namespace of its own, which holds only a loopback that is down:
// the launcher reaches for its built-in servers once its window is up, and here nothing it tries
// leaves the machine. Empty when no such namespace can be made (a container without the rights).
std::vector<std::string> OwnNetworkOptions() {
    std::vector<std::vector<std::string>> variants;
    if (::geteuid() == 0) {
        variants.push_back({"--net"});
    }
    variants.push_back({"--user", "--map-current-user", "--net"});
    for (const auto& options : variants) {
        ProcessStartInfo probe;
        probe.FileName = "/usr/bin/unshare";
        probe.Arguments = options;
        probe.Arguments.push_back("/bin/true");
        try {
            if (Process::Start(probe).WaitForExit() == 0) {
                return options;
            }
        } catch (const std::exception&) {
            return {}; // no unshare here
        }
    }
    return {};
}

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

std::string LogsIn(const fs::path& folder) {
    std::string text;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder / "logs", ec)) {
        text += ReadFile(entry.path());
    }
    return text;
}

struct Outcome {
    Lines Report;       // the opener's rounds
    std::string Output; // the program's standard output and error
    std::string Log;
};

// Runs a program in `folder` (its working directory) with `preload` (the opener), inside unshare
// with the given options unless there are none. With a started line, waits for the program's log
// to show it (its start-up has then routed its libraries), lets the opener make its late round
// there and ends the program; otherwise waits for it to end.
Outcome RunWithOpener(const std::vector<std::string>& network, const std::string& preload,
                      const fs::path& program, const fs::path& folder, const std::string& startedLine = {}) {
    const fs::path report = folder / "opener-report.txt";
    const fs::path go = folder / "opener-go";
    ProcessStartInfo start;
    start.FileName = network.empty() ? "/usr/bin/env" : "/usr/bin/unshare";
    start.Arguments = network;
    if (!network.empty()) {
        start.Arguments.push_back("/usr/bin/env");
    }
    // Only the program gets the opener, not unshare nor env on their way to it.
    for (const std::string& argument : {"LD_PRELOAD=" + preload, "TWK_OPENER_REPORT=" + report.string(),
                                        "TWK_OPENER_GO=" + go.string(), program.string()}) {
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
    const auto network = OwnNetworkOptions();
    if (network.empty()) {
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
        const Outcome run = RunWithOpener(network, ProgramPreload(), program, folder.Path(), startedLine);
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
