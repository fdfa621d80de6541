#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Process.h"

namespace twk::test {

// A twk-devserver child that serves the sample community it first writes into the folder; it is
// stopped when the object goes. The extra arguments go to the serving run (faults, for example).
class DevServer {
public:
    DevServer(const std::filesystem::path& executable, const std::filesystem::path& root,
              const std::vector<std::string>& extraArguments = {});
    ~DevServer();
    DevServer(const DevServer&) = delete;
    DevServer& operator=(const DevServer&) = delete;

    // The server's address ("http://127.0.0.1:PORT"), once it listens.
    std::string Url();

private:
    std::mutex mutex_;
    std::string url_;
    std::optional<Process> process_;
};

} // namespace twk::test
