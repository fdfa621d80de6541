#include <filesystem>
#include <optional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/Process.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/TextFile.h"

using namespace twk;
using namespace twk::test;
namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// A running program of this machine under a name of our choosing: a copy of sleep.
class NamedSleeper {
public:
    NamedSleeper(const TempDir& dir, const std::string& name) : file_(dir / name) {
        fs::copy_file("/bin/sleep", file_);
    }
    ~NamedSleeper() {
        if (process_) {
            process_->Kill();
            process_->WaitForExit();
        }
    }
    NamedSleeper(const NamedSleeper&) = delete;
    NamedSleeper& operator=(const NamedSleeper&) = delete;

    void Start() {
        ProcessStartInfo info;
        info.FileName = file_;
        info.Arguments = {"60"};
        process_ = Process::Start(info);
    }
    const fs::path& File() const { return file_; }
    int Id() const { return process_->Id(); }

private:
    fs::path file_;
    std::optional<Process> process_;
};

// A process outside the namespace. Not "TWK.Launcher" itself: the updater tests of a run without
// namespaces stop every process of that name, and would stop this one too.
constexpr const char* Outsider = "twk-outsider";

class PidNamespaceTest : public ::testing::Test {
protected:
    struct Run {
        std::optional<int> ExitCode;
        std::string Report;
    };

    // The probe through the wrapper: what it sees of the processes named like the outsider, and
    // its exit code passed on.
    Run RunProbe(const std::optional<fs::path>& leaveRunning = std::nullopt) const {
        ProcessStartInfo info;
        info.FileName = TWK_PID_NAMESPACE_WRAPPER;
        info.Arguments = {TWK_NAMESPACE_PROBE, (dir / "report").string(), Outsider, "3"};
        if (leaveRunning) {
            info.Arguments.push_back(leaveRunning->string());
        }
        Run run;
        run.ExitCode = Process::Start(info).WaitForExit();
        run.Report = TextFile::ReadAll(dir / "report");
        return run;
    }

    static bool NamespaceAvailable() {
        ProcessStartInfo probe;
        probe.FileName = TWK_PID_NAMESPACE_WRAPPER;
        probe.Arguments = {"--probe"};
        return Process::Start(probe).WaitForExit() == 0;
    }

    TempDir dir{"pidns"};
};

TEST_F(PidNamespaceTest, TheProgramSeesOnlyItsOwnProcesses) {
    if (!NamespaceAvailable()) {
        GTEST_SKIP() << "no PID namespace can be made on this machine";
    }
    NamedSleeper outside(dir, Outsider);
    outside.Start();
    ASSERT_THAT(Process::GetProcessIdsByName(Outsider), ::testing::Contains(outside.Id()));

    const Run run = RunProbe();
    EXPECT_EQ(run.ExitCode, 3);
    EXPECT_THAT(run.Report, HasSubstr("init /bin/bash " TWK_PID_NAMESPACE_WRAPPER " --inside "));
    EXPECT_THAT(run.Report, HasSubstr("seen 0\n"));
}

TEST_F(PidNamespaceTest, WhatTheProgramLeavesRunningEndsWithIt) {
    if (!NamespaceAvailable()) {
        GTEST_SKIP() << "no PID namespace can be made on this machine";
    }
    NamedSleeper leftover(dir, "twk-leftover");
    EXPECT_EQ(RunProbe(leftover.File()).ExitCode, 3);
    EXPECT_THAT(Process::GetProcessIdsByName("twk-leftover"), ::testing::IsEmpty());
}

TEST_F(PidNamespaceTest, WithoutUnshareTheProgramRunsAsItIs) {
    // A PATH without unshare stands for a machine where no namespace can be made.
    const TempDir emptyPath{"nopath"};
    const ScopedEnv path("PATH", emptyPath.Path().string());
    NamedSleeper outside(dir, Outsider);
    outside.Start();
    ASSERT_THAT(Process::GetProcessIdsByName(Outsider), ::testing::Contains(outside.Id()));

    const Run run = RunProbe();
    EXPECT_EQ(run.ExitCode, 3);
    EXPECT_THAT(run.Report, Not(HasSubstr(TWK_PID_NAMESPACE_WRAPPER)));
    EXPECT_THAT(run.Report, Not(HasSubstr("seen 0\n")));
}

} // namespace
