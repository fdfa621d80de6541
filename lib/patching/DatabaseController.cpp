#include "patching/DatabaseController.h"

#include <sqlite3.h>

#include "support/Exceptions.h"

namespace twk {

namespace {

[[noreturn]] void ThrowSqlite(sqlite3* db, int code) {
    throw Exception("SQLite Error " + std::to_string(code) + ": '" +
                    (db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code)) + "'.");
}

} // namespace

DatabaseController::DatabaseController(const std::filesystem::path& databaseFile) {
    const std::string path = std::filesystem::absolute(databaseFile).string();
    const int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        const std::string reason = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw InvalidOperationException("Unable to open SQLite database - SQLite Error " +
                                        std::to_string(rc) + ": '" + reason + "'.");
    }
    UsePersistentJournal();
}

// Every record is its own transaction, so the rollback journal is made and removed once per
// record. Keeping the journal file and only zeroing its header at each commit spares the file system
// a directory change or a size change per commit (the journal's syncs then touch data blocks only),
// with the same guarantees: full syncs, atomic commits, and other connections still recover a hot
// journal. Only a database in the default mode is switched; a WAL database is left as it is,
// because leaving WAL would change the file itself.
void DatabaseController::UsePersistentJournal() {
    if (JournalMode() == "delete" && JournalMode("PERSIST") == "persist") {
        persistentJournal_ = true;
    }
}

std::string DatabaseController::JournalMode(const char* newMode) {
    const std::string sql = newMode != nullptr ? std::string("PRAGMA journal_mode=") + newMode
                                               : std::string("PRAGMA journal_mode");
    sqlite3_stmt* statement = nullptr;
    std::string mode;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        if (const auto* text = sqlite3_column_text(statement, 0)) {
            mode = reinterpret_cast<const char*>(text);
        }
    }
    sqlite3_finalize(statement);
    return mode;
}

DatabaseController::~DatabaseController() {
    Close();
}

void DatabaseController::Close() {
    for (auto& [type, statement] : statements_) {
        sqlite3_finalize(statement);
    }
    statements_.clear();
    if (db_ != nullptr) {
        if (persistentJournal_) {
            // Back to the default, which also removes the journal file we kept.
            JournalMode("DELETE");
        }
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

std::string DatabaseController::GetTableName(std::int32_t type) {
    return "rdb_" + std::to_string(type);
}

sqlite3_stmt* DatabaseController::StatementFor(std::int32_t type) {
    if (const auto found = statements_.find(type); found != statements_.end()) {
        return found->second;
    }
    if (db_ == nullptr) {
        throw InvalidOperationException("The database connection is closed.");
    }
    // The table name comes from a checked record type, never from the patch's bytes as text;
    // the values are always bound.
    const std::string sql = "INSERT OR REPLACE INTO [" + GetTableName(type) +
                            "] ([id], [version], [data]) VALUES (@id, 1, @blob)";
    sqlite3_stmt* statement = nullptr;
    const int rc = sqlite3_prepare_v3(db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
    if (rc != SQLITE_OK) {
        ThrowSqlite(db_, rc);
    }
    statements_.emplace(type, statement);
    return statement;
}

int DatabaseController::Put(std::int32_t type, std::uint32_t id, std::span<const std::uint8_t> data) {
    sqlite3_stmt* statement = StatementFor(type);
    static constexpr std::uint8_t Empty = 0;
    // An empty record is an empty blob, not NULL: a null pointer would bind NULL.
    const void* bytes = data.empty() ? &Empty : data.data();
    sqlite3_bind_int64(statement, 1, static_cast<sqlite3_int64>(id));
    sqlite3_bind_blob64(statement, 2, bytes, data.size(), SQLITE_STATIC);
    const int rc = sqlite3_step(statement);
    if (rc != SQLITE_DONE) {
        const std::string reason = sqlite3_errmsg(db_);
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        throw Exception("SQLite Error " + std::to_string(rc) + ": '" + reason + "'.");
    }
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    return sqlite3_changes(db_);
}

} // namespace twk
