/*
 * An spdlog sink that writes to one file per local date, named by the base stem, the date as
 * YYYYMMDD, and the base extension. Each message's date is compared with the open file's; a change
 * opens that date's file for appending, counts its existing size, and deletes the oldest dated
 * files beyond the retention count. When a line would push the file past the size limit, the line
 * is dropped, and lines keep being dropped until the date changes.
 */
#include "support/DailyFileSink.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include <spdlog/details/os.h>

namespace twk {

namespace fs = std::filesystem;

DailyFileSink::DailyFileSink(fs::path basePath, int retainedFileCountLimit, std::uint64_t fileSizeLimitBytes)
    : basePath_(std::move(basePath)), retainedFileCountLimit_(retainedFileCountLimit),
      fileSizeLimitBytes_(fileSizeLimitBytes) {}

DailyFileSink::~DailyFileSink() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

fs::path DailyFileSink::PathForDate(const std::string& yyyymmdd) const {
    fs::path p = basePath_;
    // For example, "logs/launcher.log" becomes "logs/launcher" + YYYYMMDD + ".log".
    p.replace_filename(basePath_.stem().string() + yyyymmdd + basePath_.extension().string());
    return p;
}

namespace {

std::string DateOf(const spdlog::log_clock::time_point& tp) {
    std::tm tm = spdlog::details::os::localtime(spdlog::log_clock::to_time_t(tp));
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y%m%d", &tm);
    return buf;
}

} // namespace

void DailyFileSink::OpenFor(const std::string& yyyymmdd) {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    // The date is recorded before the open, so a failed open is not retried for every message but
    // only when the date changes.
    currentDate_ = yyyymmdd;
    written_ = 0;
    const fs::path path = PathForDate(yyyymmdd);
    std::error_code ec;
    if (path.has_parent_path()) {
        fs::create_directories(path.parent_path(), ec);
    }
    // Close-on-exec: child processes (the game client, the updater) must not inherit the log.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        return; // lines are dropped until the next day brings a new file name
    }
    file_ = ::fdopen(fd, "a");
    if (file_ == nullptr) {
        ::close(fd);
        return;
    }
    // Unbuffered, so each line reaches the file as soon as it is written, and flush_ has nothing
    // held back.
    std::setvbuf(file_, nullptr, _IONBF, 0);
    // Reopening a file of the same day (after a restart) counts what it already holds toward the
    // size limit; an unreadable size counts as 0.
    const auto size = fs::file_size(path, ec);
    written_ = ec ? 0 : size;
    // Pruning runs only after a successful open: at the first message and at each date change.
    ApplyRetention();
}

void DailyFileSink::ApplyRetention() {
    // A limit of zero or less turns pruning off.
    if (retainedFileCountLimit_ <= 0) {
        return;
    }
    const fs::path dir = basePath_.has_parent_path() ? basePath_.parent_path() : fs::path(".");
    const std::string stem = basePath_.stem().string();
    const std::string ext = basePath_.extension().string();
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Only names of exactly the stem, 8 characters and the extension count; for stem
        // "launcher" and ".log" that is 20 characters.
        if (name.size() != stem.size() + 8 + ext.size() || name.compare(0, stem.size(), stem) != 0 ||
            name.compare(name.size() - ext.size(), ext.size(), ext) != 0) {
            continue;
        }
        const auto digits = std::string_view(name).substr(stem.size(), 8);
        if (std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c) != 0; })) {
            names.push_back(name);
        }
    }
    // The date sorts as text, newest last.
    std::sort(names.begin(), names.end());
    const auto keep = static_cast<std::size_t>(retainedFileCountLimit_);
    // The size check comes first so the unsigned subtraction cannot wrap; with 5 files and a limit
    // of 3, the first two (oldest) are removed.
    for (std::size_t i = 0; names.size() > keep && i < names.size() - keep; ++i) {
        fs::remove(dir / names[i], ec);
    }
}

void DailyFileSink::sink_it_(const spdlog::details::log_msg& msg) {
    const std::string date = DateOf(msg.time);
    if (date != currentDate_) {
        OpenFor(date);
    }
    if (file_ == nullptr) {
        return;
    }
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    // With a limit of 1000 and 990 written, a 20-byte line is dropped, but a later 10-byte line
    // still fits, since exactly 1000 is allowed.
    if (written_ + formatted.size() > fileSizeLimitBytes_) {
        return; // the file is full: the line is dropped, no new file is started
    }
    // A short write is not counted, so written_ tracks only complete lines.
    if (std::fwrite(formatted.data(), 1, formatted.size(), file_) == formatted.size()) {
        written_ += formatted.size();
    }
}

void DailyFileSink::flush_() {
    if (file_ != nullptr) {
        std::fflush(file_);
    }
}

} // namespace twk
