#include <gtest/gtest.h>

#include <string>

#include "support/Exceptions.h"
#include "support/TempDir.h"
#include "support/ZipArchive.h"
#include "support/ZipBuilder.h"

using namespace twk;
using twk::test::ZipBuilder;

namespace {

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

} // namespace
