/*
 * Turns update stages and progress reports into text for logs. Each named stage gives its
 * enumerator's name, and a report gives its stage and percentage.
 */
#include "UpdateProgress.h"

#include <fmt/format.h>

namespace twk::updater {

std::string ToString(UpdateStage stage) {
    switch (stage) {
    case UpdateStage::ClosingLauncher:
        return "ClosingLauncher";
    case UpdateStage::Downloading:
        return "Downloading";
    case UpdateStage::Reconnecting:
        return "Reconnecting";
    case UpdateStage::Unpacking:
        return "Unpacking";
    case UpdateStage::Installing:
        return "Installing";
    case UpdateStage::CleaningUp:
        return "CleaningUp";
    case UpdateStage::Restarting:
        return "Restarting";
    }
    // A value outside the named stages, such as static_cast<UpdateStage>(9), gives its number "9"
    // instead of an empty string.
    return std::to_string(static_cast<int>(stage));
}

std::string UpdateProgress::ToString() const {
    // The doubled braces print literal braces. A percentage of 42.5 appears as "42.5" in fmt's
    // default format.
    return fmt::format("UpdateProgress {{ Stage = {}, Percent = {} }}", updater::ToString(Stage),
                       Percent ? fmt::format("{}", *Percent) : "");
}

} // namespace twk::updater
