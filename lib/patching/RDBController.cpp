/*
 * Applies one resource-database patch file to the client's database. ApplyRDBPatch opens the
 * database through an RDBController, reads the whole file into memory with ReadWholeFile and walks
 * it with a PatchReader: a signed 32-bit record count, then for each record four little-endian
 * 32-bit fields (type, id, reserved, length) followed by length data bytes. PutRaw checks each
 * record's type and writes it before the next is read. The file is deleted only after every record
 * is written, and the database is closed on the way out whether or not the patch succeeds.
 */
#include "patching/RDBController.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "patching/RDBRecordType.h"
#include "support/Exceptions.h"

namespace twk {

namespace fs = std::filesystem;

namespace {

// errno is captured first because building the message with fs::absolute may itself change it.
[[noreturn]] void ThrowErrno(const fs::path& path) {
    const int err = errno;
    ThrowIOError(err, err == ENOENT ? "Could not find file '" + fs::absolute(path).string() + "'."
                                    : DescribeIOError(err, path.string()));
}

std::vector<std::uint8_t> ReadWholeFile(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        ThrowErrno(path);
    }
    std::vector<std::uint8_t> bytes;
    struct stat info {};
    // The size from fstat only sizes the reservation; the loop below still reads until end of
    // file, so a file that changes size while being read is handled.
    if (::fstat(fd, &info) == 0 && info.st_size > 0) {
        bytes.reserve(static_cast<std::size_t>(info.st_size));
    }
    std::uint8_t buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            // close() may overwrite errno, so the read error is saved and restored before it is
            // reported.
            const int err = errno;
            ::close(fd);
            errno = err;
            ThrowErrno(path);
        }
        if (n == 0) {
            break;
        }
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    ::close(fd);
    return bytes;
}

// Reads the little-endian integers of the patch format from memory.
class PatchReader {
public:
    explicit PatchReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::uint32_t ReadUInt32() {
        Need(4);
        const auto* p = bytes_.data() + offset_;
        offset_ += 4;
        return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
               static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    }
    std::int32_t ReadInt32() { return static_cast<std::int32_t>(ReadUInt32()); }

    std::span<const std::uint8_t> ReadBytes(std::int32_t count) {
        if (count < 0) {
            throw ArgumentOutOfRangeException("count", "Non-negative number required.",
                                              std::to_string(count));
        }
        // A record cut short is refused whole: storing part of it would report a damaged patch
        // as applied.
        Need(static_cast<std::size_t>(count));
        // The span points into the caller's buffer, so that buffer must outlive every span this
        // reader returns.
        const auto data = bytes_.subspan(offset_, static_cast<std::size_t>(count));
        offset_ += static_cast<std::size_t>(count);
        return data;
    }

    void Need(std::size_t count) const {
        // offset_ never passes the size, so this subtraction cannot wrap.
        if (bytes_.size() - offset_ < count) {
            throw EndOfStreamException("Unable to read beyond the end of the stream.");
        }
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t offset_ = 0;
};

} // namespace

// Writes a line to standard output before the database path is built and opened.
RDBController::RDBController(const fs::path& clientFolder)
    : database_((std::cout << "loading client" << std::endl, clientFolder / "cd_image" / "rdb.db")) {}

RDBController::~RDBController() {
    Dispose();
}

void RDBController::Dispose() {
    database_.Close();
}

void RDBController::PutRaw(std::uint32_t type, std::uint32_t id, std::uint32_t /*reserved*/,
                           std::span<const std::uint8_t> data) {
    // The type is checked before anything is built from it: it becomes part of a table name.
    if (!IsRDBRecordType(static_cast<std::int32_t>(type))) {
        throw ArgumentOutOfRangeException("type", "Specified argument was out of the range of valid values.",
                                          std::to_string(static_cast<std::int32_t>(type)));
    }
    try {
        database_.Put(static_cast<std::int32_t>(type), id, data);
    } catch (const std::exception& ex) {
        // The connection is closed before the error is passed on, so a failed write leaves no open
        // connection behind.
        Dispose();
        throw Exception("Failed to update RDB type: " + std::to_string(type) +
                            " Record: " + std::to_string(id) + " --> " + ex.what(),
                        std::current_exception());
    }
}

void RDBController::ApplyRDBPatch(const fs::path& clientFolder, const fs::path& patchFile) {
    RDBController controller(clientFolder);
    const std::vector<std::uint8_t> bytes = ReadWholeFile(patchFile);
    PatchReader reader(bytes);
    // A zero or negative count runs no records, and the file is then deleted as applied.
    const std::int32_t count = reader.ReadInt32();
    for (std::int32_t i = 0; i < count; ++i) {
        const std::uint32_t type = reader.ReadUInt32();
        const std::uint32_t id = reader.ReadUInt32();
        const std::uint32_t reserved = reader.ReadUInt32();
        const std::int32_t length = reader.ReadInt32();
        // Each record takes 16 header bytes plus its data: a record whose length is 3 uses 19
        // bytes, and a negative length throws before anything is written.
        controller.PutRaw(type, id, reserved, reader.ReadBytes(length));
    }
    // A file that is already gone counts as deleted.
    if (::unlink(patchFile.c_str()) != 0 && errno != ENOENT) {
        ThrowErrno(patchFile);
    }
    // The destructor also calls Dispose, which also closes the database on the error paths.
    controller.Dispose();
}

} // namespace twk
