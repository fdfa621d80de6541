#pragma once

#include <filesystem>
#include <string>
#include <string_view>

typedef struct zip zip_t;

namespace twk {

// A ZIP archive open for reading (libzip). The archive stays open for the object's life; entries
// are read through the libzip handle.
class ZipArchive {
public:
    // Opens an existing archive. A missing file raises FileNotFoundException, a file that is not a
    // readable ZIP archive InvalidDataException.
    static ZipArchive OpenRead(const std::filesystem::path& path);
    // Opens an archive held in memory; the bytes must stay alive and unchanged while the archive
    // is open. Bytes that are not a readable ZIP archive raise InvalidDataException.
    static ZipArchive OpenMemory(std::string_view bytes);

    ZipArchive(ZipArchive&& other) noexcept;
    ZipArchive& operator=(ZipArchive&& other) noexcept;
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;
    ~ZipArchive();

    zip_t* Handle() const { return handle_; }
    const std::filesystem::path& Path() const { return path_; }

private:
    ZipArchive(zip_t* handle, std::filesystem::path path) : handle_(handle), path_(std::move(path)) {}
    zip_t* handle_ = nullptr;
    std::filesystem::path path_;
};

} // namespace twk
