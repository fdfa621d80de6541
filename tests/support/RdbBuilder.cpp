/*
 * Builds binary rdb patch files and prepares or reads SQLite client databases. A patch is a
 * four-byte record count followed by the records and optional trailing bytes. Each record has a
 * 16-byte little-endian header of type, id, reserved and length, followed by its data. Count,
 * RecordWithLength and Trailing let a test write counts, lengths or extra bytes that do not match
 * the records. The database helpers create tables named rdb_<type> under cd_image, then read a row
 * back or count the rows.
 */
#include "support/RdbBuilder.h"

#include <fstream>
#include <sqlite3.h>
#include <stdexcept>

namespace twk::test {

namespace {

// Little-endian byte order: 0x01020304 becomes the bytes 04 03 02 01.
void AppendUInt32(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

struct Db {
    explicit Db(const std::filesystem::path& path, int flags) {
        // SQLite can return a handle even when opening fails, so it is closed here before
        // throwing, because the destructor will not run.
        if (sqlite3_open_v2(path.c_str(), &handle, flags, nullptr) != SQLITE_OK) {
            const std::string reason = sqlite3_errmsg(handle);
            sqlite3_close(handle);
            throw std::runtime_error("cannot open " + path.string() + ": " + reason);
        }
    }
    ~Db() { sqlite3_close(handle); }
    void Exec(const std::string& sql) const {
        char* error = nullptr;
        if (sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string reason = error != nullptr ? error : "";
            sqlite3_free(error);
            throw std::runtime_error(sql + ": " + reason);
        }
    }
    sqlite3* handle = nullptr;
};

} // namespace

// The length is taken from the data, so data "abc" gives a 19-byte record: a 16-byte header plus 3
// bytes.
RdbPatchBuilder& RdbPatchBuilder::Record(std::uint32_t type, std::uint32_t id, std::string data,
                                         std::uint32_t reserved) {
    AppendUInt32(records_, type);
    AppendUInt32(records_, id);
    AppendUInt32(records_, reserved);
    AppendUInt32(records_, static_cast<std::uint32_t>(data.size()));
    records_ += data;
    ++added_;
    return *this;
}

RdbPatchBuilder& RdbPatchBuilder::RecordWithLength(std::uint32_t type, std::uint32_t id, std::int32_t length,
                                                   std::string data) {
    AppendUInt32(records_, type);
    AppendUInt32(records_, id);
    AppendUInt32(records_, 0);
    // The given length is written unchanged. For example, -1 becomes FF FF FF FF whatever the
    // data's size.
    AppendUInt32(records_, static_cast<std::uint32_t>(length));
    records_ += data;
    ++added_;
    return *this;
}

RdbPatchBuilder& RdbPatchBuilder::Count(std::int32_t count) {
    count_ = count;
    return *this;
}

RdbPatchBuilder& RdbPatchBuilder::Trailing(std::string bytes) {
    trailing_ = std::move(bytes);
    return *this;
}

std::string RdbPatchBuilder::Bytes() const {
    std::string out;
    // Without Count(), the header holds the number of records added. For example, two records give
    // 02 00 00 00.
    AppendUInt32(out, static_cast<std::uint32_t>(count_.value_or(added_)));
    return out + records_ + trailing_;
}

std::filesystem::path RdbPatchBuilder::Save(const std::filesystem::path& path) const {
    std::filesystem::create_directories(path.parent_path());
    // Truncates any existing file, so saving again replaces the earlier patch.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << Bytes();
    return path;
}

std::filesystem::path CreateClientDatabase(const std::filesystem::path& clientFolder,
                                           const std::vector<std::int32_t>& types) {
    const auto path = clientFolder / "cd_image" / "rdb.db";
    std::filesystem::create_directories(path.parent_path());
    Db db(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // All tables are created in one transaction. IF NOT EXISTS lets a repeated call leave existing
    // tables and their rows alone.
    std::string sql = "BEGIN;";
    for (const auto type : types) {
        sql += "CREATE TABLE IF NOT EXISTS rdb_" + std::to_string(type) +
               " (id INTEGER PRIMARY KEY, version INTEGER, data BLOB);";
    }
    db.Exec(sql + "COMMIT;");
    return path;
}

std::optional<RdbRow> ReadRdbRow(const std::filesystem::path& database, std::int32_t type, std::int64_t id) {
    Db db(database, SQLITE_OPEN_READONLY);
    sqlite3_stmt* statement = nullptr;
    // The type becomes part of the table name, while the id is bound as a parameter.
    const std::string sql = "SELECT version, data FROM rdb_" + std::to_string(type) + " WHERE id = ?";
    if (sqlite3_prepare_v2(db.handle, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        throw std::runtime_error(sql + ": " + sqlite3_errmsg(db.handle));
    }
    sqlite3_bind_int64(statement, 1, id);
    std::optional<RdbRow> row;
    // Only the first matching row is read; no match gives nullopt.
    if (sqlite3_step(statement) == SQLITE_ROW) {
        row.emplace();
        row->Version = sqlite3_column_int64(statement, 0);
        // NULL data leaves Data at its default. A zero-length blob can come back as a null
        // pointer, which is read as an empty string.
        if (sqlite3_column_type(statement, 1) != SQLITE_NULL) {
            const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, 1));
            row->Data = std::string(bytes != nullptr ? bytes : "",
                                    static_cast<std::size_t>(sqlite3_column_bytes(statement, 1)));
        }
    }
    sqlite3_finalize(statement);
    return row;
}

std::int64_t CountRdbRows(const std::filesystem::path& database, std::int32_t type) {
    Db db(database, SQLITE_OPEN_READONLY);
    sqlite3_stmt* statement = nullptr;
    const std::string sql = "SELECT COUNT(*) FROM rdb_" + std::to_string(type);
    // A missing table makes prepare fail and throw. Otherwise COUNT(*) always yields one row, so a
    // single step is enough.
    if (sqlite3_prepare_v2(db.handle, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        throw std::runtime_error(sql + ": " + sqlite3_errmsg(db.handle));
    }
    sqlite3_step(statement);
    const auto count = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    return count;
}

} // namespace twk::test
