#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Process.h"

namespace twk::test {

// A child's standard output and error, joined line by line as they come, to show when a test
// fails. Copies share the text, so the events may outlive the object that made them.
class ChildOutput {
public:
    // Events that take both streams' lines; start the child with them and redirected streams.
    ProcessEvents Events() const;
    std::string Text() const;
    // Waits until both streams have ended, at most the time-out: a child's exit does not mean its
    // last lines have been read yet. False when they have not ended by then.
    bool WaitForEnd(std::chrono::milliseconds timeout) const;

private:
    struct Shared {
        std::mutex Mutex;
        std::condition_variable Changed;
        std::string Text;
        int Ended = 0;
    };
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

// A program's full path from PATH, as a shell would find it.
std::optional<std::filesystem::path> FindProgram(const std::string& name);

// The command that runs a program (appended to it) in a network namespace of its own, which holds
// only a loopback that is down: nothing the program reaches for leaves the machine. The program
// keeps its user id. Empty where no such namespace can be made (no unshare, a container without
// the rights).
std::vector<std::string> OfflineCommand();

// The files of a program's daily log under the folder's "logs" whose names start with the prefix
// ("launcher", "updater"; all of them for none), joined in the order of their names.
std::string LogsIn(const std::filesystem::path& folder, const std::string& prefix = {});

// Bytes this process has read through read(2) and its kin so far, from files and pipes alike;
// 0 where the kernel does not count them.
std::uint64_t BytesReadSoFar();

} // namespace twk::test
