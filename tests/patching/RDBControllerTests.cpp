/*
 * Tests applying an RDB patch file to a client's SQLite database through
 * RDBController::ApplyRDBPatch. Each fixture test gets a fresh client folder whose database has
 * one table per record type. It builds a patch with RdbPatchBuilder, applies it with stdout
 * captured, and reads rows back by type and id. A patch that applies is deleted. A malformed
 * record, a refused write, a locked database or a missing database throws and leaves the patch
 * file in place, with earlier records kept and nothing from the failing record on written. One
 * plain test checks the order and values of RDBRecordType and its table names.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sqlite3.h>

#include "patching/DatabaseController.h"
#include "patching/RDBController.h"
#include "patching/RDBRecordType.h"
#include "support/Exceptions.h"
#include "support/RdbBuilder.h"
#include "support/TempDir.h"

using namespace twk;
using test::RdbPatchBuilder;
namespace fs = std::filesystem;

namespace {

// Item and Nano are the signed type numbers the row readers take. ItemType is the same Item value
// as an unsigned 32-bit number, the form passed as the record type to the builder.
constexpr auto Item = static_cast<std::int32_t>(RDBRecordType::RDBItem);
constexpr auto Nano = static_cast<std::int32_t>(RDBRecordType::RDBNano);
constexpr std::uint32_t ItemType = Item;

class RDBControllerTest : public ::testing::Test {
protected:
    // The patch sits inside the client folder, next to the database that SetUp creates there.
    test::TempDir client{"rdb"};
    fs::path patch = client / "1.2.3.rdbpatch";
    fs::path database;

    // Makes a database with a table for every member of AllRDBRecordTypes.
    // StopsAtTheFirstBadRecord calls it again after removing the database, so each of its cases
    // starts from an empty one.
    void SetUp() override {
        std::vector<std::int32_t> types;
        for (const auto type : AllRDBRecordTypes) {
            types.push_back(static_cast<std::int32_t>(type));
        }
        database = test::CreateClientDatabase(client.Path(), types);
    }

    // The catch releases the stdout capture before rethrowing, so a failing patch does not leave a
    // capture open for the next one. On success the only output allowed is "loading client".
    void Apply(const RdbPatchBuilder& builder) {
        builder.Save(patch);
        testing::internal::CaptureStdout();
        try {
            RDBController::ApplyRDBPatch(client.Path(), patch);
        } catch (...) {
            testing::internal::GetCapturedStdout();
            throw;
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "loading client\n");
    }
    // Gives nullopt when no row with that id exists, otherwise the row's stored data.
    std::optional<std::string> Data(std::int32_t type, std::int64_t id) const {
        const auto row = test::ReadRdbRow(database, type, id);
        return row ? row->Data : std::nullopt;
    }
};

} // namespace

// The list holds 54 distinct values and starts and ends with fixed members. Its order is not
// numeric: Unknown_208 (1000208) comes directly before Unknown5 (1000206). Table names are "rdb_"
// followed by the type number.
TEST(RDBRecordType, HasTheFiftyFourMembersInDeclarationOrder) {
    std::set<std::int32_t> values;
    for (const auto type : AllRDBRecordTypes) {
        values.insert(static_cast<std::int32_t>(type));
    }
    EXPECT_EQ(values.size(), 54u);
    EXPECT_EQ(AllRDBRecordTypes.front(), RDBRecordType::RDBPlayfield);
    EXPECT_EQ(AllRDBRecordTypes.back(), RDBRecordType::VisualData);
    const auto at = [](RDBRecordType t) {
        return std::find(AllRDBRecordTypes.begin(), AllRDBRecordTypes.end(), t);
    };
    EXPECT_EQ(at(RDBRecordType::Unknown_208) + 1, at(RDBRecordType::Unknown5));
    EXPECT_EQ(static_cast<std::int32_t>(RDBRecordType::RDBItem), 1000020);
    EXPECT_EQ(static_cast<std::int32_t>(RDBRecordType::CatMesh2), 1010027);
    EXPECT_EQ(static_cast<std::int32_t>(RDBRecordType::VisualData), 1040023);
    EXPECT_EQ(DatabaseController::GetTableName(1000020), "rdb_1000020");
}

// Row 7 is stored beforehand with version 5 to show that a patch record replaces it. The patch
// holds eight records but declares Count(7), so the 0xFFFFFFFF record and the trailing junk are
// never read and cause no failure.
TEST_F(RDBControllerTest, WritesEveryRecordAndDeletesThePatch) {
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
        sqlite3_exec(db, "INSERT INTO rdb_1000020 VALUES (7, 5, x'0102')", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    Apply(RdbPatchBuilder()
              .Record(ItemType, 42, std::string("new\0item", 8), 0xDEADBEEF)
              .Record(ItemType, 7, "replaced")
              .Record(Nano, 1, "first")
              .Record(Nano, 1, "second")
              .Record(Nano, 2, "")
              .Record(static_cast<std::uint32_t>(RDBRecordType::Unknown_208), 3, "208")
              .Record(static_cast<std::uint32_t>(RDBRecordType::Unknown5), 3, "206")
              .Record(0xFFFFFFFFu, 9, "beyond the count")
              .Count(7)
              .Trailing("junk"));

    // A patch that applied in full is removed.
    EXPECT_FALSE(fs::exists(patch));
    const auto row = test::ReadRdbRow(database, Item, 42);
    ASSERT_TRUE(row);
    // A new row is written with version 1.
    EXPECT_EQ(row->Version, 1);
    EXPECT_EQ(row->Data, std::string("new\0item", 8));
    // The replaced row's earlier version 5 becomes 1 as well.
    EXPECT_EQ(test::ReadRdbRow(database, Item, 7)->Version, 1);
    EXPECT_EQ(Data(Item, 7), "replaced");
    EXPECT_EQ(Data(Nano, 1), "second");
    EXPECT_EQ(Data(Nano, 2), "") << "an empty record is an empty blob, not NULL";
    EXPECT_EQ(Data(1000208, 3), "208");
    EXPECT_EQ(Data(1000206, 3), "206");
    // The two records for Nano id 1 left one row holding "second", so a later duplicate overwrites
    // the earlier one instead of adding a row.
    EXPECT_EQ(test::CountRdbRows(database, Nano), 2);
    // No rollback journal file is left next to the database after the apply.
    EXPECT_FALSE(fs::exists(database.string() + "-journal")) << "the client's folder is left as it was";
}

// The patch must not change how the client's database keeps its journal.
TEST_F(RDBControllerTest, KeepsTheDatabasesJournalMode) {
    // Reads the journal mode through a new connection, so it sees what is stored in the file after
    // the patch has run.
    const auto mode = [this] {
        sqlite3* db = nullptr;
        sqlite3_open(database.c_str(), &db);
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &statement, nullptr);
        sqlite3_step(statement);
        std::string text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return text;
    };
    sqlite3* db = nullptr;
    sqlite3_open(database.c_str(), &db);
    // WAL mode is kept in the database file, so it still shows after the patch unless the patch
    // changed it.
    sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    Apply(RdbPatchBuilder().Record(ItemType, 1, "x"));
    EXPECT_EQ(mode(), "wal");
    EXPECT_EQ(Data(Item, 1), "x");
}

// A zero count and a negative count are both an empty patch: the file is deleted and no rows are
// written. Each pass saves over the same patch path.
TEST_F(RDBControllerTest, EmptyPatchIsDeleted) {
    for (const std::int32_t count : {0, -3}) {
        Apply(RdbPatchBuilder().Count(count));
        EXPECT_FALSE(fs::exists(patch));
        EXPECT_EQ(test::CountRdbRows(database, Item), 0);
    }
}

// Each bad patch holds one good record first: it stays written, the file stays, and nothing of
// the bad record is stored.
TEST_F(RDBControllerTest, StopsAtTheFirstBadRecord) {
    struct Case {
        const char* Name;
        std::string Bad;   // bytes after the good record
        const char* Param; // the refused argument, or nullptr for an end-of-data failure
    };
    // Drops the first four bytes of the builder's output, which hold the record count. What is
    // left is the bare record bytes, so each bad record can be appended after a good one.
    const auto record = [](const RdbPatchBuilder& b) { return b.Bytes().substr(4); };
    // Type 1000002 has no member, and 1000207 lies numerically between the members 1000208 and
    // 1000206, so both are refused as "type". Length -1 is refused as "count". A header cut to 10
    // bytes, or a declared length of 100 with fewer bytes behind it, runs out of data.
    const Case cases[] = {
        {"type without a member", record(RdbPatchBuilder().Record(1000002, 2, "x")), "type"},
        {"type between 208 and 206", record(RdbPatchBuilder().Record(1000207, 2, "x")), "type"},
        {"negative length", record(RdbPatchBuilder().RecordWithLength(ItemType, 2, -1, "x")), "count"},
        {"cut inside the header", record(RdbPatchBuilder().Record(ItemType, 2, "")).substr(0, 10), nullptr},
        {"data past the end", record(RdbPatchBuilder().RecordWithLength(ItemType, 2, 100, "only this")),
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Count(2) declares the good record plus the bad one, so the reader does reach the bad
        // bytes.
        std::ofstream(patch, std::ios::binary | std::ios::trunc)
            << RdbPatchBuilder().Record(ItemType, 1, "good").Count(2).Bytes() + c.Bad;
        testing::internal::CaptureStdout();
        try {
            RDBController::ApplyRDBPatch(client.Path(), patch);
            ADD_FAILURE() << "expected a refusal";
        } catch (const ArgumentOutOfRangeException& ex) {
            EXPECT_EQ(c.Param, ex.ParamName());
        } catch (const EndOfStreamException&) {
            EXPECT_EQ(c.Param, nullptr);
        }
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(fs::exists(patch));
        EXPECT_EQ(Data(Item, 1), "good");
        EXPECT_FALSE(Data(Item, 2)) << "nothing of the bad record is stored";
        // Removing the database and calling SetUp again gives the next case a fresh database
        // holding no row from this one.
        fs::remove(database);
        SetUp();
    }
    // This is fewer than the four bytes of the record count, so reading the count itself fails
    // with EndOfStreamException.
    std::ofstream(patch, std::ios::binary | std::ios::trunc) << "\x01\x00";
    testing::internal::CaptureStdout();
    EXPECT_THROW(RDBController::ApplyRDBPatch(client.Path(), patch), EndOfStreamException);
    testing::internal::GetCapturedStdout();
}

// The database refuses the write itself (its statement was made without fault): the patch stops
// at that record, which the failure names, and stays to be applied again.
TEST_F(RDBControllerTest, ARecordWhoseWriteIsRefusedStopsThePatch) {
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
        // The trigger aborts only the insert of id 5, which SQLite reports as error 19, a
        // constraint failure. The statement is still prepared without error, so the failure
        // happens at the write.
        ASSERT_EQ(sqlite3_exec(db,
                               "CREATE TRIGGER refuse_five BEFORE INSERT ON rdb_1000020 WHEN NEW.id = 5 "
                               "BEGIN SELECT RAISE(ABORT, 'record 5 is refused'); END",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    RdbPatchBuilder()
        .Record(ItemType, 1, "before")
        .Record(ItemType, 5, "refused")
        .Record(ItemType, 6, "after")
        .Save(patch);
    std::optional<std::string> failure;
    testing::internal::CaptureStdout();
    try {
        RDBController::ApplyRDBPatch(client.Path(), patch);
    } catch (const Exception& ex) {
        failure = ex.what();
    }
    testing::internal::GetCapturedStdout();
    // Failures are worded as "Failed to update RDB type: <type> Record: <id> --> SQLite Error
    // <code>: '<message>'."
    EXPECT_EQ(failure,
              "Failed to update RDB type: 1000020 Record: 5 --> SQLite Error 19: 'record 5 is refused'.");
    EXPECT_TRUE(fs::exists(patch));
    EXPECT_EQ(Data(Item, 1), "before");
    EXPECT_FALSE(Data(Item, 5));
    EXPECT_FALSE(Data(Item, 6)) << "nothing after the refused record is written";
}

// This client folder has only the Item table. Type 1010001 reaches SQLite and fails with error 1,
// no such table, while record 1 before it stays written.
TEST_F(RDBControllerTest, DatabaseFailuresNameTheRecord) {
    test::TempDir bare("rdbbare");
    const auto db = test::CreateClientDatabase(bare.Path(), {Item});
    RdbPatchBuilder().Record(ItemType, 1, "ok").Record(1010001, 5, "no table").Save(patch);
    testing::internal::CaptureStdout();
    try {
        RDBController::ApplyRDBPatch(bare.Path(), patch);
        ADD_FAILURE() << "expected a failure";
    } catch (const Exception& ex) {
        // The failure is the base Exception kind, not one of its subclasses.
        EXPECT_STREQ(ex.Kind(), "Exception");
        EXPECT_EQ(
            std::string(ex.what()),
            "Failed to update RDB type: 1010001 Record: 5 --> SQLite Error 1: 'no such table: rdb_1010001'.");
    }
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(fs::exists(patch));
    EXPECT_EQ(test::ReadRdbRow(db, Item, 1)->Data, "ok");
}

// A second connection holds an exclusive transaction, so the patch's write fails with SQLite error
// 5.
TEST_F(RDBControllerTest, LockedDatabaseFailsAndKeepsThePatch) {
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(database.c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    RdbPatchBuilder().Record(ItemType, 1, "x").Save(patch);
    testing::internal::CaptureStdout();
    try {
        RDBController::ApplyRDBPatch(client.Path(), patch);
        ADD_FAILURE() << "expected a failure";
    } catch (const Exception& ex) {
        EXPECT_EQ(std::string(ex.what()), "Failed to update RDB type: 1000020 Record: 1 --> SQLite Error 5: "
                                          "'database is locked'.");
    }
    testing::internal::GetCapturedStdout();
    // The lock is released before the check below, which reads the database.
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    EXPECT_TRUE(fs::exists(patch));
    EXPECT_FALSE(Data(Item, 1));
}

// The folder has no database, so opening fails with SQLite error 14. That is thrown as
// InvalidOperationException, with no record named in the message.
TEST_F(RDBControllerTest, UnopenableDatabaseIsAnInvalidOperation) {
    test::TempDir noImage("rdbnone");
    RdbPatchBuilder().Record(ItemType, 1, "x").Save(patch);
    testing::internal::CaptureStdout();
    try {
        RDBController::ApplyRDBPatch(noImage.Path(), patch);
        ADD_FAILURE() << "expected a failure";
    } catch (const InvalidOperationException& ex) {
        EXPECT_EQ(std::string(ex.what()), "Unable to open SQLite database - SQLite Error 14: 'unable to open "
                                          "database file'.");
    }
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(fs::exists(patch));
}

// Constructing the controller prints output, which is captured here. Writing empty data stores an
// empty value that is readable after disposal, and a second Dispose does not throw.
TEST_F(RDBControllerTest, DisposeTwiceIsHarmless) {
    testing::internal::CaptureStdout();
    RDBController controller(client.Path());
    testing::internal::GetCapturedStdout();
    controller.PutRaw(ItemType, 1, 0, {});
    controller.Dispose();
    controller.Dispose();
    EXPECT_EQ(Data(Item, 1), "");
}
