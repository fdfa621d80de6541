#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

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

    // The entry's name as the archive stores it: the bytes of the central directory, with no
    // guess at a code page (or the entry's UTF-8 name field where it has one). libzip hands out
    // names as C strings and turns a NUL byte into a space, so the names are read from the
    // central directory here; where no directory that agrees with libzip's can be found, libzip's
    // names are used.
    const std::string& EntryName(std::uint64_t index) const;

private:
    ZipArchive(zip_t* handle, std::filesystem::path path, std::string_view bytes)
        : handle_(handle), path_(std::move(path)), bytes_(bytes) {}
    std::vector<std::string> ReadEntryNames() const;

    zip_t* handle_ = nullptr;
    std::filesystem::path path_;
    std::string_view bytes_; // the archive's bytes when it was opened from memory
    mutable std::vector<std::string> names_;
    mutable bool namesRead_ = false;
};

} // namespace twk
