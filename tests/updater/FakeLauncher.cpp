// A launcher stand-in, built as "TWK.Launcher": it notes its start beside itself ("started-<pid>")
// and runs until it is stopped, for a minute at most; with "exit-at-once" beside it, it ends at once.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

int main() {
    namespace fs = std::filesystem;
    const fs::path folder = fs::read_symlink("/proc/self/exe").parent_path();
    std::ofstream(folder / ("started-" + std::to_string(::getpid()))) << "started";
    if (fs::exists(folder / "exit-at-once")) {
        return 3;
    }
    std::this_thread::sleep_for(std::chrono::minutes(1));
    return 0;
}
