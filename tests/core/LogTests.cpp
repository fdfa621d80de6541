/*
 * Tests the logging layer: positional rendering of message templates, how values and chained
 * exceptions appear in a message, the console and file line layouts, and the daily file sink.
 * Format builds one spdlog message at a fixed moment and runs it through Log::MakeFormatter, and
 * TimeZoneUtc pins the time zone so the rendered time and offset are predictable. The sink tests
 * create files in a TempDir, then check which dated files are kept and how many bytes a size limit
 * allows.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>

#include <spdlog/details/log_msg.h>
#include <spdlog/formatter.h>

#include "support/DailyFileSink.h"
#include "support/Exceptions.h"
#include "support/Log.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/TextFile.h"

using namespace twk;
using twk::test::TempDir;
namespace fs = std::filesystem;

namespace {

// The fixed local time makes every rendered clock value known in advance; under TimeZoneUtc the
// offset renders as +00:00.
std::string Format(const char* pattern, spdlog::level::level_enum level, std::string_view text) {
    // 2026-12-16 13:45:07.123 local time
    std::tm tm{};
    tm.tm_year = 2026 - 1900;
    tm.tm_mon = 11;
    tm.tm_mday = 16;
    tm.tm_hour = 13;
    tm.tm_min = 45;
    tm.tm_sec = 7;
    // -1 lets mktime decide whether daylight saving applies.
    tm.tm_isdst = -1;
    // The added 123 ms supply the .123 fraction shown in the file layout.
    const auto tp = std::chrono::system_clock::from_time_t(std::mktime(&tm)) + std::chrono::milliseconds(123);
    spdlog::details::log_msg msg(tp, spdlog::source_loc{}, "twk", level, text);
    spdlog::memory_buf_t out;
    Log::MakeFormatter(pattern)->format(msg, out);
    return std::string(out.data(), out.size());
}

// Sets TZ to UTC and calls tzset so mktime uses it, then puts back the old value, or unsets TZ, on
// destruction.
struct TimeZoneUtc {
    TimeZoneUtc() {
        const char* old = std::getenv("TZ");
        if (old != nullptr) {
            saved = old;
        }
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
    ~TimeZoneUtc() {
        if (saved) {
            ::setenv("TZ", saved->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    // Empty when TZ was unset at construction.
    std::optional<std::string> saved;
};

// Holes are filled by position, not by name, and holes beyond the supplied values stay as written.
// A format such as :0.0 is dropped, {{ and }} become single braces, and an unclosed or empty brace
// pair is left verbatim.
TEST(Log, RenderFillsHolesInOrder) {
    EXPECT_EQ(Log::Render("Using temp directory {Path}", {"/tmp/x"}), "Using temp directory /tmp/x");
    EXPECT_EQ(Log::Render("{A} then {B:0.0} then {C}", {"1", "2"}), "1 then 2 then {C}");
    EXPECT_EQ(Log::Render("{{literal}} {X}", {"y"}), "{literal} y");
    EXPECT_EQ(Log::Render("unclosed {X", {"y"}), "unclosed {X");
    EXPECT_EQ(Log::Render("empty {} hole", {"y"}), "empty {} hole");
}

TEST(Log, ValuesAreWrittenWithoutQuotes) {
    test::LogCapture log;
    // Strings and paths appear without quotes, and a bool is written as True.
    Log::Information("Version {Version} at {Path} ({Count}, {Flag})", std::string("1.2.3"), fs::path("a b/c"), 42,
                     true);
    ASSERT_EQ(log.Messages().size(), 1u);
    EXPECT_EQ(log.Messages()[0], "Version 1.2.3 at a b/c (42, True)");
}

TEST(Log, DebugIsBelowTheMinimumLevel) {
    test::LogCapture log;
    Log::Debug("hidden");
    Log::Warning("shown");
    EXPECT_EQ(log.Messages(), std::vector<std::string>{"shown"});
}

TEST(Log, FailureIsAttachedBelowTheMessage) {
    test::LogCapture log;
    try {
        // Each inner exception adds a line starting with " ---> " below its outer one.
        throw IOException("outer", 0, std::make_exception_ptr(FileNotFoundException("inner")));
    } catch (const std::exception& e) {
        Log::Error(e, "Failed to get remote launcher version");
    }
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0].Level, Log::Level::Error);
    EXPECT_EQ(log.Lines()[0].Text,
              "Failed to get remote launcher version\nIOException: outer\n ---> FileNotFoundException: inner");
}

TEST(Log, ConsoleAndFileLayoutsMatchTheTemplates) {
    TimeZoneUtc utc;
    // The console layout shows only the time and a three-letter level; the file layout adds the
    // date, milliseconds and the UTC offset.
    EXPECT_EQ(Format(Log::ConsolePattern, spdlog::level::info, "Hello"), "[13:45:07 INF] Hello\n");
    EXPECT_EQ(Format(Log::FilePattern, spdlog::level::warn, "Hello"), "2026-12-16 13:45:07.123 +00:00 [WRN] Hello\n");
    const struct {
        spdlog::level::level_enum Level;
        const char* Name;
    } levels[] = {{spdlog::level::debug, "DBG"},
                  {spdlog::level::info, "INF"},
                  {spdlog::level::warn, "WRN"},
                  {spdlog::level::err, "ERR"},
                  {spdlog::level::critical, "FTL"}};
    // Critical appears as FTL, not as a shortened form of its own name.
    for (const auto& l : levels) {
        EXPECT_EQ(Format(Log::ConsolePattern, l.Level, "x"), std::string("[13:45:07 ") + l.Name + "] x\n");
    }
    // A message that spans lines passes through unchanged and ends in one newline.
    EXPECT_EQ(Format(Log::ConsolePattern, spdlog::level::err, "Failed\nIOException: boom"),
              "[13:45:07 ERR] Failed\nIOException: boom\n");
}

TEST(Log, ConfiguredFileReceivesLinesAtOnce) {
    TempDir dir;
    Log::Configure(Log::FileSinkOptions{dir.Path() / "logs" / "launcher.txt"});
    Log::Information("Tarnwick launcher started - {Os}", "Linux");
    // No flush: the file sink must not buffer.
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir.Path() / "logs")) {
        files.push_back(e.path());
    }
    // The file sink is detached before any ASSERT, so a failure here cannot leave it attached for
    // later tests.
    Log::Configure(std::nullopt);
    ASSERT_EQ(files.size(), 1u);
    // The eight-digit date goes between the base name and the extension.
    EXPECT_TRUE(std::regex_match(files[0].filename().string(), std::regex(R"(launcher\d{8}\.txt)")))
        << files[0];
    const std::string text = TextFile::ReadAll(files[0]);
    EXPECT_TRUE(std::regex_match(
        text, std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} [+-]\d{2}:\d{2} \[INF\] Tarnwick launcher started - Linux\n)")))
        << text;
}

TEST(DailyFileSink, InsertsTheDateBeforeTheExtension) {
    // The 31 is the number of dated files kept and the 100 the byte limit per file, as the tests
    // below show.
    DailyFileSink sink("logs/launcher.txt", 31, 100);
    EXPECT_EQ(sink.PathForDate("20261216"), fs::path("logs/launcher20261216.txt"));
}

TEST(DailyFileSink, KeepsTheNewestFilesAtStartUp) {
    TempDir dir;
    // 40 older days, plus files that are not the sink's.
    for (int day = 1; day <= 40; ++day) {
        char name[64];
        // Day 1 gives launcher20250101.txt, day 29 gives launcher20250201.txt and day 40 gives
        // launcher20250212.txt.
        std::snprintf(name, sizeof name, "launcher2025%02d%02d.txt", 1 + (day - 1) / 28, 1 + (day - 1) % 28);
        std::ofstream(dir.Path() / name) << "old\n";
    }
    // These do not match the base name followed by eight digits and .txt, so pruning must leave
    // them.
    for (const char* other : {"launcher.txt", "launcher2025.txt", "updater20250101.txt", "launcher20250101.log"}) {
        std::ofstream(dir.Path() / other) << "keep\n";
    }
    auto sink = std::make_shared<DailyFileSink>(dir.Path() / "launcher.txt", 31, 1 << 20);
    sink->set_formatter(Log::MakeFormatter(Log::FilePattern));
    // Logging creates the current day's file: 40 old files plus that one make 41, and keeping 31
    // removes the ten oldest, January 1 to 10.
    sink->log(spdlog::details::log_msg("twk", spdlog::level::info, "now"));

    std::vector<std::string> dated;
    for (const auto& e : fs::directory_iterator(dir.Path())) {
        const auto name = e.path().filename().string();
        if (std::regex_match(name, std::regex(R"(launcher\d{8}\.txt)"))) {
            dated.push_back(name);
        }
    }
    std::sort(dated.begin(), dated.end());
    ASSERT_EQ(dated.size(), 31u);
    EXPECT_EQ(dated.front(), "launcher20250111.txt"); // the ten oldest went
    for (const char* other : {"launcher.txt", "launcher2025.txt", "updater20250101.txt", "launcher20250101.log"}) {
        EXPECT_TRUE(fs::exists(dir.Path() / other)) << other;
    }
}

TEST(DailyFileSink, DropsLinesPastTheSizeLimitWithoutStartingAnotherFile) {
    TempDir dir;
    auto sink = std::make_shared<DailyFileSink>(dir.Path() / "launcher.txt", 31, 100);
    // With "%v", each line is the 11 characters of "line of ten" plus a newline, 12 bytes.
    sink->set_formatter(Log::MakeFormatter("%v"));
    for (int i = 0; i < 30; ++i) {
        sink->log(spdlog::details::log_msg("twk", spdlog::level::info, "line of ten"));
    }
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir.Path())) {
        files.push_back(e.path());
    }
    // Lines past the limit are dropped, never moved to a second file.
    ASSERT_EQ(files.size(), 1u);
    // Eight lines make 96 bytes; a ninth would reach 108, over the limit of 100.
    EXPECT_EQ(fs::file_size(files[0]), 96u); // eight whole lines of twelve bytes
}

} // namespace
