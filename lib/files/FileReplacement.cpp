#include "files/FileReplacement.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <unistd.h>

#include "support/Exceptions.h"
#include "support/Log.h"

namespace twk {

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> FilesEndingIn(const fs::path& folder, std::string_view suffix) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.size() >= suffix.size() && name.ends_with(suffix) && entry.is_regular_file()) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

void RemoveFile(const fs::path& file) {
    if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
        const int err = errno;
        ThrowIOError(err, DescribeIOError(err, file.string()));
    }
}

} // namespace

void FileReplacement::DeleteMovedAside(const std::vector<fs::path>& folders) {
    for (const auto& folder : folders) {
        std::error_code ec;
        if (!fs::is_directory(folder, ec)) {
            continue;
        }
        for (const char* suffix : {".twk-old", ".twk-new"}) {
            for (const auto& file : FilesEndingIn(folder, suffix)) {
                const std::string full = fs::absolute(file).string();
                try {
                    RemoveFile(file);
                    Log::Information("Deleted {File}, left behind by a launcher update", full);
                } catch (const IOException& ex) {
                    Log::Write(Log::Level::Debug, &ex, "Could not delete {File} yet", full);
                } catch (const UnauthorizedAccessException& ex) {
                    Log::Write(Log::Level::Debug, &ex, "Could not delete {File} yet", full);
                }
            }
        }
    }
}

} // namespace twk
