// Scans a changelog whose second section is followed by a long run of line feeds (64 MiB by
// default) and prints the time and the growth of the peak resident memory during the scan, beside
// the document's own size, as a ratio. The document is built in memory; nothing is written.
//
//   bench_ChangelogScanBench [MiB of line feeds, default 64]
#include <chrono>
#include <cstdio>
#include <string>
#include <sys/resource.h>

#include "BenchSupport.h"
#include "news/WebpageNewsService.h"

using namespace twk;

namespace {

long PeakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char** argv) {
    const bench::Arguments args(
        argc, argv, "[MiB of line feeds, default 64]",
        "Scans a changelog padded with line feeds after its second section and prints\n"
        "the scan's time and peak memory growth beside the document's size.",
        0, 1);
    const auto padding = static_cast<std::size_t>(std::max(1L, args.Number(0, 64))) << 20;
    std::string document = "# Changelog\n## 2024-05-01\n- Fixed login\n## 2024-04-20\n- Older\n";
    document.append(padding, '\n');

    const long before = PeakKiB();
    const auto start = std::chrono::steady_clock::now();
    const auto item = WebpageNewsService::ParseChangelog(document);
    const double seconds = bench::Seconds(start);
    const long growth = PeakKiB() - before;
    if (!item || item->MarkdownBody != "- Fixed login\n") {
        std::fprintf(stderr, "wrong news\n");
        return 1;
    }
    const double documentKiB = static_cast<double>(document.size()) / 1024;
    std::printf("document %.1f MiB, scan %.3f ms, peak memory growth %.1f MiB, growth/document %.3f\n",
                documentKiB / 1024, seconds * 1e3, static_cast<double>(growth) / 1024,
                static_cast<double>(growth) / documentKiB);
    return 0;
}
