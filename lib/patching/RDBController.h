#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "patching/DatabaseController.h"

namespace twk {

// Applies resource-database patches (".rdbpatch" files) to the client's database
// "cd_image/rdb.db": every record is checked against RDBRecordType and written by itself.
class RDBController {
public:
    // Opens the client folder's database.
    explicit RDBController(const std::filesystem::path& clientFolder);
    ~RDBController();
    RDBController(const RDBController&) = delete;
    RDBController& operator=(const RDBController&) = delete;

    // Writes every record of the patch file, then deletes the file. On any failure the records
    // before the failing one stay written and the file stays.
    static void ApplyRDBPatch(const std::filesystem::path& clientFolder,
                              const std::filesystem::path& patchFile);

    // Checks the type and writes one record.
    void PutRaw(std::uint32_t type, std::uint32_t id, std::uint32_t reserved,
                std::span<const std::uint8_t> data);

    // Closes the database connection; closing twice is harmless.
    void Dispose();

private:
    DatabaseController database_;
};

} // namespace twk
