#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// What the fuzz harnesses share. A harness catches only the system's own failure kinds
// (twk::Exception and its kinds): any other exception escaping a parser is a fault in itself,
// because callers classify failures by kind, so it is left to end the run like a crash.
namespace twk::fuzz {

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Keeps the parsers' log lines off the console: a fuzzer runs them millions of times.
void QuietLog();

// Reports a broken property and aborts, so that the fuzzer saves the input.
[[noreturn]] void Fail(const std::string& what);

inline void Expect(bool condition, const char* what) {
    if (!condition) {
        Fail(what);
    }
}

// Splits off the first line (up to a line feed) of the input; the rest stays in `input`.
std::string_view TakeLine(std::string_view& input);

// Every path below `sandbox`, not following links, in no particular order.
std::vector<std::filesystem::path> Tree(const std::filesystem::path& sandbox);

// Fails unless every path below `sandbox` lies in `target` or is one of `planted` (paths that
// were there before the run, with their parent folders), and unless no link exists other than
// those planted.
void ExpectContained(const std::filesystem::path& sandbox, const std::filesystem::path& target,
                     const std::vector<std::filesystem::path>& planted);

// Fails unless the file holds exactly `content`.
void ExpectContent(const std::filesystem::path& file, std::string_view content);

} // namespace twk::fuzz
