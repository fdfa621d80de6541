/*
 * Holds one process-wide spdlog logger, built on first use, whose only sink is a distributing
 * sink: the console sink is added at start and Configure swaps a daily file sink in and out. Write
 * drops lines below the fixed minimum level, fills the template's holes through Render, appends
 * the description of any failure and hands the line to the logger. Formatters gain a '*' flag that
 * prints three-letter level names. configureMutex serialises Configure, SetConsoleEnabled and
 * CloseAndFlush.
 */
#include "support/Log.h"

#include <atomic>
#include <mutex>

#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include "support/DailyFileSink.h"
#include "support/Exceptions.h"

namespace twk::Log {

namespace {

class LevelFlagFormatter final : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
        // Indexed by spdlog's level value, trace through off; ToSpd never yields trace, so only
        // DBG to FTL appear.
        static constexpr std::string_view names[] = {"VRB", "DBG", "INF", "WRN", "ERR", "FTL", "OFF"};
        const auto name = names[static_cast<int>(msg.level)];
        dest.append(name.data(), name.data() + name.size());
    }
    std::unique_ptr<custom_flag_formatter> clone() const override {
        // The flag has no state, so a clone is simply a new instance.
        return std::make_unique<LevelFlagFormatter>();
    }
};

spdlog::level::level_enum ToSpd(Level level) {
    switch (level) {
    case Level::Debug:
        return spdlog::level::debug;
    case Level::Information:
        return spdlog::level::info;
    case Level::Warning:
        return spdlog::level::warn;
    case Level::Error:
        return spdlog::level::err;
    case Level::Fatal:
        return spdlog::level::critical;
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer.
    return spdlog::level::info;
}

constexpr Level MinimumLevel = Level::Information;

// One logger for the process. Its only sink is a distributing sink so that sinks can be added
// and removed while other threads log.
struct State {
    // Declared before logger because members are built in declaration order and the logger takes
    // dist.
    std::shared_ptr<spdlog::sinks::dist_sink_mt> dist = std::make_shared<spdlog::sinks::dist_sink_mt>();
    std::shared_ptr<spdlog::sinks::sink> console;
    std::shared_ptr<spdlog::sinks::sink> file;
    spdlog::logger logger{"twk", dist};
    std::mutex configureMutex;

    State() {
        logger.set_level(ToSpd(MinimumLevel));
        // Flushing at trace, the lowest level, pushes every line to the sinks as soon as it is
        // written.
        logger.flush_on(spdlog::level::trace);
        console = std::make_shared<spdlog::sinks::stdout_sink_mt>();
        console->set_formatter(MakeFormatter(ConsolePattern));
        dist->add_sink(console);
    }
};

State& GetState() {
    // A function-local static is built once on first call, even when several threads log at once.
    static State state;
    return state;
}

} // namespace

std::unique_ptr<spdlog::formatter> MakeFormatter(const std::string& pattern) {
    auto formatter = std::make_unique<spdlog::pattern_formatter>();
    // The flag is registered before set_pattern, which compiles the pattern and must already know
    // '*'.
    formatter->add_flag<LevelFlagFormatter>('*').set_pattern(pattern);
    return formatter;
}

// Holes are filled by position, their names ignored. Example: "{A} {{x}} {B}" with values ["1"]
// renders "1 {x} {B}", since "{B}" finds no value left.
std::string Render(std::string_view t, const std::vector<std::string>& values) {
    std::string out;
    out.reserve(t.size() + 32);
    std::size_t next = 0;
    for (std::size_t i = 0; i < t.size(); ++i) {
        const char c = t[i];
        if (c == '{' && i + 1 < t.size() && t[i + 1] == '{') {
            out += '{';
            ++i;
        } else if (c == '}' && i + 1 < t.size() && t[i + 1] == '}') {
            out += '}';
            ++i;
        } else if (c == '{') {
            const auto close = t.find('}', i + 1);
            // An unclosed "{", an empty "{}" or a hole past the last value is copied as written
            // and uses up no value.
            if (close == std::string_view::npos || close == i + 1 || next >= values.size()) {
                out.append(t.substr(i, close == std::string_view::npos ? t.size() - i : close - i + 1));
                if (close == std::string_view::npos) {
                    break;
                }
                i = close;
                continue;
            }
            out += values[next++];
            i = close;
        } else {
            out += c;
        }
    }
    return out;
}

bool IsEnabled(Level level) {
    return level >= MinimumLevel;
}

void Write(Level level, const std::exception* failure, std::string_view messageTemplate,
           std::vector<std::string> values) {
    if (!IsEnabled(level)) {
        return;
    }
    // The values are rendered before logging, so spdlog receives finished text.
    std::string text = Render(messageTemplate, values);
    if (failure != nullptr) {
        text += '\n';
        text += DescribeException(*failure);
    }
    GetState().logger.log(ToSpd(level), std::string_view(text));
}

void Configure(const std::optional<FileSinkOptions>& file) {
    auto& state = GetState();
    std::lock_guard lock(state.configureMutex);
    // Any earlier file sink is removed first, so at most one is attached; a call with no options
    // turns file logging off.
    if (state.file) {
        state.dist->remove_sink(state.file);
        state.file.reset();
    }
    if (file) {
        state.file =
            std::make_shared<DailyFileSink>(file->Path, file->RetainedFileCountLimit, file->FileSizeLimitBytes);
        state.file->set_formatter(MakeFormatter(FilePattern));
        state.dist->add_sink(state.file);
    }
}

void AddSink(std::shared_ptr<spdlog::sinks::sink> sink) {
    GetState().dist->add_sink(std::move(sink));
}

void RemoveSink(const std::shared_ptr<spdlog::sinks::sink>& sink) {
    GetState().dist->remove_sink(sink);
}

void SetConsoleEnabled(bool enabled) {
    auto& state = GetState();
    std::lock_guard lock(state.configureMutex);
    // Removing before adding keeps the console from being attached twice when it is enabled again.
    state.dist->remove_sink(state.console);
    if (enabled) {
        state.dist->add_sink(state.console);
    }
}

void Flush() {
    GetState().logger.flush();
}

void CloseAndFlush() {
    auto& state = GetState();
    // Flushed before the file sink is detached so its buffered lines reach the file.
    state.logger.flush();
    std::lock_guard lock(state.configureMutex);
    if (state.file) {
        state.dist->remove_sink(state.file);
        state.file.reset();
    }
}

} // namespace twk::Log
