#pragma once

#include <functional>
#include <optional>
#include <string>

namespace twk::updater {

// Where the update procedure is; the window shows one text per stage.
enum class UpdateStage {
    ClosingLauncher = 0,
    Downloading = 1,
    Reconnecting = 2,
    Unpacking = 3,
    Installing = 4,
    CleaningUp = 5,
    Restarting = 6,
};

std::string ToString(UpdateStage stage);

// One report of the update procedure: its stage and, while downloading, the download's percentage.
struct UpdateProgress {
    UpdateStage Stage = UpdateStage::ClosingLauncher;
    std::optional<double> Percent;

    bool operator==(const UpdateProgress&) const = default;

    // "UpdateProgress { Stage = Downloading, Percent = 42.5 }"; an empty percentage leaves nothing
    // after its "=".
    std::string ToString() const;
};

using UpdateProgressSink = std::function<void(const UpdateProgress&)>;

} // namespace twk::updater
