#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "platform/UniqueFd.h"

namespace twk {

// An open file descriptor, closed when it goes out of scope. Opened close-on-exec so that no child
// process ever inherits it. Failures raise the I/O failure kind of their errno (ThrowIOError).
class FileHandle {
public:
    enum class Mode {
        ReadWriteCreate, // read and write, created when missing, content kept
        CreateTruncate,  // write only, created or emptied
        Append,          // write only at the end; the file must exist
        CreateNew,       // write only, a new file: fails when anything (a link included) has the name
    };

    static FileHandle Open(const std::filesystem::path& path, Mode mode);

    FileHandle() = default;
    FileHandle(FileHandle&&) noexcept = default;
    FileHandle& operator=(FileHandle&&) noexcept = default;

    bool IsOpen() const { return fd_.IsOpen(); }
    int Native() const { return fd_.Get(); }
    const std::filesystem::path& Path() const { return path_; }

    // Writes every byte, straight to the operating system (no buffer of our own).
    void Write(std::string_view bytes);
    void WriteAt(std::uint64_t offset, std::string_view bytes);
    std::int64_t Length() const;
    // Closes and reports a failure of the close itself (a delayed write error).
    void Close();

private:
    FileHandle(UniqueFd fd, std::filesystem::path path) : fd_(std::move(fd)), path_(std::move(path)) {}
    [[noreturn]] void Fail(int errorCode) const;

    UniqueFd fd_;
    std::filesystem::path path_;
};

} // namespace twk
