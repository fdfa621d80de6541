#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "support/Exceptions.h"
#include "support/TempDir.h"
#include "support/ZipArchive.h"
#include "support/ZipBuilder.h"

using namespace twk;
using twk::test::ZipBuilder;

namespace {

std::string Le(std::uint32_t value, int width) {
    std::string out;
    for (int i = 0; i < width; ++i) {
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
    return out;
}

std::uint32_t Crc32(std::string_view bytes) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (const char c : bytes) {
        crc ^= static_cast<unsigned char>(c);
        for (int k = 0; k < 8; ++k) {
            crc = (crc >> 1) ^ (0xEDB88320 & (0u - (crc & 1)));
        }
    }
    return ~crc;
}

// One stored entry whose name is in a DOS code page, with the Unicode path field that archivers
// on Windows add for such names: the UTF-8 name and the CRC of the stored name it stands for.
std::string ArchiveWithUnicodePathField(const std::string& stored, const std::string& utf8,
                                        const std::string& data) {
    const std::string extra = Le(0x7075, 2) + Le(static_cast<std::uint32_t>(5 + utf8.size()), 2) + "\x01" +
                              Le(Crc32(stored), 4) + utf8;
    const std::string common =
        Le(20, 2) + Le(0, 2) + Le(0, 2) + Le(0, 2) + Le(0x21, 2) + Le(Crc32(data), 4) +
        Le(static_cast<std::uint32_t>(data.size()), 4) + Le(static_cast<std::uint32_t>(data.size()), 4) +
        Le(static_cast<std::uint32_t>(stored.size()), 2) + Le(static_cast<std::uint32_t>(extra.size()), 2);
    const std::string local = "PK\x03\x04" + common + stored + extra + data;
    const std::string central = "PK\x01\x02" + Le(20, 2) + common + Le(0, 2) + Le(0, 2) + Le(0, 2) +
                                Le(0, 4) + Le(0, 4) + stored + extra;
    return local + central + "PK\x05\x06" + Le(0, 2) + Le(0, 2) + Le(1, 2) + Le(1, 2) +
           Le(static_cast<std::uint32_t>(central.size()), 4) +
           Le(static_cast<std::uint32_t>(local.size()), 4) + Le(0, 2);
}

TEST(ZipArchiveNames, AreTheStoredBytes) {
    ZipBuilder zip;
    zip.File(std::string("a\0b.txt", 7), "1", {.RawName = true})
        .File("caf\xE9.txt", "2", {.RawName = true})
        .File("\u00C4.txt", "3")
        .Folder("dir");
    const std::string bytes = zip.Bytes();
    const ZipArchive fromMemory = ZipArchive::OpenMemory(bytes);
    test::TempDir temp("zipnames");
    zip.Save(temp / "names.zip");
    const ZipArchive fromFile = ZipArchive::OpenRead(temp / "names.zip");
    for (const ZipArchive* archive : {&fromMemory, &fromFile}) {
        EXPECT_EQ(archive->EntryName(0), std::string("a\0b.txt", 7));
        EXPECT_EQ(archive->EntryName(1), "caf\xE9.txt");
        EXPECT_EQ(archive->EntryName(2), "\u00C4.txt");
        EXPECT_EQ(archive->EntryName(3), "dir/");
        EXPECT_THROW(archive->EntryName(4), ArgumentOutOfRangeException);
    }
}

// More entries than the classic end record can count: the names come from the ZIP64 directory.
TEST(ZipArchiveNames, AreFoundThroughTheZip64EndRecord) {
    ZipBuilder zip;
    constexpr int Count = 70000;
    for (int i = 0; i < Count; ++i) {
        zip.File("f/" + std::to_string(i), "", {.Compression = ZipBuilder::Method::Store});
    }
    const std::string bytes = zip.Bytes();
    ASSERT_NE(bytes.find("PK\x06\x06"), std::string::npos);
    const ZipArchive archive = ZipArchive::OpenMemory(bytes);
    EXPECT_EQ(archive.EntryName(0), "f/0");
    EXPECT_EQ(archive.EntryName(Count - 1), "f/" + std::to_string(Count - 1));
}

TEST(ZipArchiveNames, AreFoundPastAnArchiveCommentThatLooksLikeAnEndRecord) {
    std::string bytes = ZipBuilder().File("name.txt", "x").Bytes();
    const std::string comment = std::string("PK\x05\x06", 4) + std::string(18, '\0');
    bytes[bytes.size() - 2] = static_cast<char>(comment.size());
    bytes += comment;
    const ZipArchive archive = ZipArchive::OpenMemory(bytes);
    EXPECT_EQ(archive.EntryName(0), "name.txt");
}

TEST(ZipArchiveNames, PreferTheEntrysOwnUtf8NameField) {
    const std::string bytes = ArchiveWithUnicodePathField("caf\x82.txt", "caf\u00E9.txt", "x");
    const ZipArchive archive = ZipArchive::OpenMemory(bytes);
    EXPECT_EQ(archive.EntryName(0), "caf\u00E9.txt");
}

} // namespace
