#pragma once

// Small helpers the benchmark programs share: the command line, timing, the median of rounds
// (finding the peer tool is the test support's FindProgram).

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace twk::bench {

// A benchmark's command line: positional arguments only, `required` of them and up to `optional`
// more. "--help" (or "-h") prints the usage and ends the program with status 0; an unknown option,
// a wrong number of arguments or a number that is not one print the usage to standard error and
// end it with status 2. All of this happens before the program touches anything: a benchmark
// writes large files into its work folder, and a mistyped option must not become that folder.
// After "--" every argument is positional, for a folder whose name starts with "-".
class Arguments {
public:
    Arguments(int argc, char** argv, std::string_view synopsis, std::string_view about, std::size_t required,
              std::size_t optional = 0)
        : usage_("usage: " + std::string(argc > 0 ? argv[0] : "benchmark") + " " + std::string(synopsis)) {
        bool options = true;
        for (int i = 1; i < argc; ++i) {
            const std::string_view arg = argv[i];
            if (options && arg == "--") {
                options = false;
            } else if (options && (arg == "--help" || arg == "-h")) {
                std::printf("%s\n%.*s\n", usage_.c_str(), static_cast<int>(about.size()), about.data());
                std::exit(0);
            } else if (options && arg.size() > 1 && arg.front() == '-') {
                Refuse("unknown option " + std::string(arg));
            } else {
                values_.emplace_back(arg);
            }
        }
        if (values_.size() < required || values_.size() > required + optional) {
            Refuse("wrong number of arguments");
        }
    }

    std::size_t Size() const { return values_.size(); }
    const std::string& operator[](std::size_t index) const { return values_.at(index); }

    // The benchmarks that build their inputs once: the work folder first, as an absolute path,
    // and the number of timed rounds second, at least 1 and 3 unless given.
    std::filesystem::path WorkFolder() const { return std::filesystem::absolute(values_.at(0)); }
    int Rounds() const { return static_cast<int>(std::max(1L, Number(1, 3))); }

    // The argument as a whole number, or the fallback when it was not given.
    long Number(std::size_t index, long fallback) const {
        if (index >= values_.size()) {
            return fallback;
        }
        const std::string& text = values_[index];
        long value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc() || end != text.data() + text.size()) {
            Refuse("not a whole number: " + text);
        }
        return value;
    }

private:
    [[noreturn]] void Refuse(const std::string& why) const {
        std::fprintf(stderr, "%s\n%s\n", why.c_str(), usage_.c_str());
        std::exit(2);
    }

    std::string usage_;
    std::vector<std::string> values_;
};

inline double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace twk::bench
