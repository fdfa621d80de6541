// Times the search for an archive's central directory (ZipArchive::EntryName, whose first call
// reads the names) beside libzip's own opening of the same archive, for an addon-sized archive
// read from memory (16 MiB) and a patch-sized one read from its file (128 MiB), each plain and
// with a 64 KiB archive comment packed with end records (3,276 of them, 20 bytes apart) that all
// claim the archive's whole front as a directory of the right number of records. Prints the
// times, their ratio, and for the file the bytes the search read.
//
//   bench_ZipSearchBench <work folder> [rounds, default 3]
//
// The archives are built once in the work folder and reused by later runs while they are there.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "support/ChildProcess.h"
#include "support/Log.h"
#include "support/TempDir.h"
#include "support/ZipArchive.h"
#include "support/ZipBuilder.h"

using namespace twk;
namespace fs = std::filesystem;

namespace {

using bench::Arguments;
using bench::Median;
using bench::Seconds;

constexpr std::size_t FakeStride = 20; // each record's comment length overlaps the next signature
constexpr std::size_t FakeCount = 0xFFFF / FakeStride;

// Files of `fileBytes` each, stored, up to about `totalBytes`.
void Build(const fs::path& path, std::size_t totalBytes, std::size_t fileBytes) {
    if (fs::exists(path)) {
        return;
    }
    std::string content(fileBytes, '\0');
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    for (char& c : content) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        c = static_cast<char>(state >> 56);
    }
    test::ZipBuilder zip;
    for (std::size_t i = 0; i * fileBytes < totalBytes; ++i) {
        content[0] = static_cast<char>(i);
        zip.File("data/" + std::to_string(i) + ".bin", content, {.Compression = test::ZipMethod::Store});
    }
    zip.Save(path);
}

// The same archive with its comment packed with end records that claim everything before them.
void AddFakes(const fs::path& from, const fs::path& to) {
    if (fs::exists(to)) {
        return;
    }
    const std::string bytes = test::ReadFile(from);
    const std::size_t end = bytes.size() - 22;
    const std::uint64_t count = test::ReadLe(bytes, end + 10, 2);
    const std::uint64_t directoryEnd = test::ReadLe(bytes, end + 12, 4) + test::ReadLe(bytes, end + 16, 4);
    const std::string fake = test::EndRecord(count, directoryEnd, 0).substr(0, FakeStride);
    std::string comment;
    for (std::size_t i = 0; i < FakeCount; ++i) {
        comment += fake;
    }
    std::ofstream(to, std::ios::binary) << test::WithComment(bytes, comment);
}

struct Figures {
    double Open = 0;
    double Names = 0;
    std::uint64_t BytesRead = 0;
};

Figures Measure(const fs::path& path, bool fromMemory, int rounds) {
    const std::string bytes = fromMemory ? test::ReadFile(path) : std::string();
    std::vector<double> opens;
    std::vector<double> names;
    std::uint64_t read = 0;
    for (int round = 0; round < rounds; ++round) {
        auto start = std::chrono::steady_clock::now();
        const ZipArchive archive = fromMemory ? ZipArchive::OpenMemory(bytes) : ZipArchive::OpenRead(path);
        opens.push_back(Seconds(start));
        const std::uint64_t before = test::BytesReadSoFar();
        start = std::chrono::steady_clock::now();
        archive.EntryName(0);
        names.push_back(Seconds(start));
        read = test::BytesReadSoFar() - before;
    }
    return {Median(opens), Median(names), read};
}

} // namespace

int main(int argc, char** argv) {
    const Arguments args(argc, argv, "<work folder> [rounds, default 3]",
                         "Times the central-directory search for entry names beside libzip's opening of\n"
                         "the same archive, plain and with an archive comment full of false end records.",
                         1, 1);
    Log::SetConsoleEnabled(false);
    const fs::path work = args.WorkFolder();
    const int rounds = args.Rounds();
    try {
        fs::create_directories(work);
        struct Case {
            const char* Name;
            fs::path Path;
            bool FromMemory;
        };
        Build(work / "addon.zip", std::size_t{16} << 20, 64 * 1024);
        Build(work / "patch.zip", std::size_t{128} << 20, 256 * 1024);
        AddFakes(work / "addon.zip", work / "addon-fakes.zip");
        AddFakes(work / "patch.zip", work / "patch-fakes.zip");
        const Case cases[] = {
            {"addon 16 MiB, memory", work / "addon.zip", true},
            {"addon 16 MiB, memory, false end records", work / "addon-fakes.zip", true},
            {"patch 128 MiB, file", work / "patch.zip", false},
            {"patch 128 MiB, file, false end records", work / "patch-fakes.zip", false},
        };
        std::printf("%-42s %14s %14s %10s %14s\n", "archive", "libzip open", "names", "names/open",
                    "names read");
        for (const auto& c : cases) {
            const Figures f = Measure(c.Path, c.FromMemory, rounds);
            char read[32] = "-";
            if (!c.FromMemory) {
                std::snprintf(read, sizeof read, "%.1f MiB", static_cast<double>(f.BytesRead) / (1 << 20));
            }
            std::printf("%-42s %11.3f ms %11.3f ms %10.2f %14s\n", c.Name, f.Open * 1e3, f.Names * 1e3,
                        f.Names / f.Open, read);
        }
    } catch (const std::exception& ex) {
        std::fprintf(stderr, "%s\n", ex.what());
        return 1;
    }
    return 0;
}
