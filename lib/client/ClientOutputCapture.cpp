/*
 * Writes a started client's output lines to a freshly created log file, and keeps each capture
 * alive in a process-wide set until it closes. Create picks an unused file name and registers the
 * capture. WriteLines formats a batch under the capture's mutex and writes it in one retried write
 * loop. Complete counts end events, and Dispose closes the file and then drops the set's
 * reference, which may destroy the capture.
 */
#include "client/ClientOutputCapture.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <unordered_map>

#include <fmt/format.h>

#include "support/Exceptions.h"
#include "support/Unicode.h"

namespace twk {

namespace fs = std::filesystem;

namespace {

struct LiveSet {
    std::mutex Mutex;
    // Keyed by the raw pointer so Dispose can find its own entry from this; the shared_ptr value
    // is what keeps the capture alive.
    std::unordered_map<const ClientOutputCapture*, std::shared_ptr<ClientOutputCapture>> Captures;
};

LiveSet& Live() {
    // Never destroyed: reader threads of a client may still finish after static destruction began.
    static auto* set = new LiveSet();
    return *set;
}

#if defined(_WIN32)
constexpr std::string_view LineEnd = "\r\n";
#else
constexpr std::string_view LineEnd = "\n";
#endif

// For "logs/client.log" and n = 3 this gives "logs/client-3.log"; n = 1 keeps the name as given.
fs::path WithSuffix(const fs::path& path, int n) {
    if (n == 1) {
        return path;
    }
    return path.parent_path() / fmt::format("{}-{}{}", path.stem().string(), n, path.extension().string());
}

} // namespace

std::shared_ptr<ClientOutputCapture> ClientOutputCapture::Create(const fs::path& logPath) {
    if (const fs::path folder = logPath.parent_path(); !folder.empty()) {
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) {
            ThrowIOError(ec.value(), DescribeIOError(ec.value(), folder.string()));
        }
    }
    constexpr int MaxNames = 1000;
    for (int n = 1;; ++n) {
        const fs::path candidate = WithSuffix(logPath, n);
        // O_EXCL makes the open fail with EEXIST rather than reuse an existing file. O_CLOEXEC
        // keeps the descriptor out of the client process that is started afterwards.
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            const int err = errno;
            // Names are tried up to the thousandth. After that, or on any other error, the error
            // is thrown with the path that failed.
            if (err == EEXIST && n < MaxNames) {
                continue;
            }
            ThrowIOError(err, DescribeIOError(err, candidate.string()));
        }
        std::shared_ptr<ClientOutputCapture> capture(new ClientOutputCapture(candidate, fd));
        auto& live = Live();
        std::lock_guard lock(live.Mutex);
        live.Captures.emplace(capture.get(), capture);
        return capture;
    }
}

ClientOutputCapture::~ClientOutputCapture() {
    if (!closed_) {
        ::close(fd_);
    }
}

void ClientOutputCapture::WriteLine(std::string_view prefix, std::string_view text) {
    WriteLines(prefix, std::span<const std::string_view>(&text, 1));
}

void ClientOutputCapture::WriteLines(std::string_view prefix, std::span<const std::string_view> lines) {
    std::lock_guard lock(mutex_);
    if (closed_) {
        return;
    }
    buffer_.clear();
    for (const auto line : lines) {
        buffer_.append(prefix);
        // The log is UTF-8 whatever the client writes.
        Unicode::AppendValidUtf8(buffer_, line);
        buffer_.append(LineEnd);
    }
    // write may accept only part of the buffer, so the loop advances past what was written. EINTR
    // retries, and any other error drops the rest of this batch.
    std::string_view rest = buffer_;
    while (!rest.empty()) {
        const ssize_t n = ::write(fd_, rest.data(), rest.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        rest.remove_prefix(static_cast<size_t>(n));
    }
}

void ClientOutputCapture::OnExited(std::optional<int> exitCode) {
    WriteLine("[launcher] client process exited, exit code ",
              exitCode ? std::to_string(*exitCode) : "unknown");
    Complete();
}

void ClientOutputCapture::Complete() {
    bool last;
    {
        std::lock_guard lock(mutex_);
        // Counts down from three. Calls after the third still reach Dispose, which then returns at
        // once.
        last = --outstanding_ <= 0;
    }
    if (last) {
        Dispose();
    }
}

void ClientOutputCapture::Dispose() {
    {
        std::lock_guard lock(mutex_);
        if (closed_) {
            return;
        }
        closed_ = true;
        ::close(fd_);
    }
    // Taken only after our own lock is released, so the two locks are never held together. The
    // set's reference is dropped outside its lock: it may be the last one.
    std::shared_ptr<ClientOutputCapture> self;
    {
        auto& live = Live();
        std::lock_guard lock(live.Mutex);
        if (const auto it = live.Captures.find(this); it != live.Captures.end()) {
            // Moved into self so that the last reference, and with it the destructor, is released
            // only after the set's lock has been let go.
            self = std::move(it->second);
            live.Captures.erase(it);
        }
    }
}

std::size_t ClientOutputCapture::LiveCount() {
    auto& live = Live();
    std::lock_guard lock(live.Mutex);
    return live.Captures.size();
}

} // namespace twk
