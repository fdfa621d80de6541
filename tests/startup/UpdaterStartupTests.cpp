#include "platform/Process.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <QLibraryInfo>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace twk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The updater program itself, placed in a folder of its own with Qt's platform plugin in its side
// folder: the plugin it opens while starting comes from there, and its log says so.
TEST(UpdaterStartup, LibrariesOpenedAtRunTimeComeFromTheSideFolder) {
    test::TempDir folder{"updater-startup"};
    const fs::path executable = folder / "TWK.Launcher.Updater";
    fs::copy_file(TWK_UPDATER, executable);
    const fs::path plugin = fs::path(QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString()) /
                            "platforms" / "libqoffscreen.so";
    ASSERT_TRUE(fs::exists(plugin));
    const fs::path shipped = folder / "launcher-native" / "libqoffscreen.so";
    fs::create_directories(shipped.parent_path());
    fs::copy_file(plugin, shipped);

    ProcessStartInfo start;
    start.FileName = executable;
    start.WorkingDirectory = folder.Path();
    start.RedirectStandardOutput = true;
    start.RedirectStandardError = true;
    const Process updater = Process::Start(start);

    // Without a launcher's process id the window only says that there is nothing to update.
    const std::string wanted = "[INF] Native library " + plugin.string() + " loaded from " + shipped.string();
    std::string log;
    EXPECT_TRUE(test::WaitUntil(
        [&] {
            log = test::LogsIn(folder.Path());
            return log.find("nothing to do") != std::string::npos;
        },
        30s));
    const std::string maps = test::ReadFile("/proc/" + std::to_string(updater.Id()) + "/maps");
    updater.Kill();
    updater.WaitForExit();

    const auto started = log.find("[INF] Tarnwick launcher update started");
    const auto loaded = log.find(wanted);
    ASSERT_NE(loaded, std::string::npos) << log;
    EXPECT_LT(started, loaded) << log;
    EXPECT_NE(maps.find(shipped.string()), std::string::npos);
    EXPECT_EQ(maps.find(plugin.string()), std::string::npos);
}

} // namespace
} // namespace twk
