#pragma once

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct zip zip_t;

namespace twk::test {

// Builds a real ZIP archive with libzip, entry by entry, and writes it to a file.
enum class ZipMethod { Deflate, Store };

struct ZipFileOptions {
    std::optional<std::uint32_t> UnixMode{}; // permission bits (file type added), or none: no Unix attributes
    std::optional<std::time_t> ModifiedTime{};
    ZipMethod Compression = ZipMethod::Deflate;
    // Raw external attributes, stored as written by MS-DOS, in place of UnixMode: for archives
    // that carry odd type bits or DOS flags.
    std::optional<std::uint32_t> ExternalAttributes{};
    // The name's bytes stored as they are, without the UTF-8 flag: any byte, NUL included, for
    // archives made by tools that write names in some other encoding (or none).
    bool RawName = false;
};

class ZipBuilder {
public:
    using Method = ZipMethod;
    using FileOptions = ZipFileOptions;

    ZipBuilder& File(std::string name, std::string content, FileOptions options = {});
    // A folder entry; the name gets its closing "/" when it lacks one.
    ZipBuilder& Folder(std::string name, std::optional<std::uint32_t> externalAttributes = {});
    // An entry marked as a Unix symbolic link whose data is the link target.
    ZipBuilder& Symlink(std::string name, std::string target);
    // Writes every entry with ZIP64 extra fields, as an archiver does that streams data of
    // unknown size.
    ZipBuilder& ForceZip64();

    void Save(const std::filesystem::path& path) const;
    // The archive's bytes, as Save would write them.
    std::string Bytes() const;

private:
    void AddEntries(zip_t* zip) const;
    // libzip takes names as C strings: a raw name with NUL bytes goes in with 0xFF in their place
    // and is put back into the finished archive's bytes here.
    void RestoreRawNames(std::string& bytes) const;
    bool HasNulNames() const;

    struct Entry {
        std::string Name;
        std::string Content;
        FileOptions Options;
        bool IsFolder = false;
        bool IsLink = false;
    };
    std::vector<Entry> entries_;
    bool zip64_ = false;
};

// Rewrites the uncompressed size that the archive declares for one entry, in its local header
// and in the central directory, leaving its data as it is.
void DeclareSize(std::string& zip, const std::string& name, std::uint32_t size);

// Little-endian fields, for archives made or edited by hand.
std::string Le(std::uint64_t value, int width);
std::uint64_t ReadLe(std::string_view bytes, std::size_t at, int width);

// A classic end record for a directory of `size` bytes at `offset`, its entry count cut to 16 bits
// the way archivers that predate ZIP64 write it.
std::string EndRecord(std::uint64_t count, std::uint64_t size, std::uint64_t offset,
                      std::uint16_t commentLength = 0);

// The archive, which has no comment, with the comment given (false end records, say).
std::string WithComment(std::string_view archive, std::string_view comment);

} // namespace twk::test
