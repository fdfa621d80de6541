#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "platform/LauncherNativeLibraries.h"
#include "platform/Process.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/TextFile.h"
#include "support/WaitUntil.h"

using namespace twk;
using namespace twk::test;
namespace fs = std::filesystem;

namespace {

const char* const Variants[] = {"twkprobe",          "twkprobe.dll", "twkprobe.dylib",
                                "libtwkprobe.dylib", "twkprobe.so",  "libtwkprobe.so"};

int ProbeValue(LauncherNativeLibraries::Handle handle) {
    const auto probe = reinterpret_cast<int (*)()>(::dlsym(handle, "twk_native_probe"));
    return probe != nullptr ? probe() : -1;
}

TEST(SideFolder, NameVariantsAreTriedInOrder) {
    // With variants i..5 present, variant i wins.
    for (int first = 5; first >= 0; --first) {
        TempDir dir;
        for (int i = first; i < 6; ++i) {
            fs::copy_file(TWK_PROBE_V1, dir.Path() / Variants[i]);
        }
        SCOPED_TRACE(Variants[first]);
        EXPECT_EQ(LauncherNativeLibraries::FindLibrary(dir.Path(), "twkprobe"), dir.Path() / Variants[first]);
        // Only the last component of the request counts.
        EXPECT_EQ(LauncherNativeLibraries::FindLibrary(dir.Path(), "some/dir/twkprobe"),
                  dir.Path() / Variants[first]);
    }
    TempDir empty;
    fs::create_directory(empty.Path() / "libtwkprobe.so"); // a folder is not a library file
    EXPECT_EQ(LauncherNativeLibraries::FindLibrary(empty.Path(), "twkprobe"), std::nullopt);
}

TEST(SideFolder, ResolveLoadsOrLeavesItToThePlatform) {
    TempDir dir;
    fs::copy_file(TWK_PROBE_V2, dir.Path() / "libtwkprobe.so");
    TextFile::WriteAll(dir.Path() / "libbroken.so", "not a library");
    LogCapture log;

    const auto handle = LauncherNativeLibraries::Resolve(dir.Path(), "some/dir/twkprobe");
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(ProbeValue(handle), 2);
    EXPECT_EQ(LauncherNativeLibraries::Resolve(dir.Path(), "broken"), nullptr);
    EXPECT_EQ(LauncherNativeLibraries::Resolve(dir.Path(), "absent"), nullptr);

    EXPECT_EQ(log.Messages(),
              (std::vector<std::string>{
                  "Native library some/dir/twkprobe loaded from " + (dir.Path() / "libtwkprobe.so").string(),
                  "Could not load native library " + (dir.Path() / "libbroken.so").string()}));
}

TEST(SideFolder, ARunTimeRequestBelongsToTheLibraryThatAsked) {
    const std::pair<const char*, const char*> table[] = {
        {"/usr/lib/x86_64-linux-gnu/libQt6Core.so.6", "Qt6Core"},
        {"/usr/lib/x86_64-linux-gnu/libharfbuzz.so.0.60000.0", "harfbuzz"},
        {"libsqlite3.so", "sqlite3"},
        {"/Applications/Launcher.app/Contents/libSkia.dylib", "Skia"},
    };
    for (const auto& [library, binding] : table) {
        EXPECT_EQ(LauncherNativeLibraries::BindingOf(library), binding) << library;
    }
}

// The binding that run-time requests of the SQLite library this process uses are made under.
std::string SqliteBinding() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&sqlite3_libversion), &info) == 0 || info.dli_fname == nullptr) {
        return {};
    }
    return LauncherNativeLibraries::BindingOf(info.dli_fname);
}

// The routing is process-wide and installed for good, so its whole life is one test.
TEST(SideFolder, LoadRoutesBindingsAndTheFallbackOnlyWhenTheFolderExists) {
    const std::string sqlite = SqliteBinding();
    ASSERT_FALSE(sqlite.empty());
    TempDir base;
    LogCapture log;

    LauncherNativeLibraries::Load({"gfx"}, base.Path());
    EXPECT_EQ(LauncherNativeLibraries::Open("gfx", "twkprobe"), nullptr);
    EXPECT_TRUE(LauncherNativeLibraries::SetResolver("shaping", [](std::string_view) { return nullptr; }));

    fs::create_directory(base.Path() / "launcher-native");
    fs::copy_file(TWK_PROBE_V2, base.Path() / "launcher-native" / "libtwkprobe.so");
    LauncherNativeLibraries::Load({"gfx", "shaping", "gfx"}, base.Path());

    EXPECT_EQ(log.Messages(Log::Level::Warning),
              std::vector<std::string>{"shaping already has a native library resolver"});
    EXPECT_EQ(ProbeValue(LauncherNativeLibraries::Open("gfx", "twkprobe")), 2);
    // SQLite's binding is routed under the name its library's requests carry.
    EXPECT_FALSE(LauncherNativeLibraries::SetResolver(sqlite, [](std::string_view) { return nullptr; }));
    // Not routed, and not found by the platform: the fallback answers.
    EXPECT_EQ(ProbeValue(LauncherNativeLibraries::Open("shaping", "twkprobe")), 2);
    EXPECT_EQ(LauncherNativeLibraries::Open("gfx", "absent"), nullptr);

    // A request that SQLite's own library makes at run time goes through its binding. The side
    // folder answers it, or leaves it to the loader (null), even for a library the platform has:
    // the programs' hook then asks the loader as the caller did. A file there that does not load
    // is reported once.
    log.Clear();
    const fs::path broken = base.Path() / "launcher-native" / "libbroken.so";
    TextFile::WriteAll(broken, "not a library");
    const auto* fromSqlite = reinterpret_cast<const void*>(&sqlite3_libversion);
    EXPECT_EQ(ProbeValue(LauncherNativeLibraries::OpenAtRunTime("twkprobe", RTLD_NOW, fromSqlite)), 2);
    EXPECT_EQ(LauncherNativeLibraries::OpenAtRunTime("broken", RTLD_NOW, fromSqlite), nullptr);
    EXPECT_EQ(LauncherNativeLibraries::OpenAtRunTime("libm.so.6", RTLD_NOW, fromSqlite), nullptr);
    EXPECT_EQ(log.Messages(Log::Level::Warning),
              std::vector<std::string>{"Could not load native library " + broken.string()});

    log.Clear();
    LauncherNativeLibraries::Load({"gfx"}, base.Path());
    EXPECT_EQ(log.Messages(Log::Level::Warning),
              (std::vector<std::string>{sqlite + " already has a native library resolver",
                                        "gfx already has a native library resolver"}));
}

// Libraries linked at build time: the program's run path puts its side folder first.
TEST(SideFolder, LinkedLibrariesComeFromTheSideFolderFirst) {
    TempDir dir;
    const fs::path program = dir.Path() / "route-probe";
    fs::copy_file(TWK_ROUTE_PROBE, program);
    const auto run = [&] {
        ProcessStartInfo info;
        info.FileName = program;
        info.RedirectStandardOutput = true;
        struct Output {
            std::vector<std::string> Lines;
            std::atomic<bool> Ended{false};
        };
        auto output = std::make_shared<Output>();
        ProcessEvents events;
        events.OutputLines = [output](auto lines) {
            output->Lines.insert(output->Lines.end(), lines.begin(), lines.end());
        };
        events.OutputEnd = [output] { output->Ended = true; };
        const auto process = Process::Start(info, std::move(events));
        EXPECT_EQ(process.WaitForExit(), 0);
        EXPECT_TRUE(WaitUntil([&] { return output->Ended.load(); })) << "the output did not end";
        return output->Ended && !output->Lines.empty() ? output->Lines.front() : std::string();
    };

    EXPECT_EQ(run(), "1"); // no side folder: the build's own copy
    fs::create_directory(dir.Path() / "launcher-native");
    fs::copy_file(TWK_PROBE_V2, dir.Path() / "launcher-native" / "libtwkprobe.so");
    EXPECT_EQ(run(), "2");
    ::setenv("LD_LIBRARY_PATH", fs::path(TWK_PROBE_V1).parent_path().c_str(), 1);
    EXPECT_EQ(run(), "2");
    ::unsetenv("LD_LIBRARY_PATH");
}

} // namespace
