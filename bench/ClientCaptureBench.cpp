// A client that writes lines to both streams as fast as it can, started through
// GameClientService::Launch. Checks that every line lands in the client log whole and in its
// stream's order, and prints the rate and the launcher's CPU time. For scale, the same client
// writing straight into a file through the shell (no launcher in between) is timed in the same run.
//
//   bench_ClientCaptureBench [total lines, default 1000000]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "BenchSupport.h"
#include "client/ClientOutputCapture.h"
#include "client/GameClientService.h"
#include "platform/Process.h"
#include "support/Log.h"
#include "support/TempDir.h"

using namespace twk;
namespace fs = std::filesystem;

namespace {

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

const std::string Tail = " the quick brown fox jumps over the lazy dog";

// Every line must be one of the client's lines, whole, and each stream's numbers must run 0, 1, ...
bool Verify(const fs::path& log, long perStream) {
    std::ifstream in(log);
    long nextOut = 0;
    long nextErr = 0;
    long exitLines = 0;
    for (std::string line; std::getline(in, line);) {
        const auto numbered = [&](std::string_view prefix, long& next) {
            if (!line.starts_with(prefix) || !line.ends_with(Tail)) {
                return false;
            }
            const std::string number = line.substr(prefix.size(), line.size() - prefix.size() - Tail.size());
            if (number != std::to_string(next)) {
                return false;
            }
            ++next;
            return true;
        };
        if (numbered("[stdout] out ", nextOut) || numbered("[stderr] err ", nextErr)) {
            continue;
        }
        if (line == "[launcher] client process exited, exit code 0") {
            ++exitLines;
            continue;
        }
        std::printf("unexpected line: %.120s\n", line.c_str());
        return false;
    }
    std::printf("log: %ld stdout lines, %ld stderr lines, %ld exit line\n", nextOut, nextErr, exitLines);
    return nextOut == perStream && nextErr == perStream && exitLines == 1;
}

} // namespace

int main(int argc, char** argv) {
    const bench::Arguments args(argc, argv, "[total lines, default 1000000]",
                                "Times the capture of a client's output into its log.", 0, 1);
    const long total = args.Number(0, 1000000);
    const long perStream = total / 2;
    const fs::path client = fs::path(TWK_FAKE_CLIENT_DIR) / "TWK.Client";
    const std::string script = "spam=" + std::to_string(perStream);
    ::setenv("TWK_FAKE_CLIENT", script.c_str(), 1);
    Log::SetConsoleEnabled(false);

    twk::test::TempDir dir;
    fs::current_path(dir.Path());
    GameClientService::SaveSettings(SettingsModel(client.parent_path().string()));

    // The client alone, its streams going straight into a file.
    ProcessStartInfo shell;
    shell.FileName = "/bin/sh";
    shell.Arguments = {"-c", "exec \"$0\" >direct.log 2>&1", client.string()};
    const auto directStart = std::chrono::steady_clock::now();
    Process::Start(shell).WaitForExit();
    const double direct =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - directStart).count();

    const double cpuBefore = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    GameClientService().Launch("127.0.0.1", 7500, "Bench");
    while (ClientOutputCapture::LiveCount() != 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = CpuSeconds() - cpuBefore;

    fs::path log;
    for (const auto& entry : fs::directory_iterator("logs")) {
        log = entry.path();
    }
    const bool ok = Verify(log, perStream);
    const double lines = static_cast<double>(2 * perStream);
    std::printf("captured:  %.0f lines in %.3f s = %.0f lines/s; launcher CPU %.3f s (%.2f us per line)\n",
                lines, wall, lines / wall, cpu, cpu / lines * 1e6);
    std::printf("direct:    %.0f lines in %.3f s = %.0f lines/s (client into a file through the shell)\n",
                lines, direct, lines / direct);
    std::printf("ratio:     captured takes %.2fx the time of direct\n", wall / direct);
    std::printf("%s\n", ok ? "every line landed whole and in order" : "LOG CHECK FAILED");
    fs::current_path(fs::temp_directory_path());
    return ok ? 0 : 1;
}
