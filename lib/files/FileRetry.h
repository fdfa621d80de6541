#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <utility>

#include "support/Exceptions.h"

namespace twk {

// Runs a file operation again while it fails on what looks like a short-lived lock (the game
// client, a virus scanner or a second launcher holding the file), and gives up at once on failures
// that no waiting can cure. The pauses sleep the calling thread: run it on a background task.
class FileRetry {
public:
    // Told of each failure that is about to be retried, with the number of the try that failed (from 1).
    using RetryCallback = std::function<void(int attempt, const std::exception& failure)>;

    static constexpr int DefaultAttempts = 60;
    static constexpr std::chrono::milliseconds DefaultDelay{500};

    // Runs the action at most `attempts` times (the first try included), pausing `delay` after
    // each failure that is retried. The last failure propagates unchanged.
    static void Execute(const std::function<void()>& action, int attempts = DefaultAttempts,
                        std::chrono::milliseconds delay = DefaultDelay, const RetryCallback& onRetry = {});
    static void Execute(const std::function<void()>& action, const RetryCallback& onRetry);

    // The same for an operation with a result: gives the value of the try that succeeded.
    template <class T>
    static T Execute(const std::function<T()>& func, int attempts = DefaultAttempts,
                     std::chrono::milliseconds delay = DefaultDelay, const RetryCallback& onRetry = {}) {
        if (!func) {
            throw ArgumentNullException("func");
        }
        std::optional<T> value;
        Execute([&] { value.emplace(func()); }, attempts, delay, onRetry);
        return std::move(*value);
    }
    template <class T> static T Execute(const std::function<T()>& func, const RetryCallback& onRetry) {
        return Execute<T>(func, DefaultAttempts, DefaultDelay, onRetry);
    }

    // True for failures that waiting may cure: a busy or locked file. A missing file or folder, a
    // too-long path, access denied and everything that is not an I/O failure are final.
    static bool IsTransientLock(const std::exception& failure);
};

} // namespace twk
