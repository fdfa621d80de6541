// Runs a fuzz harness over saved inputs, so that every build (any compiler, with or without the
// sanitizers) replays the seed corpus and the saved crashes as an ordinary test. Each argument is
// a folder whose files are inputs, or one input file; a folder that does not exist is passed over,
// so that a harness without saved crashes needs no empty folder.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

std::string ReadBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Run(const std::string& input) {
    // A copy of exactly the input's size, so that ASan sees any read past its end.
    std::vector<std::uint8_t> bytes(input.begin(), input.end());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
}

} // namespace

int main(int argc, char** argv) {
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        const fs::path arg = argv[i];
        if (fs::is_regular_file(arg)) {
            files.push_back(arg);
        } else if (fs::is_directory(arg)) {
            for (const auto& entry : fs::directory_iterator(arg)) {
                if (entry.is_regular_file()) {
                    files.push_back(entry.path());
                }
            }
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "no inputs found in the folders given\n");
        return 1;
    }
    std::sort(files.begin(), files.end());
    // libFuzzer starts every run with the empty input; so does the replay.
    Run({});
    for (const auto& file : files) {
        std::fprintf(stderr, "replaying %s\n", file.c_str());
        Run(ReadBytes(file));
    }
    std::fprintf(stderr, "replayed %zu inputs\n", files.size() + 1);
    return 0;
}
