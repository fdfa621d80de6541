#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>

typedef struct sqlite3 sqlite3;
typedef struct sqlite3_stmt sqlite3_stmt;

namespace twk {

// The writer over one SQLite database file: one connection, one insert-or-replace per record.
class DatabaseController {
public:
    // Opens the file read-write (SQLite would create a missing file; callers check it exists).
    // A failure raises InvalidOperationException "Unable to open SQLite database - ...".
    explicit DatabaseController(const std::filesystem::path& databaseFile);
    ~DatabaseController();
    DatabaseController(const DatabaseController&) = delete;
    DatabaseController& operator=(const DatabaseController&) = delete;

    static std::string GetTableName(std::int32_t type);

    // Writes the row (id, version 1, data) into the type's table, replacing a row with the same
    // id, and commits it. Returns the number of changed rows.
    int Put(std::int32_t type, std::uint32_t id, std::span<const std::uint8_t> data);

    // Closes the connection; closing twice is harmless.
    void Close();

private:
    sqlite3_stmt* StatementFor(std::int32_t type);
    void UsePersistentJournal();
    // Sets the journal mode when one is given; returns the mode in effect ("" when unknown).
    std::string JournalMode(const char* newMode = nullptr);

    sqlite3* db_ = nullptr;
    bool persistentJournal_ = false;
    // Prepared once per table: the statement text is the same for every record of a type.
    std::map<std::int32_t, sqlite3_stmt*> statements_;
};

} // namespace twk
