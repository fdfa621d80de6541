// Downloads one address with the resumable download engine and prints how long it took and the
// process's peak resident memory, for bench/download.sh to set beside curl.
//   bench_DownloadBench <url> <part folder> <destination>
// Prints one line: "<seconds> <bytes> <peak RSS in KiB>".
#include <chrono>
#include <cstdio>
#include <sys/resource.h>

#include "BenchSupport.h"
#include "downloads/ResumableDownload.h"
#include "support/Exceptions.h"
#include "support/Log.h"

int main(int argc, char** argv) {
    const twk::bench::Arguments args(argc, argv, "<url> <part folder> <destination>",
                                     "Downloads the address with the resumable download engine and prints\n"
                                     "\"<seconds> <bytes> <peak RSS in KiB>\".",
                                     3);
    twk::Log::SetConsoleEnabled(false);
    try {
        twk::HttpClient client;
        std::int64_t bytes = 0;
        const auto start = std::chrono::steady_clock::now();
        twk::ResumableDownload::DownloadResumableAsync(
            client, args[0], args[1], args[2],
            [&](const twk::DownloadProgress& p) { bytes = p.BytesReceived; });
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("%.6f %lld %ld\n", seconds, static_cast<long long>(bytes), usage.ru_maxrss);
        return 0;
    } catch (const std::exception& ex) {
        std::fprintf(stderr, "%s\n", twk::DescribeException(ex).c_str());
        return 1;
    }
}
