// Applies a resource-database patch of 100,000 records of 200 bytes over 20 tables with
// RDBController::ApplyRDBPatch, and runs the same INSERT OR REPLACE statements through the
// `sqlite3` shell one by one (each its own transaction, the shell's default settings), alternating
// which goes first, each on a fresh database; prints both rates and their ratio. For scale it also
// times the same prepared inserts inside one transaction. Every run's database is checked: row
// counts per table and a sample of rows.
//
//   bench_RdbPatchBench <work folder> [rounds, default 3] [records, default 100000]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sqlite3.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "BenchSupport.h"
#include "patching/DatabaseController.h"
#include "patching/RDBController.h"
#include "patching/RDBRecordType.h"
#include "platform/Process.h"
#include "support/ChildProcess.h"
#include "support/Exceptions.h"
#include "support/Log.h"
#include "support/RdbBuilder.h"

using namespace twk;
namespace fs = std::filesystem;

namespace {

using bench::Arguments;
using bench::Median;
using bench::Seconds;
using test::FindProgram;

// Records are spread over the first 20 entries of AllRDBRecordTypes in turn, and the record count
// is rounded down to a multiple of this, so every table ends up with the same number of rows;
// Check relies on that.
constexpr std::size_t TableCount = 20;
// Each record carries 200 bytes of data, which the shell script writes as 400 hex digits.
constexpr std::size_t RecordSize = 200;

// One row of the patch: its table type, its id within that table and its bytes. The same list
// feeds the patch builder, the shell script, the one-transaction insert and every check.
struct Record {
    std::int32_t Type;
    std::uint32_t Id;
    std::string Data;
};

// The seed is fixed, so every run produces the same bytes. Record i goes to table i % 20 with id i
// / 20 + 1, so ids in each table run 1, 2, ... without repeats. For example, i = 41 lands in table
// index 1 with id 3.
std::vector<Record> MakeRecords(std::size_t count) {
    std::uint64_t state = 1109;
    const auto next = [&] {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    };
    std::vector<Record> records;
    records.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        Record record{static_cast<std::int32_t>(AllRDBRecordTypes[i % TableCount]),
                      static_cast<std::uint32_t>(i / TableCount + 1), std::string(RecordSize, '\0')};
        // Each byte takes the low 8 bits of a fresh 64-bit draw, so the data can hold zeros and
        // any other byte value. That is why it is written as a blob literal and compared byte for
        // byte.
        for (auto& c : record.Data) {
            c = static_cast<char>(next() & 0xFF);
        }
        records.push_back(std::move(record));
    }
    return records;
}

// The 20 types in the same order MakeRecords uses; used both to create the tables and to count
// their rows.
std::vector<std::int32_t> Types() {
    std::vector<std::int32_t> types;
    for (std::size_t i = 0; i < TableCount; ++i) {
        types.push_back(static_cast<std::int32_t>(AllRDBRecordTypes[i]));
    }
    return types;
}

// A client folder with an empty database holding the 20 tables; an earlier one is removed first.
fs::path FreshClient(const fs::path& folder) {
    // Removing the folder first means no writer starts on rows that an earlier writer left behind.
    fs::remove_all(folder);
    return test::CreateClientDatabase(folder, Types());
}

// The statement our writer runs, with the values written out for the shell.
void WriteShellScript(const std::vector<Record>& records, const fs::path& path) {
    // Each byte becomes two uppercase hex digits, high half first, inside SQLite's X'...' blob
    // literal. For example, byte 0xA7 is written as "A7".
    static const char Hex[] = "0123456789ABCDEF";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::string line;
    for (const auto& record : records) {
        // The version is always 1, which Check expects of every row, whichever writer made it.
        line = "INSERT OR REPLACE INTO [" + DatabaseController::GetTableName(record.Type) +
               "] ([id], [version], [data]) VALUES (" + std::to_string(record.Id) + ", 1, X'";
        for (const char c : record.Data) {
            const auto byte = static_cast<unsigned char>(c);
            line += Hex[byte >> 4];
            line += Hex[byte & 0xF];
        }
        line += "');\n";
        out << line;
    }
    // A failed write throws, so the shell is never timed against a script that was cut short.
    if (!out.flush()) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

// Two tests. Each table must hold exactly records.size() / 20 rows, and every 997th record is read
// back. With 100000 records that samples 101 rows. Since 997 % 20 is 17, the samples move across
// the tables rather than staying in one.
bool Check(const fs::path& database, const std::vector<Record>& records, const char* who) {
    const std::int64_t perTable = static_cast<std::int64_t>(records.size() / TableCount);
    for (const auto type : Types()) {
        if (test::CountRdbRows(database, type) != perTable) {
            std::printf("%s: table rdb_%d holds %lld rows, %lld expected\n", who, type,
                        static_cast<long long>(test::CountRdbRows(database, type)),
                        static_cast<long long>(perTable));
            return false;
        }
    }
    for (std::size_t i = 0; i < records.size(); i += 997) {
        const auto row = test::ReadRdbRow(database, records[i].Type, records[i].Id);
        // A row fails if it is missing, if its version is not 1, or if its bytes differ from the
        // record's.
        if (!row || row->Version != 1 || row->Data != records[i].Data) {
            std::printf("%s: record %zu is wrong\n", who, i);
            return false;
        }
    }
    return true;
}

// The same prepared statements as our writer, all inside one transaction.
void InsertInOneTransaction(const fs::path& database, const std::vector<Record>& records) {
    sqlite3* db = nullptr;
    // SQLITE_OPEN_CREATE is not given, so the database that FreshClient made must already exist.
    // SQLite can hand back a handle even when opening fails, hence the close.
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        throw std::runtime_error("cannot open " + database.string());
    }
    const auto exec = [&](const char* sql) {
        if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
            throw std::runtime_error(std::string(sql) + ": " + sqlite3_errmsg(db));
        }
    };
    // One prepared statement per table type, prepared when that type's first record arrives. The
    // list is searched linearly and never holds more than 20 entries.
    std::vector<std::pair<std::int32_t, sqlite3_stmt*>> statements;
    try {
        exec("BEGIN");
        for (const auto& record : records) {
            auto found = std::find_if(statements.begin(), statements.end(),
                                      [&](const auto& s) { return s.first == record.Type; });
            if (found == statements.end()) {
                const std::string sql = "INSERT OR REPLACE INTO [" +
                                        DatabaseController::GetTableName(record.Type) +
                                        "] ([id], [version], [data]) VALUES (@id, 1, @blob)";
                sqlite3_stmt* statement = nullptr;
                if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
                    throw std::runtime_error(sql + ": " + sqlite3_errmsg(db));
                }
                statements.emplace_back(record.Type, statement);
                // emplace_back may invalidate earlier iterators, so `found` is pointed again at
                // the new last entry instead of being kept.
                found = statements.end() - 1;
            }
            // Parameters are numbered by first appearance: 1 is @id and 2 is @blob. SQLITE_STATIC
            // makes SQLite read record.Data in place without a copy, so it must stay unchanged
            // until the step. It does: `records` is const and the reset follows the step.
            sqlite3_bind_int64(found->second, 1, record.Id);
            sqlite3_bind_blob64(found->second, 2, record.Data.data(), record.Data.size(), SQLITE_STATIC);
            if (sqlite3_step(found->second) != SQLITE_DONE) {
                throw std::runtime_error(sqlite3_errmsg(db));
            }
            // The reset lets the same statement run again; the next record's bindings replace the
            // old ones.
            sqlite3_reset(found->second);
        }
        exec("COMMIT");
    } catch (...) {
        for (auto& [type, statement] : statements) {
            sqlite3_finalize(statement);
        }
        sqlite3_close(db);
        throw;
    }
    for (auto& [type, statement] : statements) {
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
}

} // namespace

int main(int argc, char** argv) {
    const Arguments args(argc, argv, "<work folder> [rounds, default 3] [records, default 100000]",
                         "Applies a resource-database patch with the engine and through the sqlite3 shell,\n"
                         "and prints both rates and their ratio.",
                         1, 2);
    Log::SetConsoleEnabled(false);
    const fs::path work = args.WorkFolder();
    const int rounds = args.Rounds();
    // At least 20 records, rounded down to a multiple of 20. For example, 1234 gives 1220 (61 per
    // table), and 5 gives 20.
    const std::size_t count =
        static_cast<std::size_t>(std::max(static_cast<long>(TableCount), args.Number(2, 100000))) /
        TableCount * TableCount;
    const auto shell = FindProgram("sqlite3");
    if (!shell) {
        std::fprintf(stderr, "the sqlite3 shell is needed as the peer tool\n");
        return 1;
    }
    try {
        fs::create_directories(work);
        const std::vector<Record> records = MakeRecords(count);
        test::RdbPatchBuilder builder;
        for (const auto& record : records) {
            builder.Record(static_cast<std::uint32_t>(record.Type), record.Id, record.Data);
        }
        // The builder's output is kept as an untouched copy. Each engine run works on a fresh
        // copy, because the check after applying treats a patch file that is still there as a
        // failure.
        const fs::path patchCopy = builder.Save(work / "patch.rdbpatch.orig");
        const fs::path script = work / "patch.sql";
        WriteShellScript(records, script);
        const fs::path client = work / "client";

        std::vector<double> ours;
        std::vector<double> theirs;
        std::vector<double> batched;
        for (int round = 1; round <= rounds; ++round) {
            const auto runOurs = [&] {
                const fs::path database = FreshClient(client);
                const fs::path patch = work / "patch.rdbpatch";
                fs::copy_file(patchCopy, patch, fs::copy_options::overwrite_existing);
                ::sync();
                // The controller announces itself on standard output; keep the figures readable.
                std::ostringstream discarded;
                // The old buffer is put back on both paths. `discarded` dies with the lambda, and
                // std::cout must not be left pointing at its buffer.
                std::streambuf* const console = std::cout.rdbuf(discarded.rdbuf());
                const auto start = std::chrono::steady_clock::now();
                try {
                    RDBController::ApplyRDBPatch(client, patch);
                } catch (...) {
                    std::cout.rdbuf(console);
                    throw;
                }
                // The clock stops before std::cout is restored, so restoring it is not counted in
                // the engine's time.
                ours.push_back(Seconds(start));
                std::cout.rdbuf(console);
                if (fs::exists(patch) || !Check(database, records, "engine")) {
                    throw std::runtime_error("the engine's database is wrong");
                }
            };
            const auto runTheirs = [&] {
                const fs::path database = FreshClient(client);
                ::sync();
                ProcessStartInfo info;
                info.FileName = *shell;
                // The shell opens the database and runs the script through its .read command. The
                // single quotes keep a work folder with spaces as one argument. Each INSERT runs
                // outside a transaction, so each one commits by itself.
                info.Arguments = {database.string(), ".read '" + script.string() + "'"};
                const auto start = std::chrono::steady_clock::now();
                const auto code = Process::Start(info).WaitForExit();
                theirs.push_back(Seconds(start));
                // `code` is an optional. An empty one compares unequal to 0, so a run with no exit
                // code also counts as a failure.
                if (code != 0 || !Check(database, records, "sqlite3")) {
                    throw std::runtime_error("the sqlite3 shell's run failed");
                }
            };
            // Odd rounds run the engine first and even rounds run the shell first, so neither
            // writer is always the one that runs second.
            if (round % 2 == 1) {
                runOurs();
                runTheirs();
            } else {
                runTheirs();
                runOurs();
            }
            {
                // This insert runs in every round on its own fresh database. It is reported but
                // does not enter the ratio.
                const fs::path database = FreshClient(client);
                ::sync();
                const auto start = std::chrono::steady_clock::now();
                InsertInOneTransaction(database, records);
                batched.push_back(Seconds(start));
                if (!Check(database, records, "one transaction")) {
                    throw std::runtime_error("the one-transaction database is wrong");
                }
            }
            const double n = static_cast<double>(count);
            std::printf("round %d: engine %.3f s (%.0f records/s), sqlite3 %.3f s (%.0f records/s), "
                        "one transaction %.3f s\n",
                        round, ours.back(), n / ours.back(), theirs.back(), n / theirs.back(),
                        batched.back());
            std::fflush(stdout);
        }
        // Cleanup happens only when all rounds succeed; an exception leaves the work files in
        // place.
        fs::remove_all(client);
        fs::remove(patchCopy);
        fs::remove(script);

        const double n = static_cast<double>(count);
        // Rates come from median times. For example, 100000 records with a median of 2.5 s gives
        // 40000 records/s.
        const double engine = n / Median(ours);
        const double peer = n / Median(theirs);
        std::printf("%zu records of %zu bytes in %zu tables, each committed by itself; median of %d rounds\n",
                    count, RecordSize, TableCount, rounds);
        std::printf("  engine (ApplyRDBPatch):      %9.0f records/s\n", engine);
        std::printf("  sqlite3 shell, one by one:   %9.0f records/s\n", peer);
        // A ratio above 1 means the engine committed records faster than the shell.
        std::printf("  ratio engine/sqlite3:        %.3f (target >= 1.0)\n", engine / peer);
        std::printf("  for the record, same inserts in one transaction: %.0f records/s\n",
                    n / Median(batched));
        return 0;
    } catch (const std::exception& ex) {
        std::fprintf(stderr, "%s\n", DescribeException(ex).c_str());
        return 1;
    }
}
