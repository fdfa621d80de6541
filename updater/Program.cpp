#include "Program.h"

#include "App.h"

#include "ui/AppBuilder.h"

#include "support/Log.h"
#include "support/Text.h"

#include <charconv>
#include <string>

namespace twk::updater {

std::optional<std::int32_t> Program::ParseLauncherPid(const std::vector<std::string_view>& arguments) {
    if (arguments.size() != 1) {
        return std::nullopt;
    }
    std::string_view text = Text::Trim(arguments[0]);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Digits only from here: from_chars would take a second sign, and a decimal point or a
    // trailing letter must not leave a number behind.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    // Parsed as the magnitude with the sign applied after, so that -2147483648 still fits.
    std::uint32_t magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    const std::int64_t value = negative ? -static_cast<std::int64_t>(magnitude) : magnitude;
    if (value < INT32_MIN || value > INT32_MAX) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

ui::AppBuilder Program::BuildAvaloniaApp() {
    return ui::AppBuilder::Configure<App>().LogToTrace();
}

void Program::Main(int argc, char** argv) {
    // Same logger as the launcher's except for the file. The working directory stays as it is:
    // started by the launcher it is the launcher's folder, so both logs share one "logs" folder.
    Log::Configure(Log::FileSinkOptions{"logs/updater.txt"});
    ui::AppBuilder::RouteNativeLibraries();
    Log::Information("Tarnwick launcher update started");

    std::vector<std::string_view> arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.emplace_back(argv[i]);
    }
    LauncherPid = ParseLauncherPid(arguments);

    try {
        BuildAvaloniaApp().StartWithClassicDesktopLifetime(argc, argv);
    } catch (const std::exception& e) {
        Log::Error(e, "Unhandled exception while updating");
    } catch (...) {
        Log::Error("Unhandled exception while updating");
    }

    Log::Information("Tarnwick launcher update finished");
    Log::CloseAndFlush();
}

} // namespace twk::updater
