#pragma once

#include <chrono>
#include <initializer_list>
#include <list>
#include <optional>
#include <stop_token>
#include <thread>

namespace twk::launcher {

// A stop source that stops when any of the given tokens stops, and optionally by itself once the
// time-out has passed. Keep it alive for as long as its token is used.
class LinkedStopSource {
public:
    explicit LinkedStopSource(std::initializer_list<std::stop_token> tokens,
                              std::optional<std::chrono::milliseconds> timeout = std::nullopt);
    ~LinkedStopSource();
    LinkedStopSource(const LinkedStopSource&) = delete;
    LinkedStopSource& operator=(const LinkedStopSource&) = delete;

    std::stop_token Token() const { return source_.get_token(); }
    void RequestStop() { source_.request_stop(); }

private:
    struct Forward {
        std::stop_source Target;
        void operator()() const noexcept { Target.request_stop(); }
    };

    std::stop_source source_;
    std::list<std::stop_callback<Forward>> links_;
    // Declared last: stopped and joined first, while the source still exists.
    std::jthread timer_;
};

} // namespace twk::launcher
