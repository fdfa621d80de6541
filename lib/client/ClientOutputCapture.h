#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace twk {

// Records one started client's standard output and error, line by line, in its log file. It closes
// itself after three end events (both streams ended, and the exit), in any order; until then the
// process-wide live set keeps it, so the launcher need not keep anything of the client it started.
class ClientOutputCapture {
public:
    // Creates the log file (and its folder) and joins the live set. An existing file is never
    // truncated: a client started in the same second as another may still be writing to it, so
    // the new log takes the first free name with "-2", "-3", ... before the extension.
    static std::shared_ptr<ClientOutputCapture> Create(const std::filesystem::path& logPath);
    ~ClientOutputCapture();
    ClientOutputCapture(const ClientOutputCapture&) = delete;
    ClientOutputCapture& operator=(const ClientOutputCapture&) = delete;

    // The file actually written.
    const std::filesystem::path& Path() const { return path_; }

    // One line, written to the file at once; a failed write loses that line only. Nothing is
    // written once the capture is closed.
    void WriteLine(std::string_view text) { WriteLine({}, text); }
    void WriteLine(std::string_view prefix, std::string_view text);
    // Lines that arrived together, each with the prefix, in one write: as prompt as line by line,
    // at a fraction of the cost when a client writes fast.
    void WriteLines(std::string_view prefix, std::span<const std::string_view> lines);
    // The exit line, then one end event.
    void OnExited(std::optional<int> exitCode);
    // One end event; the third closes the capture.
    void Complete();
    // Closes now; closing twice is harmless.
    void Dispose();

    // Captures still open in this process.
    static std::size_t LiveCount();

private:
    ClientOutputCapture(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}

    std::filesystem::path path_;
    std::mutex mutex_;
    int fd_;
    int outstanding_ = 3;
    bool closed_ = false;
    std::string buffer_; // reused for each write, so a line always reaches the file whole
};

} // namespace twk
