#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/Process.h"

namespace twk::test {

// A child's standard output and error, joined line by line as they come, to show when a test
// fails. Copies share the text, so the events may outlive the object that made them.
class ChildOutput {
public:
    // Events that take both streams' lines; start the child with them and redirected streams.
    ProcessEvents Events() const;
    std::string Text() const;

private:
    struct Shared {
        std::mutex Mutex;
        std::string Text;
    };
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

// Bytes this process has read through read(2) and its kin so far, from files and pipes alike;
// 0 where the kernel does not count them.
std::uint64_t BytesReadSoFar();

} // namespace twk::test
