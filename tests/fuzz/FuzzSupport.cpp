/*
 * Implements the helpers shared by the fuzz harnesses. Tree lists a sandbox without following
 * links. ExpectContained and ExpectContent check a harness's properties over that listing and over
 * single files, and both report through Fail, which aborts so that the fuzzer keeps the input.
 */
#include "FuzzSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "support/Log.h"
#include "support/TempDir.h"

namespace twk::fuzz {

namespace fs = std::filesystem;

void QuietLog() {
    // The static initializer runs once however many runs call QuietLog.
    static const bool done = [] {
        Log::SetConsoleEnabled(false);
        return true;
    }();
    (void)done;
}

void Fail(const std::string& what) {
    std::fprintf(stderr, "fuzz property broken: %s\n", what.c_str());
    std::fflush(stderr);
    // Aborting rather than returning makes the fuzzer treat the input as a crash and save it.
    std::abort();
}

std::string_view TakeLine(std::string_view& input) {
    const auto end = input.find('\n');
    const std::string_view line = input.substr(0, end);
    // Without a line feed the whole input is the line and nothing remains; "ab\ncd" gives "ab" and
    // leaves "cd".
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    return line;
}

std::vector<fs::path> Tree(const fs::path& sandbox) {
    std::vector<fs::path> paths;
    std::error_code error;
    // Links are listed, never followed: following one is what the check is there to catch.
    for (fs::recursive_directory_iterator it(sandbox, fs::directory_options::none, error), end;
         !error && it != end; it.increment(error)) {
        paths.push_back(it->path());
    }
    // A listing error ends the loop above and is reported as a failure, so a partial listing never
    // passes a check.
    if (error) {
        Fail("cannot list " + sandbox.string() + ": " + error.message());
    }
    return paths;
}

void ExpectContained(const fs::path& sandbox, const fs::path& target, const std::vector<fs::path>& planted) {
    // A planted path's parent folders were made with it.
    const auto plantedOrParent = [&](const fs::path& path) {
        return std::any_of(planted.begin(), planted.end(), [&](const fs::path& p) {
            // The mismatch reaches path's end only when path's components are a prefix of p's, so
            // sandbox/outside counts as the parent of a planted sandbox/outside/marker.txt.
            return std::mismatch(path.begin(), path.end(), p.begin(), p.end()).first == path.end();
        });
    };
    // The trailing slash keeps a sibling such as "next2" from counting as inside "next".
    const std::string inside = target.string() + "/";
    for (const fs::path& path : Tree(sandbox)) {
        if (path != target && !path.string().starts_with(inside) && !plantedOrParent(path)) {
            Fail("written outside the target folder: " + path.string());
        }
        std::error_code error;
        // symlink_status examines the link itself; on an error it reports no symlink, so such a
        // path is not flagged as a link here.
        if (fs::is_symlink(fs::symlink_status(path, error)) &&
            std::find(planted.begin(), planted.end(), path) == planted.end()) {
            Fail("a link was made: " + path.string());
        }
    }
}

void ExpectContent(const fs::path& file, std::string_view content) {
    std::error_code error;
    // The link test comes first because is_regular_file and ReadFile would follow a link to its
    // target.
    if (fs::is_symlink(fs::symlink_status(file, error)) || !fs::is_regular_file(file, error) ||
        test::ReadFile(file) != content) {
        Fail("changed: " + file.string());
    }
}

} // namespace twk::fuzz
