#pragma once

#include <chrono>
#include <thread>

namespace twk::test {

// Polls the condition until it holds; false when it did not within the limit. For the tests
// without an event loop: what they wait on happens in another thread or another process.
template <class F>
[[nodiscard]] bool WaitUntil(F condition, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace twk::test
