#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace twk::test {

// Writes resource-database patch files: a record count, then records of type, id, reserved value,
// data length and data, all little-endian.
class RdbPatchBuilder {
public:
    RdbPatchBuilder& Record(std::uint32_t type, std::uint32_t id, std::string data,
                            std::uint32_t reserved = 0);
    // A record whose declared data length differs from the bytes that follow it.
    RdbPatchBuilder& RecordWithLength(std::uint32_t type, std::uint32_t id, std::int32_t length,
                                      std::string data);
    // Overrides the record count (otherwise the number of records added).
    RdbPatchBuilder& Count(std::int32_t count);
    // Raw bytes after the records.
    RdbPatchBuilder& Trailing(std::string bytes);

    std::string Bytes() const;
    std::filesystem::path Save(const std::filesystem::path& path) const;

private:
    std::string records_;
    std::int32_t added_ = 0;
    std::optional<std::int32_t> count_;
    std::string trailing_;
};

// Creates "cd_image/rdb.db" in the client folder with one table "rdb_<type>" (id, version, data)
// per given type. Returns the database path.
std::filesystem::path CreateClientDatabase(const std::filesystem::path& clientFolder,
                                           const std::vector<std::int32_t>& types);

struct RdbRow {
    std::int64_t Version = 0;
    std::optional<std::string> Data; // nullopt for a NULL column
};

// The row with the id in the type's table, if there is one.
std::optional<RdbRow> ReadRdbRow(const std::filesystem::path& database, std::int32_t type, std::int64_t id);
std::int64_t CountRdbRows(const std::filesystem::path& database, std::int32_t type);

} // namespace twk::test
