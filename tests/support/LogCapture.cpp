/*
 * Captures log lines in memory while the object lives. The constructor registers a sink with the
 * log, and the destructor removes it. The sink converts spdlog levels into Log levels and stores
 * each raw message. The query methods work on a copy and compare only each message's first line.
 */
#include "support/LogCapture.h"

#include <spdlog/sinks/base_sink.h>

namespace twk::test {

class LogCapture::Sink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::vector<Line> Snapshot() {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

protected:
    // base_sink already holds mutex_ during this call, which is why Snapshot and Clear take the
    // same mutex. The info level and any unlisted level map to Information.
    void sink_it_(const spdlog::details::log_msg& msg) override {
        Log::Level level = Log::Level::Information;
        switch (msg.level) {
        case spdlog::level::debug:
        case spdlog::level::trace:
            level = Log::Level::Debug;
            break;
        case spdlog::level::warn:
            level = Log::Level::Warning;
            break;
        case spdlog::level::err:
            level = Log::Level::Error;
            break;
        case spdlog::level::critical:
            level = Log::Level::Fatal;
            break;
        default:
            break;
        }
        // The payload is the message without the logger's formatting pattern, so tests can compare
        // exact text.
        lines_.push_back({level, std::string(msg.payload.data(), msg.payload.size())});
    }
    void flush_() override {}

private:
    std::vector<Line> lines_;
};

LogCapture::LogCapture() : sink_(std::make_shared<Sink>()) {
    Log::AddSink(sink_);
}

LogCapture::~LogCapture() {
    Log::RemoveSink(sink_);
}

std::vector<LogCapture::Line> LogCapture::Lines() const {
    return sink_->Snapshot();
}

namespace {
std::string FirstLine(const std::string& text) {
    // With no line feed, find returns npos and the whole text is kept.
    return text.substr(0, text.find('\n'));
}
} // namespace

std::vector<std::string> LogCapture::Messages(Log::Level level) const {
    std::vector<std::string> out;
    for (const auto& line : Lines()) {
        if (line.Level == level) {
            out.push_back(FirstLine(line.Text));
        }
    }
    return out;
}

std::vector<std::string> LogCapture::Messages() const {
    std::vector<std::string> out;
    for (const auto& line : Lines()) {
        out.push_back(FirstLine(line.Text));
    }
    return out;
}

std::size_t LogCapture::Count(Log::Level level) const {
    return Messages(level).size();
}

// Only a message whose entire first line equals the given text matches; a substring does not
// count.
bool LogCapture::Contains(Log::Level level, std::string_view message) const {
    for (const auto& m : Messages(level)) {
        if (m == message) {
            return true;
        }
    }
    return false;
}

void LogCapture::Clear() {
    sink_->Clear();
}

} // namespace twk::test
