/*
 * Runs the twk-devserver program in two steps: a run that writes the sample into the folder, then
 * a serving run on a free port. The server's address is learned from its output, and Url() polls
 * until that address has appeared.
 */
#include "support/DevServer.h"
#include "support/WaitUntil.h"

#include <chrono>
#include <csignal>
#include <span>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace twk::test {

using namespace std::chrono_literals;

DevServer::DevServer(const std::filesystem::path& executable, const std::filesystem::path& root,
                     const std::vector<std::string>& extraArguments) {
    ProcessStartInfo sample;
    sample.FileName = executable;
    sample.Arguments = {"--sample", root.string()};
    sample.RedirectStandardOutput = true;
    // The sample must be written successfully before serving; a non-zero exit aborts construction.
    if (Process::Start(sample).WaitForExit() != 0) {
        throw std::runtime_error("twk-devserver could not write the sample");
    }
    ProcessStartInfo serve;
    serve.FileName = executable;
    // Port 0 lets the server pick a free port, which is why its address must be read from the
    // output.
    serve.Arguments = {"--root", root.string(), "--port", "0"};
    serve.Arguments.insert(serve.Arguments.end(), extraArguments.begin(), extraArguments.end());
    serve.RedirectStandardOutput = true;
    ProcessEvents events;
    events.OutputLines = [this](std::span<const std::string_view> lines) {
        std::lock_guard lock(mutex_);
        for (const auto line : lines) {
            if (const auto at = line.find(" at http://"); at != std::string_view::npos && url_.empty()) {
                url_ = std::string(line.substr(at + 4));
            }
        }
    };
    process_ = Process::Start(serve, events);
}

DevServer::~DevServer() {
    if (process_) {
        ::kill(process_->Id(), SIGTERM);
        if (!process_->WaitForExit(5s)) {
            process_->Kill();
        }
    }
}

std::string DevServer::Url() {
    std::string url;
    // Polls under the mutex for up to 10 seconds, copying the address out while the lock is held.
    const bool started = WaitUntil(
        [&] {
            std::lock_guard lock(mutex_);
            url = url_;
            return !url.empty();
        },
        10s);
    if (!started) {
        throw std::runtime_error("twk-devserver did not start");
    }
    return url;
}

} // namespace twk::test
