#include "support/ChildProcess.h"

#include <fstream>

namespace twk::test {

ProcessEvents ChildOutput::Events() const {
    const auto collect = [shared = shared_](auto lines) {
        std::lock_guard lock(shared->Mutex);
        for (const auto line : lines) {
            shared->Text.append(line).append("\n");
        }
    };
    ProcessEvents events;
    events.OutputLines = collect;
    events.ErrorLines = collect;
    return events;
}

std::string ChildOutput::Text() const {
    std::lock_guard lock(shared_->Mutex);
    return shared_->Text;
}

std::uint64_t BytesReadSoFar() {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value) {
        if (key == "rchar:") {
            return value;
        }
    }
    return 0;
}

} // namespace twk::test
