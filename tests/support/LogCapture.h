#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "support/Log.h"

namespace twk::test {

// Collects the log lines written while it lives, for asserting the exact texts the programs log.
class LogCapture {
public:
    struct Line {
        Log::Level Level;
        std::string Text; // the rendered message; an attached failure follows after a line feed
    };

    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<Line> Lines() const;
    // Messages (without attached failures) at one level, in order.
    std::vector<std::string> Messages(Log::Level level) const;
    // Messages of every level, in order.
    std::vector<std::string> Messages() const;
    std::size_t Count(Log::Level level) const;
    bool Contains(Log::Level level, std::string_view message) const;
    void Clear();

private:
    class Sink;
    std::shared_ptr<Sink> sink_;
};

} // namespace twk::test
