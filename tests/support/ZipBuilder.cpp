/*
 * Builds ZIP archives for tests through libzip, and edits finished archive bytes by hand. File,
 * Folder, Symlink and ForceZip64 only record entries and a flag. Save and Bytes each open a libzip
 * archive (on disk or in a memory buffer), let AddEntries add every entry, and close it. They then
 * put NUL bytes back into raw names in the written bytes. DeclareSize, EndRecord and WithComment
 * patch or build archive bytes with the little-endian helpers Le and ReadLe.
 */
#include "support/ZipBuilder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/stat.h>
#include <zip.h>

namespace twk::test {

// Returns the builder so calls chain. Entries keep their order, and a repeated name is recorded
// again as given.
ZipBuilder& ZipBuilder::File(std::string name, std::string content, FileOptions options) {
    entries_.push_back({std::move(name), std::move(content), options});
    return *this;
}

// "docs" becomes "docs/". The entry has no content and takes only raw external attributes, never
// Unix mode bits.
ZipBuilder& ZipBuilder::Folder(std::string name, std::optional<std::uint32_t> externalAttributes) {
    if (!name.ends_with('/')) {
        name += '/';
    }
    Entry entry{std::move(name), {}, {.ExternalAttributes = externalAttributes}};
    entry.IsFolder = true;
    entries_.push_back(std::move(entry));
    return *this;
}

ZipBuilder& ZipBuilder::Symlink(std::string name, std::string target) {
    // Mode 0777 gets S_IFLNK added in AddEntries. Stored uncompressed, the target's bytes appear
    // literally in the archive.
    Entry entry{std::move(name), std::move(target), {.UnixMode = 0777, .Compression = Method::Store}};
    entry.IsLink = true;
    entries_.push_back(std::move(entry));
    return *this;
}

// Only sets a flag. It affects the next Save or Bytes, which then feed every file entry through
// StreamCallback.
ZipBuilder& ZipBuilder::ForceZip64() {
    zip64_ = true;
    return *this;
}

namespace {

// zip_strerror reports the archive's last error, so this must run right after the failing libzip
// call.
[[noreturn]] void Fail(zip_t* zip, const std::string& what) {
    throw std::runtime_error("ZipBuilder: " + what + ": " + zip_strerror(zip));
}

// A source that reports no size in advance, so that libzip has to write ZIP64 headers.
struct StreamState {
    // Points at an Entry's Content, which must stay unchanged until zip_close has read it.
    const std::string* Data;
    std::size_t Offset = 0;
};

// Answers libzip's source commands over one string. STAT fills a zip_stat_t with no valid fields,
// so libzip never learns the size. READ copies at most what remains: for 10 bytes read 4 at a time
// it returns 4, 4, 2 and then 0, which ends the data. FREE deletes the state that AddEntries
// allocated with new.
zip_int64_t StreamCallback(void* userdata, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* state = static_cast<StreamState*>(userdata);
    switch (cmd) {
    case ZIP_SOURCE_OPEN:
        // Resetting the offset lets libzip open and read the source more than once.
        state->Offset = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        const std::size_t n = std::min<std::size_t>(len, state->Data->size() - state->Offset);
        std::copy_n(state->Data->data() + state->Offset, n, static_cast<char*>(data));
        state->Offset += n;
        return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        return sizeof(*st);
    }
    case ZIP_SOURCE_FREE:
        delete state;
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
        return -1;
    }
}

} // namespace

namespace {

// "a\0b" becomes "a\xFFb", a string of the same length that libzip can take as a C string.
std::string NulPlaceholder(std::string name) {
    std::replace(name.begin(), name.end(), '\0', '\xFF');
    return name;
}

} // namespace

// Only raw names count. A NUL in a UTF-8 name is never restored, so Save skips the read-back when
// no raw name has one.
bool ZipBuilder::HasNulNames() const {
    return std::any_of(entries_.begin(), entries_.end(), [](const Entry& e) {
        return e.Options.RawName && e.Name.find('\0') != std::string::npos;
    });
}

// Every occurrence is replaced, since the name appears both in the local header and in the central
// directory. Same-length replacement leaves all offsets valid. The search resumes at the same
// position, where the restored name no longer matches the placeholder.
void ZipBuilder::RestoreRawNames(std::string& bytes) const {
    for (const auto& entry : entries_) {
        if (!entry.Options.RawName || entry.Name.find('\0') == std::string::npos) {
            continue;
        }
        const std::string placeholder = NulPlaceholder(entry.Name);
        for (auto at = bytes.find(placeholder); at != std::string::npos; at = bytes.find(placeholder, at)) {
            bytes.replace(at, placeholder.size(), entry.Name);
        }
    }
}

void ZipBuilder::AddEntries(zip_t* zip) const {
    for (const auto& entry : entries_) {
        zip_int64_t index = -1;
        const zip_flags_t encoding = entry.Options.RawName ? ZIP_FL_ENC_RAW : ZIP_FL_ENC_UTF_8;
        const std::string name = entry.Options.RawName ? NulPlaceholder(entry.Name) : entry.Name;
        if (entry.IsFolder) {
            index = zip_dir_add(zip, name.c_str(), encoding);
        } else {
            // With ZIP64 forced, a heap state feeds the callback source. Otherwise the buffer
            // source reads Content in place, with 0 telling libzip not to free it.
            zip_source_t* source =
                zip64_ ? zip_source_function(zip, StreamCallback, new StreamState{&entry.Content})
                       : zip_source_buffer(zip, entry.Content.data(), entry.Content.size(), 0);
            if (source == nullptr) {
                Fail(zip, entry.Name);
            }
            index = zip_file_add(zip, name.c_str(), source, encoding);
            if (index < 0) {
                // When zip_file_add fails, the source still belongs to the caller and is freed
                // here before Fail throws.
                zip_source_free(source);
            }
        }
        if (index < 0) {
            Fail(zip, entry.Name);
        }
        const auto i = static_cast<zip_uint64_t>(index);
        // Folders get no compression method. Files get store or deflate as their options ask.
        if (!entry.IsFolder) {
            const bool store = entry.Options.Compression == Method::Store;
            zip_set_file_compression(zip, i, store ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
        }
        // The file type and permission bits go into the upper 16 bits. A regular file with 0755
        // gives (0100000 | 0755) << 16 = 0x81ED0000, and a symlink with 0777 gives 0xA1FF0000.
        if (entry.Options.UnixMode) {
            const std::uint32_t type = entry.IsLink ? S_IFLNK : S_IFREG;
            zip_file_set_external_attributes(zip, i, 0, ZIP_OPSYS_UNIX,
                                             (type | *entry.Options.UnixMode) << 16);
        }
        // Written after the Unix attributes to the same field, so when both are set these raw DOS
        // attributes win.
        if (entry.Options.ExternalAttributes) {
            zip_file_set_external_attributes(zip, i, 0, ZIP_OPSYS_DOS, *entry.Options.ExternalAttributes);
        }
        if (entry.Options.ModifiedTime) {
            zip_file_set_mtime(zip, i, *entry.Options.ModifiedTime, 0);
        }
    }
}

// Truncates any existing file. Nothing is written until zip_close, which is where most write
// failures surface.
void ZipBuilder::Save(const std::filesystem::path& path) const {
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (zip == nullptr) {
        throw std::runtime_error("ZipBuilder: cannot create " + path.string());
    }
    AddEntries(zip);
    if (zip_close(zip) != 0) {
        // The message is copied before zip_discard, because the string belongs to the archive
        // handle being freed.
        const std::string reason = zip_strerror(zip);
        zip_discard(zip);
        throw std::runtime_error("ZipBuilder: cannot write " + path.string() + ": " + reason);
    }
    // The archive is read back and rewritten whole only when some raw name holds a NUL byte.
    if (HasNulNames()) {
        std::string bytes;
        {
            std::ifstream in(path, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        RestoreRawNames(bytes);
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
}

// Writes into an in-memory buffer source and then reads the finished bytes back from it. If the
// stat, open or read of the source fails, the result is shorter or empty instead of an exception.
std::string ZipBuilder::Bytes() const {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* zip = source == nullptr ? nullptr : zip_open_from_source(source, ZIP_TRUNCATE, &error);
    zip_error_fini(&error);
    if (zip == nullptr) {
        throw std::runtime_error("ZipBuilder: cannot create an archive in memory");
    }
    // The source outlives the archive so that the written bytes can be read back from it.
    zip_source_keep(source);
    AddEntries(zip);
    if (zip_close(zip) != 0) {
        const std::string reason = zip_strerror(zip);
        zip_discard(zip);
        zip_source_free(source);
        throw std::runtime_error("ZipBuilder: cannot write the archive: " + reason);
    }
    std::string bytes;
    zip_stat_t stat;
    if (zip_source_stat(source, &stat) == 0 && zip_source_open(source) == 0) {
        bytes.resize(static_cast<std::size_t>(stat.size));
        const zip_int64_t n = zip_source_read(source, bytes.data(), stat.size);
        zip_source_close(source);
        bytes.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    }
    zip_source_free(source);
    // Called unconditionally; it changes nothing when no raw name holds a NUL byte.
    RestoreRawNames(bytes);
    return bytes;
}

// Scans every offset for a local header (name length at 26, name at 30, uncompressed size at 22)
// or a central directory header (name length at 28, name at 46, uncompressed size at 24) whose
// name matches. Exactly one of each must be patched. ASSERT_EQ only returns from this void
// function, so the caller goes on after a failed assertion.
void DeclareSize(std::string& zip, const std::string& name, std::uint32_t size) {
    int patched = 0;
    for (std::size_t at = 0; at + 46 < zip.size(); ++at) {
        std::optional<std::size_t> field;
        if (zip.compare(at, 4, "PK\x03\x04") == 0 && ReadLe(zip, at + 26, 2) == name.size() &&
            zip.compare(at + 30, name.size(), name) == 0) {
            field = at + 22;
        } else if (zip.compare(at, 4, "PK\x01\x02") == 0 && ReadLe(zip, at + 28, 2) == name.size() &&
                   zip.compare(at + 46, name.size(), name) == 0) {
            field = at + 24;
        }
        if (field) {
            zip.replace(*field, 4, Le(size, 4));
            ++patched;
        }
    }
    ASSERT_EQ(patched, 2) << name;
}

// Least significant byte first, and bits beyond the width are dropped: Le(0x1234, 2) gives
// "\x34\x12".
std::string Le(std::uint64_t value, int width) {
    std::string out;
    for (int i = 0; i < width; ++i) {
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
    return out;
}

// Builds the value from the highest byte down. "\x34\x12" read with width 2 gives 0x1234.
std::uint64_t ReadLe(std::string_view bytes, std::size_t at, int width) {
    std::uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    }
    return value;
}

// Both disk numbers are 0, and the entry count is written twice (this disk and total). With 70000
// entries, 70000 & 0xFFFF = 4464 is written. Le also cuts size and offset to 4 bytes.
std::string EndRecord(std::uint64_t count, std::uint64_t size, std::uint64_t offset,
                      std::uint16_t commentLength) {
    const std::uint64_t wrapped = count & 0xFFFF;
    return "PK\x05\x06" + Le(0, 2) + Le(0, 2) + Le(wrapped, 2) + Le(wrapped, 2) + Le(size, 4) +
           Le(offset, 4) + Le(commentLength, 2);
}

// Drops the last two bytes, which are the end record's comment length only when the archive has no
// comment. A 5-byte comment then adds "\x05\x00" and the comment itself.
std::string WithComment(std::string_view archive, std::string_view comment) {
    std::string bytes(archive.substr(0, archive.size() - 2));
    bytes += Le(comment.size(), 2);
    bytes += comment;
    return bytes;
}

} // namespace twk::test
