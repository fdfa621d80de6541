/*
 * These tests drive GameClientService's launch path end to end against the scripted fake client
 * and the fake launcher. They cover argument and log-name building, capture of both output streams
 * into one log per launch under logs, line splitting and UTF-8 repair, the launch guard, start
 * failures, and a client that outlives its launcher. The Launch fixture saves settings that point
 * at the client folder before each test. On teardown it waits until no ClientOutputCapture is
 * live, so every capture a test opens must close on its own. The ClientLogName tests drive
 * ClientOutputCapture directly, with no process at all.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ClientFixture.h"
#include "client/ClientOutputCapture.h"
#include "client/GameClientService.h"
#include "platform/Process.h"
#include "support/Exceptions.h"
#include "support/LogCapture.h"
#include "support/TextFile.h"

using namespace twk;
using namespace twk::test;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;
namespace fs = std::filesystem;

namespace {

// One row of the argument table: a label for the trace, the server name passed in (nullopt for
// none) and the exact argument vector expected back.
struct ArgumentCase {
    const char* Name;
    std::optional<std::string_view> ServerName;
    std::vector<std::string> Expected;
};

TEST(ClientArguments, FollowTheServer) {
    // An empty or whitespace-only server name drops the --server-name pair altogether, while a
    // real name is passed on with its surrounding spaces untouched.
    const ArgumentCase cases[] = {
        {"named", "Alpha", {"--host", "10.0.0.5", "--login-port", "7500", "--server-name", "Alpha"}},
        {"spaces kept whole",
         " Test Realm ",
         {"--host", "10.0.0.5", "--login-port", "7500", "--server-name", " Test Realm "}},
        {"empty", "", {"--host", "10.0.0.5", "--login-port", "7500"}},
        {"blank", " \t ", {"--host", "10.0.0.5", "--login-port", "7500"}},
        {"missing", std::nullopt, {"--host", "10.0.0.5", "--login-port", "7500"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(GameClientService::BuildClientArguments("10.0.0.5", 7500, c.ServerName), c.Expected);
    }
    // The port is written as plain decimal with no range check, so -1 comes out as "-1" at index
    // 3, right after --host, the host and --login-port.
    EXPECT_EQ(GameClientService::BuildClientArguments("h", -1, "x")[3], "-1");
}

TEST(ClientLogPath, NamesTheStartSecond) {
    using namespace std::chrono;
    // The start time is formatted as eight date digits, an underscore and six time digits, each
    // zero-padded (3h 4min 5s gives 030405), and the file goes directly under the given folder,
    // relative or absolute.
    const auto at = local_days{2025y / March / 14} + 20h + 15min + 7s;
    EXPECT_EQ(GameClientService::BuildClientLogPath(at, "logs"), fs::path("logs/client-20250314_201507.log"));
    const auto early = local_days{2025y / January / 2} + 3h + 4min + 5s;
    EXPECT_EQ(GameClientService::BuildClientLogPath(early, "/x"), fs::path("/x/client-20250102_030405.log"));
}

// A working folder whose settings point at the stand-in client.
class Launch : public InWorkingFolder {
protected:
    void SetUp() override {
        // Runs after the base SetUp so that the saved settings belong to this test's fresh working
        // folder; ClientFolder is virtual so a subclass can point them elsewhere.
        InWorkingFolder::SetUp();
        GameClientService::SaveSettings(SettingsModel(ClientFolder()));
    }
    void TearDown() override {
        // A capture left open would mean a client whose output is still being read.
        EXPECT_TRUE(WaitUntil([] { return ClientOutputCapture::LiveCount() == 0; }));
        InWorkingFolder::TearDown();
    }
    // TWK_FAKE_CLIENT_DIR is a macro set at build time naming the folder that holds the fake
    // TWK.Client.
    virtual std::string ClientFolder() const { return TWK_FAKE_CLIENT_DIR; }

    // The one client log, once its capture has closed.
    std::vector<std::string> FinishedLog() {
        // A capture closes only after both streams have ended and the exit has been seen, so
        // reading the log earlier could return only part of it.
        EXPECT_TRUE(WaitUntil([] { return ClientOutputCapture::LiveCount() == 0; }));
        std::vector<fs::path> logs;
        for (const auto& entry : fs::directory_iterator("logs")) {
            logs.push_back(entry.path());
        }
        // Each test starts one client, so exactly one log is expected; returning an empty vector
        // when none exists keeps the caller from reading a missing file.
        EXPECT_EQ(logs.size(), 1u);
        return logs.empty() ? std::vector<std::string>{} : ReadLines(logs.front());
    }
};

TEST_F(Launch, RecordsBothStreamsAndTheExit) {
    // exit=3 must reappear in the launcher's exit line, and args echoes the argument vector
    // exactly as the client received it.
    FakeClientScript script("args;out=hello;err=oops;out=bye;exit=3");
    LogCapture log;

    GameClientService().Launch("10.0.0.5", 7500, "Test Realm");

    const auto lines = FinishedLog();
    // The check is unordered because stdout and stderr are read separately, so their lines may
    // interleave in any order. The server name arrives as one argument even though it contains a
    // space.
    EXPECT_THAT(lines, UnorderedElementsAre("[stdout] arg:--host", "[stdout] arg:10.0.0.5",
                                            "[stdout] arg:--login-port", "[stdout] arg:7500",
                                            "[stdout] arg:--server-name", "[stdout] arg:Test Realm",
                                            "[stdout] hello", "[stderr] oops", "[stdout] bye",
                                            "[launcher] client process exited, exit code 3"));
    // Each stream keeps its own order.
    std::vector<std::string> out;
    // Dropping the arg lines leaves only the two out= lines, so their relative order can be
    // checked on its own.
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(out),
                 [](const auto& l) { return l.starts_with("[stdout] ") && !l.starts_with("[stdout] arg:"); });
    EXPECT_THAT(out, ElementsAre("[stdout] hello", "[stdout] bye"));

    const std::string client = TWK_FAKE_CLIENT_DIR;
    const std::string args = "--host 10.0.0.5 --login-port 7500 --server-name Test Realm";
    // The only log's name is matched against the timestamp pattern and then reused to build the
    // absolute path that the info message must mention.
    const auto logs = fs::directory_iterator("logs")->path();
    EXPECT_THAT(logs.filename().string(), ::testing::MatchesRegex("client-[0-9]{8}_[0-9]{6}\\.log"));
    // IsSupersetOf allows other information messages. The three required ones give the arguments
    // joined by spaces, the executable inside the client folder (which is also its working
    // folder), and the absolute log path.
    EXPECT_THAT(log.Messages(Log::Level::Information),
                ::testing::IsSupersetOf({"Launching TWK.Client " + args,
                                         "Starting game: " + client + "/TWK.Client " + args + " in " + client,
                                         "Client output (stdout/stderr) will be captured to " +
                                             (Folder() / "logs" / logs.filename()).string()}));
}

TEST_F(Launch, KeepsTheLogOpenUntilBothStreamsEnd) {
    // A child of the client holds its stdout past the client's exit.
    FakeClientScript script("late=written after the exit;exit=0");
    GameClientService().Launch("h", 1, "");
    // The forked child writes 300 ms after the client exits, so the exit line comes first. The
    // capture must wait for the stdout end, not only the exit, before it closes.
    EXPECT_THAT(FinishedLog(), ElementsAre("[launcher] client process exited, exit code 0",
                                           "[stdout] written after the exit"));
}

TEST_F(Launch, SplitsLinesAtEveryLineEnd) {
    // Pauses make the pieces arrive in separate reads: a line split between them, and a "\r\n" too.
    FakeClientScript script(R"(raw=one\r\ntwo\rthree\n\nfive;sleep=50;raw=six\r;sleep=50;raw=\nseven)");
    GameClientService().Launch("h", 1, "");
    auto lines = FinishedLog();
    // The exit line's position among the stdout lines is not fixed, so it is removed before the
    // ordered comparison.
    std::erase(lines, "[launcher] client process exited, exit code 0");
    EXPECT_THAT(lines, ElementsAre("[stdout] one", "[stdout] two", "[stdout] three", "[stdout] ",
                                   "[stdout] fivesix", "[stdout] seven"));
}

// The log is UTF-8 whatever the client writes: each piece of a line that is no UTF-8 (as much of a
// sequence as began well, or else one byte) stands as one U+FFFD, and the rest is kept.
TEST_F(Launch, BytesThatAreNoUtf8BecomeReplacementCharacters) {
    struct Case {
        const char* Written; // as the stand-in client spells it
        const char* Logged;
    };
    // A worked example of the rule: in "cut \xE2\x82x" the two bytes begin a three-byte sequence
    // that x breaks, so they become one U+FFFD and x stays. In the overlong, surrogate and beyond
    // cases no sequence begins well, so each byte is replaced on its own.
    const Case cases[] = {
        {"plain", "plain"},
        {"caf\\xC3\\xA9 \\xF0\\x9F\\x98\\x80", "caf\u00E9 \U0001F600"},
        {"a\\xFFb", "a\uFFFDb"},
        {"\\xC3(", "\uFFFD("},
        {"cut \\xE2\\x82", "cut \uFFFD"},
        {"cut \\xE2\\x82x", "cut \uFFFDx"},
        {"\\xF0\\x9F\\x98 end", "\uFFFD end"},
        {"lone \\x80\\xBF", "lone \uFFFD\uFFFD"},
        {"overlong \\xC0\\xAF", "overlong \uFFFD\uFFFD"},
        {"surrogate \\xED\\xA0\\x80", "surrogate \uFFFD\uFFFD\uFFFD"},
        {"beyond \\xF4\\x90\\x80\\x80", "beyond \uFFFD\uFFFD\uFFFD\uFFFD"},
        {"top \\xF4\\x8F\\xBF\\xBF", "top \U0010FFFF"},
    };
    std::string script;
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        // All cases go into one script, each as its own raw step ending in an escaped \n, so each
        // case yields exactly one log line in table order.
        script += std::string(script.empty() ? "" : ";") + "raw=" + c.Written + "\\n";
        expected.push_back(std::string("[stdout] ") + c.Logged);
    }
    FakeClientScript client(script);
    GameClientService().Launch("h", 1, "");
    auto lines = FinishedLog();
    std::erase(lines, "[launcher] client process exited, exit code 0");
    EXPECT_EQ(lines, expected);
}

TEST_F(Launch, UnwritableLogFolderStillStartsTheClient) {
    // A plain file named logs blocks creating the log folder. The client must still start, which
    // the file written by touch shows.
    TextFile::WriteAll("logs", "a file where the folder should be");
    FakeClientScript script("touch=" + (Folder() / "started").string());
    LogCapture log;

    GameClientService().Launch("h", 1, "");

    EXPECT_TRUE(WaitUntil([&] { return fs::exists(Folder() / "started"); }));
    const auto warnings = log.Lines();
    const auto warning = std::find_if(warnings.begin(), warnings.end(),
                                      [](const auto& l) { return l.Level == Log::Level::Warning; });
    ASSERT_NE(warning, warnings.end());
    // The warning names the relative log path and says output is lost, then describes an exception
    // on a following line.
    EXPECT_THAT(warning->Text,
                ::testing::MatchesRegex("Could not create client log logs/client-[0-9_]+\\.log; "
                                        "client output will not be captured\n.*Exception.*"));
    // Without a capture, the message announcing where output goes must not be logged.
    EXPECT_FALSE(log.Contains(Log::Level::Information, "Client output (stdout/stderr) will be captured to"));
}

class LaunchWithoutClient : public Launch {
protected:
    // The folder exists (the test creates it) but holds no TWK.Client, so only the executable is
    // missing.
    std::string ClientFolder() const override { return (Folder() / "no-client-here").string(); }
};

TEST_F(LaunchWithoutClient, FailsAndClosesTheCapture) {
    fs::create_directory("no-client-here");
    EXPECT_THROW(GameClientService().Launch("h", 1, "x"), FileNotFoundException);
    // The capture opened for this launch must already be closed when the exception arrives, and
    // the log it created stays empty.
    EXPECT_EQ(ClientOutputCapture::LiveCount(), 0u);
    EXPECT_TRUE(FinishedLog().empty());
}

// A guard that holds a real lock file while the client starts, opened the careless way (inheritable).
class LockFileGuard : public ILaunchGuard {
public:
    explicit LockFileGuard(fs::path file) : file_(std::move(file)) {}
    // The descriptor is opened without O_CLOEXEC, so it would reach the child unless Launch keeps
    // it out. The non-blocking exclusive flock fails at once while another open of the file holds
    // the lock, and that failure is thrown as IOException.
    std::shared_ptr<void> GuardLaunch() override {
        const int fd = ::open(file_.c_str(), O_RDWR | O_CREAT, 0644);
        if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (fd >= 0) {
                ::close(fd);
            }
            throw IOException("The lock is held elsewhere.", EWOULDBLOCK);
        }
        // The returned handle owns the descriptor: when the last shared_ptr goes away, the
        // descriptor is closed, which releases the flock.
        return std::shared_ptr<void>(new int(fd), [](void* p) {
            ::close(*static_cast<int*>(p));
            delete static_cast<int*>(p);
        });
    }

private:
    fs::path file_;
};

TEST_F(Launch, HoldsTheGuardOnlyWhileStartingAndPassesNoDescriptorOn) {
    const fs::path lockFile = Folder() / "operation.lock";
    // The factory receives the client folder and returns the guard that Launch holds while it
    // starts the client.
    GameClientService service([&](const std::string& folder) {
        EXPECT_EQ(folder, TWK_FAKE_CLIENT_DIR);
        return std::make_unique<LockFileGuard>(lockFile);
    });
    FakeClientScript script("fds;sleep=300");

    service.Launch("h", 1, "");
    // Released on return although the client still runs, so it can be taken again at once.
    LockFileGuard(lockFile).GuardLaunch();

    // Nothing but the three standard streams, and the descriptor the listing itself opened.
    std::vector<std::string> inherited;
    // The lock above was taken again while the client still sleeps, which works only if Launch
    // dropped its guard and the client holds no inherited copy of the descriptor. Any such copy
    // would also appear in this listing.
    for (const auto& line : FinishedLog()) {
        if (line.starts_with("[stdout] fd:")) {
            // substr(12) skips "[stdout] fd:", so stoi reads the descriptor number and stops at
            // the following colon.
            const auto fd = std::stoi(line.substr(12));
            // Targets containing /fd belong to the /proc/self/fd directory opened by the listing
            // itself.
            if (fd > 2 && line.find("/fd") == std::string::npos) {
                inherited.push_back(line);
            }
        }
    }
    EXPECT_THAT(inherited, ::testing::IsEmpty());
}

TEST_F(Launch, BusyGuardFailsBeforeAnythingHappens) {
    const fs::path lockFile = Folder() / "operation.lock";
    // The lock is taken here first, so the guard that Launch creates fails, and nothing may be
    // created or started before that failure.
    auto held = LockFileGuard(lockFile).GuardLaunch();
    GameClientService service([&](const std::string&) { return std::make_unique<LockFileGuard>(lockFile); });
    FakeClientScript script("touch=" + (Folder() / "started").string());

    EXPECT_THROW(service.Launch("h", 1, ""), IOException);

    // No log folder means the capture was not created ahead of the guard.
    EXPECT_FALSE(fs::exists("logs"));
    // Had the client started, it would have written the file by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(fs::exists(Folder() / "started"));
}

TEST_F(Launch, ClientOutlivesItsLauncher) {
    // The client waits until the launcher has exited, then writes into pipes that have no reader.
    const fs::path marker = Folder() / "survived";
    // orphan waits until the launcher has exited, after which nothing reads the pipes. The later
    // writes, including spam's bulk output, must neither end nor block the client, or the marker
    // file never appears.
    FakeClientScript script("orphan;out=nobody reads this;err=nor this;spam=2000;touch=" + marker.string());
    ProcessStartInfo launcher;
    launcher.FileName = TWK_FAKE_LAUNCHER;
    launcher.Arguments = {Folder().string()};
    const auto launcherProcess = Process::Start(launcher);
    // The launcher returns 0 only if Launch succeeded, and it exits without waiting for the
    // client.
    ASSERT_EQ(launcherProcess.WaitForExit(), 0);

    EXPECT_TRUE(WaitUntil([&] { return fs::exists(marker); }));
}

TEST(ClientLogName, SameSecondGetsAFreeName) {
    TempDir dir;
    const fs::path path = dir.Path() / "logs" / "client-20250314_201507.log";
    // Creating the same path three times yields -2 and -3 suffixes instead of reusing or
    // truncating the first file.
    const auto first = ClientOutputCapture::Create(path);
    const auto second = ClientOutputCapture::Create(path);
    const auto third = ClientOutputCapture::Create(path);
    EXPECT_EQ(first->Path(), path);
    EXPECT_EQ(second->Path(), dir.Path() / "logs" / "client-20250314_201507-2.log");
    EXPECT_EQ(third->Path(), dir.Path() / "logs" / "client-20250314_201507-3.log");

    // The first client's later lines still land in its own, untruncated log.
    first->WriteLine("[stdout] one");
    second->WriteLine("[stdout] two");
    first->WriteLine("[stdout] three");
    // Disposing twice must be harmless, and a line written after disposal is dropped, as the final
    // contents show.
    for (const auto& capture : {first, second, third}) {
        capture->Dispose();
        capture->Dispose();
    }
    first->WriteLine("after close");
    EXPECT_THAT(ReadLines(path), ElementsAre("[stdout] one", "[stdout] three"));
    EXPECT_THAT(ReadLines(second->Path()), ElementsAre("[stdout] two"));
    EXPECT_EQ(ClientOutputCapture::LiveCount(), 0u);
}

TEST(ClientLogName, ClosesAfterTheThirdEndEvent) {
    TempDir dir;
    const auto capture = ClientOutputCapture::Create(dir.Path() / "client.log");
    // A capture closes after three end events, which are the two stream ends and the exit in any
    // order. Lines written before the third still land in the log, and an exit without a code is
    // logged as unknown.
    capture->Complete();
    capture->OnExited(std::nullopt);
    capture->WriteLine("still open");
    EXPECT_EQ(ClientOutputCapture::LiveCount(), 1u);
    capture->Complete();
    capture->WriteLine("closed");
    EXPECT_EQ(ClientOutputCapture::LiveCount(), 0u);
    EXPECT_THAT(ReadLines(capture->Path()),
                ElementsAre("[launcher] client process exited, exit code unknown", "still open"));
}

} // namespace
