#include "DownloadFixture.h"

#include <cstring>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <thread>

#include "platform/FileHandle.h"
#include "platform/FileLock.h"
#include "platform/Process.h"
#include "support/Exceptions.h"
#include "support/WaitUntil.h"

extern char** environ;

using namespace twk;
using namespace twk::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The download program of these tests, run as a real second process; killed if still running
// when the test ends.
class Child {
public:
    Child(const std::string& url, const fs::path& folder, const fs::path& destination)
        : process_(Process::Start(StartInfo(url, folder, destination))) {}
    ~Child() {
        process_.Kill();
        process_.WaitForExit();
    }
    void Kill() { process_.Kill(); }
    // The exit code, 128 + the signal number for a child ended by a signal.
    std::optional<int> Wait() { return process_.WaitForExit(); }

private:
    static ProcessStartInfo StartInfo(const std::string& url, const fs::path& folder,
                                      const fs::path& destination) {
        ProcessStartInfo info;
        info.FileName = TWK_DOWNLOAD_CHILD;
        info.Arguments = {url, folder.string(), destination.string()};
        return info;
    }

    Process process_;
};

// Waits until the file holds at least this many bytes.
bool WaitForLength(const fs::path& file, std::int64_t bytes) {
    return WaitUntil([&] { return ResumableDownload::LengthOf(file) >= bytes; });
}

using DownloadProcessTest = DownloadTest;

TEST_F(DownloadProcessTest, AnotherProcessHoldingTheLockIsNotDisturbed) {
    const auto body = Payload(2 * 1024 * 1024);
    Serve(body);
    server.AddFault(path, Fault::Throttled(30ms));
    const auto childDestination = temp.Path() / "child.zip";
    Child child(url, folder, childDestination);
    ASSERT_TRUE(WaitForLength(part, 1));

    const auto started = std::chrono::steady_clock::now();
    const auto failure = RunFailing<DownloadInProgressException>();
    ASSERT_TRUE(failure);
    EXPECT_EQ(std::string(failure->what()), url + " is already being downloaded by another launcher");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 500ms);
    EXPECT_EQ(Warnings(), std::vector<std::string>{url + " is already being downloaded by another launcher"});

    EXPECT_EQ(child.Wait(), 0);
    EXPECT_EQ(ReadBytes(childDestination), body);
    EXPECT_FALSE(fs::exists(destination));
    EXPECT_EQ(Requests().size(), 1u);
}

TEST_F(DownloadProcessTest, AKilledDownloadIsResumedByTheNextProcess) {
    const auto body = Payload(4 * 1024 * 1024);
    Serve(body);
    server.AddFault(path, Fault::Throttled(20ms));
    {
        Child first(url, folder, destination);
        ASSERT_TRUE(WaitForLength(part, 1024 * 1024));
        first.Kill();
        ASSERT_EQ(first.Wait(), 128 + SIGKILL);
    }
    const auto left = ResumableDownload::LengthOf(part);
    ASSERT_GT(left, 0);
    ASSERT_LT(left, static_cast<std::int64_t>(body.size()));
    EXPECT_EQ(ReadBytes(validator), "\"v1\"");

    Child second(url, folder, destination);
    EXPECT_EQ(second.Wait(), 0);
    EXPECT_EQ(ReadBytes(destination), body);
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].Header("Range"), "bytes=" + std::to_string(left) + "-");
}

// Process closes every descriptor in its children anyway; a plain posix_spawn (as any library
// might use) shows whether the lock file itself is opened close-on-exec.
TEST(DownloadLock, IsNeverInheritedByAChildProcess) {
    TempDir temp;
    const auto path = temp.Path() / "twk-dl-x.part.lock";
    auto lock = FileLock::Acquire(path);
    pid_t pid = 0;
    char program[] = "/bin/sleep";
    char seconds[] = "30";
    char* argv[] = {program, seconds, nullptr};
    ASSERT_EQ(::posix_spawn(&pid, program, nullptr, nullptr, argv, environ), 0);
    lock.Release();
    // Were the descriptor inherited, the child would hold the lock on after we gave it up.
    EXPECT_NO_THROW(FileLock::Acquire(path));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// A small file system of its own, to run out of space for real.
class DiskFullTest : public DownloadTest {
protected:
    fs::path small = temp.Path() / "small";
    bool mounted = false;

    void SetUp() override {
        fs::create_directories(small);
        if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=256k") != 0) {
            GTEST_SKIP() << "mounting a small tmpfs was refused here (" << std::strerror(errno)
                         << "); the disk-full paths need it";
        }
        mounted = true;
        folder = small;
        part = ResumableDownload::PartPath(folder, url);
        validator = ResumableDownload::ValidatorPath(part);
        lock = ResumableDownload::LockPath(part);
    }
    void TearDown() override {
        if (mounted) {
            ::umount2(small.c_str(), MNT_DETACH);
        }
    }

    // The download fails with the disk-full kind, caused by the operating system's ENOSPC.
    void ExpectDiskFull() {
        const auto failure = RunFailing<DownloadDiskFullException>();
        ASSERT_TRUE(failure);
        EXPECT_EQ(std::string(failure->what()),
                  "Not enough disk space in " + small.string() + " to download " + url);
        ASSERT_TRUE(failure->Inner());
        try {
            std::rethrow_exception(failure->Inner());
        } catch (const IOException& cause) {
            EXPECT_EQ(cause.ErrorCode(), ENOSPC);
        }
    }
};

TEST_F(DiskFullTest, RunningOutOfSpaceKeepsThePartForLater) {
    Serve(Payload(1024 * 1024));
    ExpectDiskFull();
    const auto kept = ResumableDownload::LengthOf(part);
    EXPECT_GT(kept, 0);
    EXPECT_EQ(log.Messages(Log::Level::Error),
              std::vector<std::string>{"No space left for " + url + " in " + small.string() + " after " +
                                       std::to_string(kept) + " bytes"});
    // Not a failure that waiting cures.
    EXPECT_TRUE(pausesAskedFor.empty());
}

TEST_F(DiskFullTest, NoRoomEvenForTheLock) {
    Serve(Payload(1000));
    {
        auto filler = FileHandle::Open(small / "filler", FileHandle::Mode::CreateTruncate);
        const std::string block(4096, 'x');
        try {
            while (true) {
                filler.Write(block);
            }
        } catch (const IOException&) {
        }
    }
    ExpectDiskFull();
    EXPECT_EQ(log.Messages(Log::Level::Error),
              std::vector<std::string>{"No space left to start downloading " + url});
    EXPECT_TRUE(Requests().empty());
}

} // namespace
