/*
 * Helpers for tests that run child programs. ChildOutput gathers both output streams into one
 * shared text and counts how many streams have ended. Further helpers find a program on PATH,
 * build an unshare prefix that cuts a child off the network, join a program's log files, and read
 * the process's own read counter.
 */
#include "support/ChildProcess.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <unistd.h>

#include "support/TempDir.h"
#include "support/Text.h"

namespace twk::test {

namespace fs = std::filesystem;

ProcessEvents ChildOutput::Events() const {
    // The lambdas capture the shared state by value, so the events keep the text alive after the
    // ChildOutput that made them is gone.
    const auto collect = [shared = shared_](auto lines) {
        std::lock_guard lock(shared->Mutex);
        for (const auto line : lines) {
            shared->Text.append(line).append("\n");
        }
    };
    const auto end = [shared = shared_] {
        {
            std::lock_guard lock(shared->Mutex);
            // Incremented once per stream; WaitForEnd waits until both ends, 2, have been counted.
            ++shared->Ended;
        }
        shared->Changed.notify_all();
    };
    ProcessEvents events;
    events.OutputLines = collect;
    events.OutputEnd = end;
    events.ErrorLines = collect;
    events.ErrorEnd = end;
    return events;
}

std::string ChildOutput::Text() const {
    std::lock_guard lock(shared_->Mutex);
    return shared_->Text;
}

bool ChildOutput::WaitForEnd(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(shared_->Mutex);
    return shared_->Changed.wait_for(lock, timeout, [&] { return shared_->Ended == 2; });
}

std::optional<fs::path> FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    // With PATH unset, "/usr/bin:/bin" is searched; empty PATH entries are skipped.
    for (const auto folder : Text::Split(path != nullptr ? path : "/usr/bin:/bin", ':')) {
        const fs::path candidate = fs::path(std::string(folder)) / name;
        if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return std::nullopt;
}

std::vector<std::string> OfflineCommand() {
    const auto unshare = FindProgram("unshare");
    if (!unshare) {
        return {};
    }
    // As root a network namespace alone will do; otherwise, or where root lacks the rights, it
    // comes inside a user namespace in which the program keeps its user id.
    std::vector<std::vector<std::string>> variants;
    // Root tries a plain network namespace first. Everyone else goes straight to the
    // user-namespace variant, which is also root's fallback.
    if (::geteuid() == 0) {
        variants.push_back({"--net"});
    }
    variants.push_back({"--user", "--map-current-user", "--net"});
    for (const auto& options : variants) {
        ProcessStartInfo probe;
        probe.FileName = *unshare;
        probe.Arguments = options;
        probe.Arguments.push_back("/bin/true");
        try {
            // Running /bin/true and getting exit code 0 proves the namespace can be made. If the
            // start itself throws, no further variant is tried.
            if (Process::Start(probe).WaitForExit() == 0) {
                std::vector<std::string> command{unshare->string()};
                command.insert(command.end(), options.begin(), options.end());
                return command;
            }
        } catch (const std::exception&) {
            return {};
        }
    }
    return {};
}

std::string LogsIn(const fs::path& folder, const std::string& prefix) {
    std::vector<fs::path> files;
    std::error_code ec;
    // With the error code, a missing logs folder yields empty text instead of throwing.
    for (const auto& entry : fs::directory_iterator(folder / "logs", ec)) {
        if (entry.path().filename().string().starts_with(prefix)) {
            files.push_back(entry.path());
        }
    }
    // Sorted by full path, so files join in the order of their names.
    std::sort(files.begin(), files.end());
    std::string text;
    for (const auto& file : files) {
        text += ReadFile(file);
    }
    return text;
}

std::uint64_t BytesReadSoFar() {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    // Reads key/value pairs such as "rchar: 1234" until the key matches. A missing file or key
    // gives 0.
    while (io >> key >> value) {
        if (key == "rchar:") {
            return value;
        }
    }
    return 0;
}

} // namespace twk::test
