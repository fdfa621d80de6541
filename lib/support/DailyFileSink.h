#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>

#include <spdlog/sinks/base_sink.h>

namespace twk {

// A log file per day, named with the date before the extension ("launcher.txt" becomes
// "launcher20261216.txt"). Keeps the newest files up to a count (the current one included,
// applied when a file is opened, so also at start-up), stops writing a file at its size limit
// rather than starting another, and writes every line through at once (no buffering).
class DailyFileSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    DailyFileSink(std::filesystem::path basePath, int retainedFileCountLimit, std::uint64_t fileSizeLimitBytes);
    ~DailyFileSink() override;

    DailyFileSink(const DailyFileSink&) = delete;
    DailyFileSink& operator=(const DailyFileSink&) = delete;

    // The file name for a day, given as yyyyMMdd.
    std::filesystem::path PathForDate(const std::string& yyyymmdd) const;

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override;

private:
    void OpenFor(const std::string& yyyymmdd);
    void ApplyRetention();

    std::filesystem::path basePath_;
    int retainedFileCountLimit_;
    std::uint64_t fileSizeLimitBytes_;
    std::FILE* file_ = nullptr;
    std::string currentDate_;
    std::uint64_t written_ = 0;
};

} // namespace twk
