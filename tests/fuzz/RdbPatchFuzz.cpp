// The resource-database patch (".rdbpatch"), applied to a real SQLite database that has tables for
// a few record types: other valid types meet a missing table, as with a client that lacks them.
#include <filesystem>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "patching/RDBController.h"
#include "patching/RDBRecordType.h"
#include "support/Exceptions.h"
#include "support/RdbBuilder.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// Made once: creating the tables costs more than a run; each run gets a copy.
const fs::path& PristineDatabase() {
    static const auto folder = std::make_unique<twk::test::TempDir>("fuzz-rdb-pristine");
    static const fs::path database = twk::test::CreateClientDatabase(
        folder->Path(), {static_cast<std::int32_t>(twk::RDBRecordType::RDBItem),
                         static_cast<std::int32_t>(twk::RDBRecordType::Texture),
                         static_cast<std::int32_t>(twk::RDBRecordType::RDBNano)});
    return database;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    twk::fuzz::QuietLog();
    const fs::path& pristine = PristineDatabase();
    const twk::test::TempDir client("fuzz-rdb");
    fs::create_directories(client / "cd_image");
    fs::copy_file(pristine, client / "cd_image" / "rdb.db");
    const fs::path patch = client.Write("step.rdbpatch", twk::fuzz::AsText(data, size));

    bool applied = false;
    try {
        twk::RDBController::ApplyRDBPatch(client.Path(), patch);
        applied = true;
    } catch (const twk::Exception&) {
    }
    // The file goes only once every record is in, so a failed patch can be applied again.
    twk::fuzz::Expect(applied != fs::exists(patch), "the patch file's fate does not match the outcome");
    return 0;
}
