/*
 * Reruns the current test without the right to write past permission bits, when this process has
 * that right. WritesPastPermissions finds out with a read-only temporary file. RerunWithoutRights
 * then checks that unshare can make a user namespace and runs this same executable through it,
 * filtered to the current test. The child's exit code and output become this test's expectations,
 * and Run bounds each child's time.
 */
#include "support/WithoutRights.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Process.h"
#include "support/ChildProcess.h"

namespace twk::test {

namespace fs = std::filesystem;

namespace {

struct Outcome {
    std::optional<int> ExitCode;
    std::string Output;
};

// A child gets two minutes and is then killed. The second WaitForExit has no limit and supplies
// the exit code, and the captured output gets up to ten more seconds to end.
Outcome Run(const fs::path& program, std::vector<std::string> arguments) {
    ProcessStartInfo info;
    info.FileName = program;
    info.Arguments = std::move(arguments);
    info.RedirectStandardOutput = true;
    info.RedirectStandardError = true;
    const ChildOutput output;
    const Process child = Process::Start(info, output.Events());
    Outcome outcome;
    if (!child.WaitForExit(std::chrono::minutes(2))) {
        child.Kill();
    }
    outcome.ExitCode = child.WaitForExit();
    output.WaitForEnd(std::chrono::seconds(10));
    outcome.Output = output.Text();
    return outcome;
}

} // namespace

bool WritesPastPermissions() {
    std::string probe = (fs::temp_directory_path() / "twk-rights-XXXXXX").string();
    const int fd = ::mkstemp(probe.data());
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    ::chmod(probe.c_str(), 0444);
    // Opening the 0444 file for writing succeeds only past its permission bits. The probe file is
    // unlinked either way.
    const int writer = ::open(probe.c_str(), O_WRONLY | O_CLOEXEC);
    const bool writes = writer >= 0;
    if (writes) {
        ::close(writer);
    }
    ::unlink(probe.c_str());
    return writes;
}

bool RerunWithoutRights() {
    if (!WritesPastPermissions()) {
        return false;
    }
    const auto unshare = FindProgram("unshare");
    const std::vector<std::string> userNamespace = {"--user", "--map-user=1000", "--map-group=1000"};
    std::vector<std::string> probe = userNamespace;
    probe.emplace_back("/bin/true");
    // Running /bin/true first means a missing unshare, or a namespace that cannot be made, skips
    // the test instead of failing the rerun.
    if (!unshare || Run(*unshare, probe).ExitCode != 0) {
        // GTEST_SKIP returns from the function it is in. The lambda absorbs that return, so this
        // function can still return true.
        [] { GTEST_SKIP() << "this process has rights that no user namespace here can take away"; }();
        return true;
    }

    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::vector<std::string> arguments = userNamespace;
    arguments.push_back(Process::CurrentExecutablePath().string());
    // The child runs only this test, and since it lacks the rights it runs the body itself.
    arguments.push_back(std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name());
    const Outcome child = Run(*unshare, arguments);
    EXPECT_EQ(child.ExitCode, 0) << child.Output;
    // The summary line is checked too, because a child that skipped or matched no test also exits
    // with 0.
    EXPECT_NE(child.Output.find("[  PASSED  ] 1 test."), std::string::npos)
        << "the test did not run to its end without rights:\n"
        << child.Output;
    return true;
}

} // namespace twk::test
