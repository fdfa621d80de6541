#pragma once

#include <concepts>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

namespace spdlog {
class formatter;
namespace sinks {
class sink;
}
} // namespace spdlog

// The process-wide logger: message templates with named holes ("{Version}", "{Path}") filled in
// order, strings written without quotes, a failure attached below the message.
namespace twk::Log {

enum class Level { Debug, Information, Warning, Error, Fatal };

// How a value appears in a message. Strings as they are, numbers in plain decimal,
// anything with a ToString() member through it, everything else through fmt.
template <class T>
std::string ToText(const T& value) {
    using V = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<V, bool>) {
        return value ? "True" : "False";
    } else if constexpr (std::is_convertible_v<const V&, std::string_view>) {
        return std::string(std::string_view(value));
    } else if constexpr (std::is_same_v<V, std::filesystem::path>) {
        return value.string();
    } else if constexpr (requires { value.ToString(); }) {
        return value.ToString();
    } else if constexpr (requires { value.has_value(); *value; }) {
        return value.has_value() ? ToText(*value) : std::string();
    } else {
        return fmt::format("{}", value);
    }
}

// Fills the holes of a template in order; "{{" and "}}" stand for single braces. Holes without a
// value stay as they are written.
std::string Render(std::string_view messageTemplate, const std::vector<std::string>& values);

void Write(Level level, const std::exception* failure, std::string_view messageTemplate,
           std::vector<std::string> values);

bool IsEnabled(Level level);

template <class... A>
void Write(Level level, const std::exception* failure, std::string_view messageTemplate, const A&... args) {
    if (!IsEnabled(level)) {
        return;
    }
    Write(level, failure, messageTemplate, std::vector<std::string>{ToText(args)...});
}

template <class... A>
void Debug(std::string_view t, const A&... args) {
    Write(Level::Debug, nullptr, t, args...);
}
template <class... A>
void Information(std::string_view t, const A&... args) {
    Write(Level::Information, nullptr, t, args...);
}
template <class... A>
void Warning(std::string_view t, const A&... args) {
    Write(Level::Warning, nullptr, t, args...);
}
template <class... A>
void Warning(const std::exception& ex, std::string_view t, const A&... args) {
    Write(Level::Warning, &ex, t, args...);
}
template <class... A>
void Error(std::string_view t, const A&... args) {
    Write(Level::Error, nullptr, t, args...);
}
template <class... A>
void Error(const std::exception& ex, std::string_view t, const A&... args) {
    Write(Level::Error, &ex, t, args...);
}
template <class... A>
void Fatal(const std::exception& ex, std::string_view t, const A&... args) {
    Write(Level::Fatal, &ex, t, args...);
}

struct FileSinkOptions {
    std::filesystem::path Path;                 // "logs/launcher.txt": the date goes before the extension
    int RetainedFileCountLimit = 31;            // newest files kept, the current one included
    std::uint64_t FileSizeLimitBytes = 1073741824; // lines that would pass it are dropped
};

// Console sink plus, when given, the daily file sink. Until this is called the logger writes to
// the console only. Minimum level Information.
void Configure(const std::optional<FileSinkOptions>& file);

// Extra sinks (tests, the updater's window) receive every line at or above the minimum level.
void AddSink(std::shared_ptr<spdlog::sinks::sink> sink);
void RemoveSink(const std::shared_ptr<spdlog::sinks::sink>& sink);
void SetConsoleEnabled(bool enabled);

void Flush();
void CloseAndFlush();

// The line layouts of the console and the file; "%*" is the three-letter level (DBG INF WRN ERR FTL).
inline constexpr const char* ConsolePattern = "[%H:%M:%S %*] %v";
inline constexpr const char* FilePattern = "%Y-%m-%d %H:%M:%S.%e %z [%*] %v";
std::unique_ptr<spdlog::formatter> MakeFormatter(const std::string& pattern);

} // namespace twk::Log
