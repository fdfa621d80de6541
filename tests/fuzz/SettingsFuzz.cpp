// The launcher's settings file ("LauncherSettings.json"), read as the launcher loads it. Whatever
// is read must write back to a file that reads as the same settings.
#include <string_view>

#include "FuzzSupport.h"
#include "client/SettingsModel.h"
#include "support/Exceptions.h"
#include "support/Json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    twk::fuzz::QuietLog();
    std::optional<twk::SettingsModel> settings;
    try {
        settings = twk::SettingsModel::FromJson(twk::Json::Parse(twk::fuzz::AsText(data, size)));
    } catch (const twk::Exception&) {
        return 0;
    }
    if (settings) {
        const auto again =
            twk::SettingsModel::FromJson(twk::Json::Parse(twk::Json::Write(settings->ToJson())));
        twk::fuzz::Expect(again && again->ClientPath == settings->ClientPath, "settings do not read back");
    }
    return 0;
}
