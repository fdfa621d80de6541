#include "App.h"
#include "Program.h"

#include "client/GameClientService.h"
#include "patchserver/HttpPatchServerService.h"
#include "platform/Process.h"
#include "support/ChildProcess.h"
#include "support/DevServer.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/Text.h"
#include "support/WaitUntil.h"

#include <QApplication>
#include <QLibraryInfo>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

namespace twk::launcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

QApplication& QtApp() {
    static QApplication* app = [] {
        static int argc = 1;
        static char name[] = "test_startup";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return *app;
}

TEST(LauncherServicesTest, ViewModelsShareTheSingleServicesAndComeNewForEachRequest) {
    QtApp();
    ServiceRegistry services;
    App::RegisterServices(services, "http://127.0.0.1:9");

    const auto patchServer =
        std::dynamic_pointer_cast<HttpPatchServerService>(services.GetRequiredService<IPatchServerService>());
    ASSERT_NE(patchServer, nullptr);
    EXPECT_EQ(patchServer->BaseUrl(), "http://127.0.0.1:9");
    EXPECT_EQ(services.GetRequiredService<IPatchServerService>(), patchServer);
    EXPECT_EQ(services.GetRequiredService<GameClientService>(),
              services.GetRequiredService<GameClientService>());

    const auto gameClient = services.GetRequiredService<GameClientService>();
    const long patchServerUsers = patchServer.use_count();
    const long gameClientUsers = gameClient.use_count();
    const auto first = services.CreateRequiredService<MainWindowViewModel>();
    const auto second = services.CreateRequiredService<MainWindowViewModel>();
    EXPECT_NE(first.get(), second.get());
    // Each view model holds the registry's single instances, not copies of its own.
    EXPECT_EQ(patchServer.use_count(), patchServerUsers + 2);
    EXPECT_EQ(gameClient.use_count(), gameClientUsers + 2);
}

TEST(LauncherStartedLineTest, EndsWithTheSystemAndTheFixedX64) {
    struct utsname names {};
    ASSERT_EQ(::uname(&names), 0);
    const std::string line = Program::StartedLine();
    EXPECT_EQ(line, std::string("Tarnwick launcher started - ") + names.sysname + " " + names.release + " " +
                        names.version + ", " + names.sysname + ", x64");
}

// What the log shows once the launcher's window is up and its view model has reached the server.
std::vector<std::string> OpenedLines() {
    return {"Tarnwick launcher started", "Initialized MainWindow", "Ashfall - 127.0.0.1:7000"};
}

// The launcher's log files in a folder's "logs".
std::vector<fs::path> LauncherLogs(const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder / "logs", ec)) {
        if (std::regex_match(entry.path().filename().string(), std::regex(R"(launcher\d{8}\.txt)"))) {
            found.push_back(entry.path());
        }
    }
    return found;
}

std::string LogText(const fs::path& folder) {
    const auto logs = LauncherLogs(folder);
    return logs.size() == 1 ? test::ReadFile(logs[0]) : std::string();
}

std::size_t CountOf(const std::string& text, const std::string& wanted) {
    std::size_t count = 0;
    for (auto at = text.find(wanted); at != std::string::npos; at = text.find(wanted, at + 1)) {
        ++count;
    }
    return count;
}

// Waits until each text stands in the log at least `times` times.
bool WaitForLog(const fs::path& folder, const std::vector<std::string>& texts, std::size_t times) {
    return test::WaitUntil(
        [&] {
            const std::string text = LogText(folder);
            bool all = true;
            for (const auto& wanted : texts) {
                all = all && CountOf(text, wanted) >= times;
            }
            return all;
        },
        30s);
}

// The launcher placed in a folder of its own and started from another one.
class LauncherRunTest : public ::testing::Test {
protected:
    LauncherRunTest() {
        fs::create_directories(Base);
        fs::create_directories(Elsewhere);
        fs::copy_file(TWK_STARTUP_LAUNCHER, Executable, fs::copy_options::overwrite_existing);
        // Shipped with every launcher package.
        Root.Write("launcher/emberhold.launcher.version", "1.0.0");
    }

    Process Start(std::vector<std::string> arguments) {
        ProcessStartInfo start;
        start.FileName = Executable;
        start.Arguments = std::move(arguments);
        start.WorkingDirectory = Elsewhere;
        start.RedirectStandardOutput = true;
        start.RedirectStandardError = true;
        return Process::Start(start);
    }

    // Closes the user interface and gives the exit code.
    static std::optional<int> Stop(const Process& launcher) {
        ::kill(launcher.Id(), SIGTERM);
        if (!launcher.WaitForExit(30s)) {
            launcher.Kill();
            return std::nullopt;
        }
        return launcher.WaitForExit();
    }

    test::TempDir Root{"startup"};
    fs::path Base = Root / "launcher";
    fs::path Elsewhere = Root / "elsewhere";
    fs::path Executable = Base / "twk-startup-launcher";
};

TEST_F(LauncherRunTest, StartsInItsOwnFolderCleansUpLeftoversAndLogsEachRunToTheDaysFile) {
    test::DevServer server(TWK_DEVSERVER, Root / "site");
    const std::string url = server.Url();
    const std::vector<fs::path> leftovers = {Base / "TWK.Launcher.twk-new", Base / "libqt.so.twk-old",
                                             Base / "launcher-native" / "libharfbuzz.so.twk-old"};
    for (const auto& file : leftovers) {
        Root.Write(file.lexically_relative(Root.Path()), "left behind");
    }
    const fs::path nested = Root.Write("launcher/sub/nested.twk-old", "not ours to delete");
    const fs::path unrelated = Root.Write("launcher/notes.txt", "kept");

    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        const Process launcher = Start({url});
        // The main window opened and its view model listed the servers of the devserver's portal.
        const bool opened = WaitForLog(Base, OpenedLines(), static_cast<std::size_t>(run));
        EXPECT_EQ(Stop(launcher), 0);
        ASSERT_TRUE(opened) << LogText(Base);
    }

    EXPECT_TRUE(LauncherLogs(Elsewhere).empty());
    EXPECT_FALSE(fs::exists(Elsewhere / "LauncherSettings.json"));
    EXPECT_TRUE(fs::exists(Base / "LauncherSettings.json"));
    for (const auto& file : leftovers) {
        EXPECT_FALSE(fs::exists(file)) << file;
    }
    EXPECT_TRUE(fs::exists(nested));
    EXPECT_TRUE(fs::exists(unrelated));

    // Both runs in the one file of the day: the first one deletes the leftovers (moved-aside old
    // files before new ones, the launcher's folder before its side folder), then says it started;
    // each run ends with the exit line.
    const std::string text = LogText(Base);
    std::vector<std::string> lines;
    for (const auto line : Text::Split(text, '\n')) {
        if (!line.empty()) {
            lines.emplace_back(line);
        }
    }
    std::vector<std::string> milestones;
    const std::regex prefix(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} \S+ \[INF\] )");
    for (const auto& line : lines) {
        std::smatch match;
        if (std::regex_search(line, match, prefix) &&
            (line.find("left behind by a launcher update") != std::string::npos ||
             line.find("Tarnwick launcher") != std::string::npos)) {
            milestones.push_back(match.suffix());
        }
    }
    const std::string started = launcher::Program::StartedLine();
    EXPECT_EQ(
        milestones,
        (std::vector<std::string>{
            "Deleted " + (Base / "libqt.so.twk-old").string() + ", left behind by a launcher update",
            "Deleted " + (Base / "TWK.Launcher.twk-new").string() + ", left behind by a launcher update",
            "Deleted " + (Base / "launcher-native/libharfbuzz.so.twk-old").string() +
                ", left behind by a launcher update",
            started, "Tarnwick launcher exited", started, "Tarnwick launcher exited"}));
    EXPECT_EQ(text.find("[DBG]"), std::string::npos);
}

// Qt opens its platform plugin at run time; a copy in the side folder is the one taken, and said so.
TEST_F(LauncherRunTest, LibrariesOpenedAtRunTimeComeFromTheSideFolder) {
    const fs::path plugin = fs::path(QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString()) /
                            "platforms" / "libqoffscreen.so";
    ASSERT_TRUE(fs::exists(plugin));
    const fs::path shipped = Base / "launcher-native" / "libqoffscreen.so";
    fs::create_directories(shipped.parent_path());
    fs::copy_file(plugin, shipped);

    const Process launcher = Start({"http://127.0.0.1:9"});
    const std::string loaded = "Native library " + plugin.string() + " loaded from " + shipped.string();
    const bool routed = WaitForLog(Base, {"Initialized MainWindow", loaded}, 1);
    const std::string maps = test::ReadFile("/proc/" + std::to_string(launcher.Id()) + "/maps");
    EXPECT_EQ(Stop(launcher), 0);
    ASSERT_TRUE(routed) << LogText(Base);
    EXPECT_NE(maps.find(shipped.string()), std::string::npos);
    EXPECT_EQ(maps.find(plugin.string()), std::string::npos);
}

TEST_F(LauncherRunTest, AFailureEscapingTheUserInterfaceIsFatalAndEndsTheRunWithoutTheExitLine) {
    const Process launcher = Start({"http://127.0.0.1:9", "fail"});
    ASSERT_TRUE(launcher.WaitForExit(30s)) << LogText(Base);
    EXPECT_EQ(launcher.WaitForExit(), 1);
    const std::string text = LogText(Base);
    EXPECT_NE(text.find("[FTL] Unhandled exception running launcher\n"), std::string::npos) << text;
    EXPECT_NE(text.find("The probe failed on purpose."), std::string::npos) << text;
    EXPECT_EQ(text.find("Tarnwick launcher exited"), std::string::npos) << text;
}

// Starts a program with SIGPIPE at its default disposition and no signal blocked, its standard
// output and error on the descriptor. Gives the process id, or 0 when it could not be started.
pid_t SpawnWithDefaultSignals(std::vector<std::string> arguments, int console) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, console, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, console, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    std::vector<char*> argv;
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return spawned == 0 ? pid : 0;
}

// A console whose reader has gone (a closed terminal, a parent that stopped reading) makes the
// launcher's start-up lines fail to be written; it must not end the launcher, whatever signal
// disposition it was started with.
TEST_F(LauncherRunTest, ConsolePipesWithoutAReaderDoNotEndTheLauncher) {
    // The real program, with its built-in addresses: it runs in a network namespace of its own, in
    // which they lead nowhere. Named apart from "TWK.Launcher", so that tests stopping every
    // launcher by name never reach this one.
    const std::vector<std::string> offline = test::OfflineCommand();
    if (offline.empty()) {
        GTEST_SKIP() << "no network namespace can be made here to keep the launcher off the network";
    }
    const fs::path program = Base / "twk-launcher-without-console";
    fs::copy_file(TWK_LAUNCHER, program);
    test::ScopedEnv platform("QT_QPA_PLATFORM", "offscreen");

    int console[2];
    ASSERT_EQ(::pipe2(console, O_CLOEXEC), 0);
    ::close(console[0]); // no reader from the start
    std::vector<std::string> arguments = offline;
    arguments.push_back(program.string());
    const pid_t pid = SpawnWithDefaultSignals(arguments, console[1]);
    ::close(console[1]);
    ASSERT_NE(pid, 0);

    int status = 0;
    bool ended = false;
    const bool opened = test::WaitUntil(
        [&] {
            ended = ::waitpid(pid, &status, WNOHANG) == pid;
            return ended || LogText(Base).find("Initialized MainWindow") != std::string::npos;
        },
        30s);
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }

    ASSERT_FALSE(ended && WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << "ended by SIGPIPE";
    EXPECT_FALSE(ended) << "ended with status " << status << "\n" << LogText(Base);
    EXPECT_TRUE(opened) << LogText(Base);
    EXPECT_NE(LogText(Base).find(Program::StartedLine()), std::string::npos);
}

} // namespace
} // namespace twk::launcher
