#pragma once

#include <functional>
#include <memory>
#include <string>

namespace twk {

// Whatever must be held while the game client is being started, so that a client start and an
// addon operation in the same client folder never overlap. The addon installer provides it.
class ILaunchGuard {
public:
    virtual ~ILaunchGuard() = default;
    // Takes the guard and returns it held; it is released when the last copy of the result goes.
    // Null when there is nothing to hold. Fails at once with an IOException while another holder
    // has it, without waiting.
    virtual std::shared_ptr<void> GuardLaunch() = 0;
};

// Makes the guard for a client folder; may return null when the folder needs none.
using LaunchGuardFactory = std::function<std::unique_ptr<ILaunchGuard>(const std::string& clientFolder)>;

} // namespace twk
