// Extracts a client-patch-sized archive (about 1 GiB in 5,000 files of mixed sizes, half of them
// text-like and compressible, half random) with PatchArchive::ExtractReplacing and with
// `unzip -o -q`, alternating which goes first, each into a fresh folder, and prints both times and
// the ratio of their speeds. The first round's two trees are compared file by file (content,
// permission bits, modification time) so a fast but wrong extraction cannot pass.
//
//   bench_PatchExtractBench <work folder> [rounds, default 3]
//
// The archive is built once as <work folder>/patch.zip and reused by later runs while it is there;
// the extracted folders are removed after every round.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "BenchSupport.h"
#include "patching/PatchArchive.h"
#include "platform/Process.h"
#include "support/ChildProcess.h"
#include "support/Exceptions.h"
#include "support/Log.h"
#include "support/ZipArchive.h"
#include "support/ZipBuilder.h"

using namespace twk;
namespace fs = std::filesystem;

namespace {

using bench::Arguments;
using bench::Median;
using bench::Seconds;
using test::FindProgram;

constexpr int FileCount = 5000;

class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    std::size_t Between(std::size_t low, std::size_t high) { return low + Next() % (high - low + 1); }

private:
    std::uint64_t state_;
};

std::string RandomBytes(Random& random, std::size_t size) {
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; i += 8) {
        const std::uint64_t word = random.Next();
        std::memcpy(out.data() + i, &word, std::min<std::size_t>(8, size - i));
    }
    return out;
}

// Words from a small vocabulary with numbers mixed in: deflate shrinks it to about a third, like
// the scripts, tables and configuration files of a game client.
std::string TextLike(Random& random, std::size_t size) {
    static const char* const Words[] = {"texture", "mesh",  "playfield", "nano",   "item",  "door",
                                        "quality", "skill", "faction",   "tile",   "=",     "{",
                                        "}",       "\n",    "value",     "weight", "color", "shader"};
    std::string out;
    out.reserve(size + 32);
    while (out.size() < size) {
        const std::uint64_t r = random.Next();
        out += Words[r % std::size(Words)];
        out += ' ';
        if ((r >> 8) % 4 == 0) {
            out += std::to_string((r >> 16) % 100000);
            out += ' ';
        }
    }
    out.resize(size);
    return out;
}

void BuildArchive(const fs::path& path) {
    Random random(20240611);
    test::ZipBuilder builder;
    std::string folder;
    std::uint64_t total = 0;
    for (int i = 0; i < FileCount; ++i) {
        // 60 folders two levels deep, files grouped by folder as an archiver lays them out.
        const int group = i / (FileCount / 60 + 1);
        const std::string nextFolder =
            "data/pack" + std::to_string(group / 6) + "/set" + std::to_string(group % 6) + "/";
        if (nextFolder != folder) {
            folder = nextFolder;
            builder.Folder(folder);
        }
        std::size_t size = 0;
        if (i % 50 == 0) {
            size = random.Between(1 << 20, 8 << 20);
        } else if (i % 5 == 0) {
            size = random.Between(64 << 10, 1 << 20);
        } else {
            size = random.Between(512, 64 << 10);
        }
        total += size;
        test::ZipFileOptions options;
        options.UnixMode = i % 97 == 0 ? 0755 : 0644;
        options.ModifiedTime = 1704067200 + i * 61;
        const bool compressible = random.Next() % 2 == 0;
        // Already-compressed data is mostly stored by archivers; some of it is deflated anyway.
        if (!compressible && random.Next() % 2 == 0) {
            options.Compression = test::ZipMethod::Store;
        }
        builder.File(folder + "file" + std::to_string(i) + (compressible ? ".txt" : ".bin"),
                     compressible ? TextLike(random, size) : RandomBytes(random, size), options);
    }
    const fs::path partial = path.string() + ".part";
    builder.Save(partial);
    fs::rename(partial, path);
    std::printf("built %s: %d files, %.1f MiB of data, %.1f MiB archive\n", path.c_str(), FileCount,
                static_cast<double>(total) / 1048576, static_cast<double>(fs::file_size(path)) / 1048576);
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every file of `ours` exists in `theirs` with the same bytes, permission bits and modification
// time, and the two trees hold the same number of files; nothing is left with ".patchtmp".
bool SameTrees(const fs::path& ours, const fs::path& theirs, std::uint64_t& bytes) {
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(ours)) {
        if (!entry.is_regular_file()) {
            continue;
        }
        ++files;
        const fs::path relative = fs::relative(entry.path(), ours);
        const fs::path other = theirs / relative;
        struct stat a {};
        struct stat b {};
        if (::stat(entry.path().c_str(), &a) != 0 || ::stat(other.c_str(), &b) != 0) {
            std::printf("missing: %s\n", relative.c_str());
            return false;
        }
        if ((a.st_mode & 0777) != (b.st_mode & 0777) || a.st_mtime != b.st_mtime || a.st_size != b.st_size) {
            std::printf("attributes differ: %s\n", relative.c_str());
            return false;
        }
        if (ReadFile(entry.path()) != ReadFile(other)) {
            std::printf("content differs: %s\n", relative.c_str());
            return false;
        }
        bytes += static_cast<std::uint64_t>(a.st_size);
    }
    if (files != FileCount) {
        std::printf("%d files extracted, %d expected\n", files, FileCount);
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const Arguments args(argc, argv, "<work folder> [rounds, default 3]",
                         "Extracts a 1 GiB archive of 5,000 files (built once in the work folder) with the\n"
                         "engine and with unzip, and prints both speeds and their ratio.",
                         1, 1);
    Log::SetConsoleEnabled(false);
    const fs::path work = args.WorkFolder();
    const int rounds = args.Rounds();
    const auto unzip = FindProgram("unzip");
    if (!unzip) {
        std::fprintf(stderr, "unzip is needed as the peer tool\n");
        return 1;
    }
    try {
        fs::create_directories(work);
        const fs::path archive = work / "patch.zip";
        if (!fs::exists(archive)) {
            BuildArchive(archive);
        }
        const fs::path oursFolder = work / "engine";
        const fs::path theirsFolder = work / "unzip";
        fs::remove_all(oursFolder);
        fs::remove_all(theirsFolder);

        std::vector<double> ours;
        std::vector<double> theirs;
        std::uint64_t bytes = 0;
        for (int round = 1; round <= rounds; ++round) {
            const auto runOurs = [&] {
                ::sync();
                const auto start = std::chrono::steady_clock::now();
                const ZipArchive zip = ZipArchive::OpenRead(archive);
                PatchArchive::ExtractReplacing(zip, oursFolder);
                ours.push_back(Seconds(start));
            };
            const auto runTheirs = [&] {
                ::sync();
                ProcessStartInfo info;
                info.FileName = *unzip;
                info.Arguments = {"-o", "-q", archive.string(), "-d", theirsFolder.string()};
                const auto start = std::chrono::steady_clock::now();
                const auto code = Process::Start(info).WaitForExit();
                theirs.push_back(Seconds(start));
                if (code != 0) {
                    throw std::runtime_error("unzip failed with exit code " +
                                             std::to_string(code.value_or(-1)));
                }
            };
            if (round % 2 == 1) {
                runOurs();
                runTheirs();
            } else {
                runTheirs();
                runOurs();
            }
            std::printf("round %d: engine %.3f s, unzip %.3f s\n", round, ours.back(), theirs.back());
            std::fflush(stdout);
            if (round == 1 && !SameTrees(oursFolder, theirsFolder, bytes)) {
                std::printf("EXTRACTED TREES DIFFER\n");
                return 1;
            }
            fs::remove_all(oursFolder);
            fs::remove_all(theirsFolder);
        }

        const double mib = static_cast<double>(bytes) / 1048576;
        const double engine = Median(ours);
        const double peer = Median(theirs);
        std::printf("%d files, %.1f MiB extracted, median of %d rounds each\n", FileCount, mib, rounds);
        std::printf("  engine:     %.3f s = %7.1f MiB/s\n", engine, mib / engine);
        std::printf("  unzip -o -q: %.3f s = %7.1f MiB/s\n", peer, mib / peer);
        std::printf("  ratio engine/unzip speed: %.3f (target >= 1.2)\n", peer / engine);
        return 0;
    } catch (const std::exception& ex) {
        std::fprintf(stderr, "%s\n", DescribeException(ex).c_str());
        return 1;
    }
}
