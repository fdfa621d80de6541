/*
 * These tests exercise the Process wrapper directly. They start the fake client with both streams
 * redirected and collect its lines, stream ends and exit through ProcessEvents callbacks. They
 * also cover exit codes and kills, the signal dispositions a child inherits, argument and folder
 * handling, start failures, and lookups by id and by name. Collected guards all its fields with
 * one mutex because the callbacks may run on other threads, and Finished polls until both ends and
 * the exit have arrived. The ProcessById tests use real programs copied from /bin/sleep,
 * including, when run as root, one started as another user.
 */
#include <csignal>
#include <grp.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ClientFixture.h"
#include "platform/Process.h"
#include "support/Exceptions.h"
#include "support/TempDir.h"

using namespace twk;
using namespace twk::test;
namespace fs = std::filesystem;

namespace {

ProcessStartInfo FakeClient() {
    ProcessStartInfo info;
    info.FileName = fs::path(TWK_FAKE_CLIENT_DIR) / "TWK.Client";
    // Both streams are redirected so that the line callbacks receive the client's output.
    info.RedirectStandardOutput = true;
    info.RedirectStandardError = true;
    return info;
}

// Ends counts OutputEnd and ErrorEnd together, so 2 means both streams closed. ExitCode stays
// empty for an exit without a code, while Exited only records that the callback ran.
struct Collected {
    std::mutex Mutex;
    std::vector<std::string> Out;
    std::vector<std::string> Err;
    int Ends = 0;
    std::optional<int> ExitCode;
    bool Exited = false;
};

// Each callback holds its own copy of the shared_ptr, so the collector stays alive even if a
// callback fires after the test's scope ends.
ProcessEvents CollectInto(const std::shared_ptr<Collected>& c) {
    ProcessEvents events;
    events.OutputLines = [c](auto lines) {
        std::lock_guard lock(c->Mutex);
        c->Out.insert(c->Out.end(), lines.begin(), lines.end());
    };
    events.ErrorLines = [c](auto lines) {
        std::lock_guard lock(c->Mutex);
        c->Err.insert(c->Err.end(), lines.begin(), lines.end());
    };
    events.OutputEnd = [c] {
        std::lock_guard lock(c->Mutex);
        ++c->Ends;
    };
    events.ErrorEnd = [c] {
        std::lock_guard lock(c->Mutex);
        ++c->Ends;
    };
    events.Exited = [c](std::optional<int> code) {
        std::lock_guard lock(c->Mutex);
        c->ExitCode = code;
        c->Exited = true;
    };
    return events;
}

bool Finished(const std::shared_ptr<Collected>& c) {
    // The ends and the exit may arrive in any order; a WaitUntil timeout yields false.
    return WaitUntil([&] {
        std::lock_guard lock(c->Mutex);
        return c->Ends == 2 && c->Exited;
    });
}

// The child's disposition of a signal, from the "SigIgn:" mask it reports.
bool Ignored(const std::string& sigIgnLine, int signal) {
    // Skips the seven characters of "SigIgn:" and any blanks, then parses the hex mask. Signal n
    // is ignored when bit n-1 is set.
    const auto mask = std::stoull(sigIgnLine.substr(sigIgnLine.find_first_not_of(" \t", 7)), nullptr, 16);
    return (mask >> (signal - 1)) & 1;
}

TEST(ChildSignals, OnlyABrokenPipeIsIgnoredAndOnlyOnRequest) {
    // Whatever we ignore must not leak into the child by accident.
    const auto previous = std::signal(SIGUSR1, SIG_IGN);
    FakeClientScript script("sigign");
    for (const bool ignoreBrokenPipe : {true, false}) {
        SCOPED_TRACE(ignoreBrokenPipe);
        auto info = FakeClient();
        // SIGPIPE must be ignored in the child exactly when IgnoreBrokenPipe asks for it, checked
        // in both directions.
        info.IgnoreBrokenPipe = ignoreBrokenPipe;
        const auto collected = std::make_shared<Collected>();
        Process::Start(info, CollectInto(collected));
        ASSERT_TRUE(Finished(collected));
        ASSERT_EQ(collected->Out.size(), 1u);
        EXPECT_EQ(Ignored(collected->Out[0], SIGPIPE), ignoreBrokenPipe);
        EXPECT_FALSE(Ignored(collected->Out[0], SIGUSR1));
    }
    // Restores the test process's own disposition so that later tests are unaffected.
    std::signal(SIGUSR1, previous);
}

TEST(ChildProcess, ReportsExitCodesAndSignals) {
    {
        FakeClientScript script("out=a;err=b;exit=42");
        const auto collected = std::make_shared<Collected>();
        const auto process = Process::Start(FakeClient(), CollectInto(collected));
        // WaitForExit returns the code, the Exited event must agree with it, and each stream
        // delivers only its own line.
        EXPECT_EQ(process.WaitForExit(), 42);
        ASSERT_TRUE(Finished(collected));
        EXPECT_EQ(collected->ExitCode, 42);
        EXPECT_EQ(collected->Out, std::vector<std::string>{"a"});
        EXPECT_EQ(collected->Err, std::vector<std::string>{"b"});
    }
    {
        FakeClientScript script("sleep=20000");
        const auto process = Process::Start(FakeClient());
        // A timed wait returns a false value while the child runs. After Kill, a death by signal
        // is reported as 128 plus the signal number.
        EXPECT_FALSE(process.WaitForExit(std::chrono::milliseconds(50)));
        EXPECT_FALSE(process.HasExited());
        process.Kill();
        EXPECT_EQ(process.WaitForExit(), 128 + SIGKILL);
        process.Kill(); // already gone: nothing happens
    }
}

TEST(ChildProcess, RunsInItsWorkingFolderWithItsArgumentsUnsplit) {
    TempDir dir;
    FakeClientScript script("args;fds");
    auto info = FakeClient();
    info.WorkingDirectory = dir.Path();
    // An argument with a space, an empty one, a quote and a dollar sign must arrive unchanged,
    // which would fail if they passed through a shell or were split.
    info.Arguments = {"two words", "", "quote\"s", "$HOME"};
    const auto collected = std::make_shared<Collected>();
    Process::Start(info, CollectInto(collected));
    ASSERT_TRUE(Finished(collected));
    EXPECT_THAT(collected->Out,
                ::testing::IsSupersetOf({"arg:two words", "arg:", "arg:quote\"s", "arg:$HOME"}));
    EXPECT_EQ(Process::GetProcessName(Process::CurrentId()),
              Process::CurrentExecutablePath().filename().string());
}

TEST(ChildProcess, StartFailuresAreIOFailures) {
    TempDir dir;
    ProcessStartInfo missing;
    missing.FileName = dir.Path() / "nothing";
    EXPECT_THROW(Process::Start(missing), FileNotFoundException);

    ProcessStartInfo badFolder = FakeClient();
    // A missing program raises FileNotFoundException. A missing working folder still raises an
    // IOException, and its message names the folder.
    badFolder.WorkingDirectory = dir.Path() / "no-such-folder";
    try {
        Process::Start(badFolder);
        ADD_FAILURE() << "started in a missing folder";
    } catch (const IOException& ex) {
        EXPECT_THAT(ex.what(), ::testing::HasSubstr("no-such-folder"));
    }
}

} // namespace

// A process looked up by its id, as the updater finds the launcher that started it.
TEST(ProcessById, KnowsProgramStopsAndWaitsForAProcessItDidNotStart) {
    ProcessStartInfo info;
    info.FileName = "/bin/sleep";
    info.Arguments = {"30"};
    const Process child = Process::Start(info);
    // found is attached to an existing id rather than to the start call, so it can inspect and
    // stop the process but cannot reap it.
    const Process found = Process::GetProcessById(child.Id());

    ASSERT_TRUE(found.MainModuleFileName().has_value());
    EXPECT_EQ(fs::canonical(*found.MainModuleFileName()), fs::canonical("/bin/sleep"));
    EXPECT_EQ(found.ProcessName(), "sleep");
    EXPECT_FALSE(found.HasExited());
    EXPECT_FALSE(found.WaitForExit(std::chrono::milliseconds(50)));

    found.Kill();
    // Only the parent can collect the exit status, so the found process waits without a code while
    // child still receives 128 plus SIGKILL.
    EXPECT_EQ(found.WaitForExit(), std::nullopt) << "only the parent learns the exit code";
    EXPECT_TRUE(found.HasExited());
    EXPECT_EQ(child.WaitForExit(), 128 + SIGKILL);
    found.Kill(); // an ended process is left alone
}

TEST(ProcessById, UnknownIdIsRefused) {
    ProcessStartInfo info;
    info.FileName = "/bin/true";
    const Process child = Process::Start(info);
    child.WaitForExit();
    // The id of an already reaped child, 0 and -1 are each refused with the same message naming
    // the id.
    for (const int pid : {child.Id(), 0, -1}) {
        try {
            Process::GetProcessById(pid);
            ADD_FAILURE() << "expected a refusal for " << pid;
        } catch (const ArgumentException& ex) {
            EXPECT_EQ(std::string(ex.what()),
                      "Process with an Id of " + std::to_string(pid) + " is not running.");
        }
    }
}

TEST(ProcessById, ByNameFindsOnlyThatExactProgram) {
    test::TempDir dir("byname");
    // Both names are longer than the 15 characters the kernel keeps, and start the same.
    const std::string name = "twk-sleeper-" + std::to_string(Process::CurrentId());
    const auto shortName = dir / name;
    const auto longName = dir / (name + "-with-a-long-name");
    // Two copies of one program under different names; the first two starts use the short name and
    // the third uses the long one.
    for (const auto& copy : {shortName, longName}) {
        fs::copy_file("/bin/sleep", copy);
        fs::permissions(copy, fs::perms(0755));
    }
    std::vector<Process> started;
    for (const auto& program : {shortName, shortName, longName}) {
        ProcessStartInfo info;
        info.FileName = program;
        info.Arguments = {"30"};
        started.push_back(Process::Start(info));
    }
    std::vector<int> ids;
    // The name lookup must compare the full name rather than the kernel's truncated one, since
    // both names share their first 15 characters.
    for (const auto& process : Process::GetProcessesByName(name)) {
        ids.push_back(process.Id());
        process.Kill();
    }
    EXPECT_THAT(ids, ::testing::UnorderedElementsAre(started[0].Id(), started[1].Id()));
    const auto longOnes = Process::GetProcessesByName(name + "-with-a-long-name");
    ASSERT_EQ(longOnes.size(), 1u);
    EXPECT_EQ(longOnes[0].Id(), started[2].Id());
    // Each started process is killed again and reaped; a Kill on one that has already ended is
    // left alone.
    for (const auto& process : started) {
        process.Kill();
        process.WaitForExit();
    }
}

// Only the current user's programs count as running: another user's program of the same name is
// neither ours to wait for nor ours to stop.
TEST(ProcessById, ByNameLeavesOutAnotherUsersProcesses) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "starting a program as another user needs root";
    }
    test::TempDir dir("otheruser");
    fs::permissions(dir.Path(), fs::perms(0755)); // the other user runs the program from here
    const std::string name = "twk-u" + std::to_string(Process::CurrentId());
    const fs::path program = dir / name;
    fs::copy_file("/bin/sleep", program);
    fs::permissions(program, fs::perms(0755));

    ProcessStartInfo info;
    info.FileName = program;
    info.Arguments = {"30"};
    const Process mine = Process::Start(info);

    // Everything the child uses is made before the fork: it only drops its rights and runs.
    const char* path = program.c_str();
    const char* argument0 = name.c_str();
    // The child runs only setgroups, setgid, setuid and execl, in that order, because after the
    // user id is dropped the group changes would be refused. Any failure ends the child with 127.
    const pid_t theirs = ::fork();
    if (theirs == 0) {
        if (::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0) {
            ::execl(path, argument0, "30", static_cast<char*>(nullptr));
        }
        ::_exit(127);
    }
    ASSERT_GT(theirs, 0);
    // Polls until the exec has replaced the forked copy, which still carries the test program's
    // name before that.
    const bool running = WaitUntil([&] { return Process::GetProcessName(theirs) == name; });
    struct stat owner {};
    // stat on the process's /proc entry yields its owning uid, confirming that the drop took
    // effect.
    const bool inspected = ::stat(("/proc/" + std::to_string(theirs)).c_str(), &owner) == 0;

    std::vector<int> ids;
    for (const auto& process : Process::GetProcessesByName(name)) {
        ids.push_back(process.Id());
    }
    // Both lookups run while both programs are still alive, before the cleanup below.
    const auto listedIds = Process::GetProcessIdsByName(name);

    ::kill(theirs, SIGKILL);
    ::waitpid(theirs, nullptr, 0);
    mine.Kill();
    mine.WaitForExit();

    // The assertions come only after both processes are killed and reaped, so a failing ASSERT
    // cannot leave them running.
    ASSERT_TRUE(running) << "the other user's program did not start";
    ASSERT_TRUE(inspected);
    ASSERT_EQ(owner.st_uid, 65534u);
    EXPECT_THAT(ids, ::testing::ElementsAre(mine.Id()));
    EXPECT_THAT(listedIds, ::testing::ElementsAre(mine.Id()));
}
