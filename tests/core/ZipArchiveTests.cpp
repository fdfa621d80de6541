#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "support/ChildProcess.h"
#include "support/Exceptions.h"
#include "support/TempDir.h"
#include "support/ZipArchive.h"
#include "support/ZipBuilder.h"

using namespace twk;
using namespace twk::test;

namespace {

// Where the central directory and the end records of an archive without comment lie.
struct Layout {
    std::size_t End = 0;                // the classic end record
    std::optional<std::size_t> Zip64{}; // the ZIP64 end record, when a locator points to one
    std::uint64_t DirectoryOffset = 0;
    std::uint64_t DirectorySize = 0;
};

Layout LayoutOf(const std::string& bytes) {
    Layout layout;
    layout.End = bytes.size() - 22;
    EXPECT_EQ(bytes.compare(layout.End, 4, "PK\x05\x06"), 0);
    if (layout.End >= 20 && bytes.compare(layout.End - 20, 4, "PK\x06\x07") == 0) {
        layout.Zip64 = static_cast<std::size_t>(ReadLe(bytes, layout.End - 20 + 8, 8));
        layout.DirectorySize = ReadLe(bytes, *layout.Zip64 + 40, 8);
        layout.DirectoryOffset = ReadLe(bytes, *layout.Zip64 + 48, 8);
    } else {
        layout.DirectorySize = ReadLe(bytes, layout.End + 12, 4);
        layout.DirectoryOffset = ReadLe(bytes, layout.End + 16, 4);
    }
    return layout;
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

// Archives that libzip reads although their end records disagree with the directory: old
// archivers that count past 65,535 entries in 16 bits without ZIP64 records, and writers that add
// ZIP64 records beside a classic record that carries real (wrapped) values instead of markers.
TEST(ZipArchiveNames, AreReadFromArchivesWhoseEndRecordsWrapTheEntryCount) {
    ZipBuilder zip;
    constexpr int Count = 70000;
    zip.File(std::string("n\0l", 3), "", {.Compression = ZipBuilder::Method::Store, .RawName = true});
    for (int i = 1; i < Count; ++i) {
        zip.File("f/" + std::to_string(i), "", {.Compression = ZipBuilder::Method::Store});
    }
    const std::string made = zip.Bytes();
    const Layout layout = LayoutOf(made);
    ASSERT_TRUE(layout.Zip64);
    const std::string wrapped = EndRecord(Count, layout.DirectorySize, layout.DirectoryOffset);

    const struct {
        const char* Name;
        std::string Bytes;
    } cases[] = {
        {"no ZIP64 records", made.substr(0, *layout.Zip64) + wrapped},
        {"ZIP64 records beside a classic record without markers", made.substr(0, layout.End) + wrapped},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::optional<ZipArchive> archive;
        ASSERT_NO_THROW(archive.emplace(ZipArchive::OpenMemory(c.Bytes))) << "libzip reads it";
        EXPECT_EQ(archive->EntryName(0), std::string("n\0l", 3));
        EXPECT_EQ(archive->EntryName(Count - 1), "f/" + std::to_string(Count - 1));
    }
}

// An archive comment can hold thousands of end-record signatures, each claiming a directory. The
// search may look at each, but what it reads stays within a small multiple of the archive.
TEST(ZipArchiveNames, SearchReadsNoMoreThanTheArchiveAFewTimesOver) {
    // Empty entries share one CRC and size, so no record tells itself apart from the first by
    // those. (Few of them: libzip's own search reads the directory again for each claim.)
    constexpr int Count = 100;
    ZipBuilder zip;
    for (int i = 0; i < Count - 1; ++i) {
        zip.File("e/" + std::to_string(i), "", {.Compression = ZipBuilder::Method::Store});
    }
    zip.File("data", std::string(512 * 1024, 'd'), {.Compression = ZipBuilder::Method::Store});
    const std::string made = zip.Bytes();
    const Layout layout = LayoutOf(made);
    ASSERT_FALSE(layout.Zip64);
    const std::uint64_t first = layout.DirectoryOffset;
    const std::uint64_t second =
        first + 46 + ReadLe(made, first + 28, 2) + ReadLe(made, first + 30, 2) + ReadLe(made, first + 32, 2);
    const std::uint64_t directoryEnd = layout.DirectoryOffset + layout.DirectorySize;
    constexpr int Fakes = 0xFFFF / 22;

    const struct {
        const char* Name;
        std::string Fake;
    } cases[] = {
        {"directory claimed at the archive's start", EndRecord(Count, directoryEnd, 0)},
        {"directory claimed from its second record", EndRecord(Count, directoryEnd - second, second)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string comment;
        for (int i = 0; i < Fakes; ++i) {
            comment += c.Fake;
        }
        const std::string bytes = WithComment(made, comment);
        test::TempDir temp("zipsearch");
        std::ofstream(temp / "fakes.zip", std::ios::binary) << bytes;
        const ZipArchive archive = ZipArchive::OpenRead(temp / "fakes.zip");

        const std::uint64_t before = test::BytesReadSoFar();
        ASSERT_GT(before, 0u) << "no read count in /proc/self/io";
        EXPECT_EQ(archive.EntryName(Count - 2), "e/" + std::to_string(Count - 2));
        EXPECT_EQ(archive.EntryName(Count - 1), "data");
        const std::uint64_t read = test::BytesReadSoFar() - before;
        EXPECT_LT(read, 3 * bytes.size()) << "archive of " << bytes.size() << " bytes";
    }
}

// The search judges each end record it meets from the back by its claims and by the first record
// of the directory it claims, before reading that directory whole. Each fake end record here fails
// one of those judgements and no other. It claims everything from its directory's start up to
// itself (or further), so that, were it let through, it would cost the search nearly all the reads
// it may make: too few would be left for the true directory, which is longer than all that lies
// before the fake's directory, and the names would be libzip's, which show the first entry's NUL
// byte as a space.
TEST(ZipArchiveNames, AreFoundPastAFakeEndRecordThatFailsOneCheck) {
    const std::string first("n\0l", 3);
    const std::string data(16, 'a');
    const ZipBuilder::FileOptions stored{.Compression = ZipBuilder::Method::Store};
    ZipBuilder zip;
    zip.File(first, data, {.Compression = ZipBuilder::Method::Store, .RawName = true})
        .File("same", data, stored)
        .File("crc", std::string(16, 'b'), stored)
        .File("packed", data, {.Compression = ZipBuilder::Method::Deflate})
        .File("size", data, stored);
    // They make the directory longer than all the entries before it: each record is 16 bytes
    // longer than its entry's local header.
    constexpr int Fillers = 100;
    for (int i = 0; i < Fillers; ++i) {
        zip.File("filler/" + std::to_string(i), "", stored);
    }
    const int count = 5 + Fillers;
    std::string made = zip.Bytes();
    DeclareSize(made, "size", 17);
    const Layout layout = LayoutOf(made);
    ASSERT_FALSE(layout.Zip64);
    const auto record = [&](std::string_view name) -> std::uint64_t {
        const std::uint64_t end = layout.DirectoryOffset + layout.DirectorySize;
        for (std::uint64_t at = layout.DirectoryOffset; at + 46 <= end;
             at += 46 + ReadLe(made, at + 28, 2) + ReadLe(made, at + 30, 2) + ReadLe(made, at + 32, 2)) {
            if (ReadLe(made, at + 28, 2) == name.size() && made.compare(at + 46, name.size(), name) == 0) {
                return at;
            }
        }
        ADD_FAILURE() << "no record of " << name;
        return 0;
    };
    const std::uint64_t fakeAt = made.size(); // the archive's comment: the fake alone

    const struct {
        const char* Name;
        std::uint64_t Offset;
        int Count;
        std::uint64_t Past = 0; // how far the claimed directory reaches past the fake's start
    } cases[] = {
        // The records that follow the first, counted as they are.
        {"entry count", record("same"), count - 1},
        // Read as a directory record from there, the local header of an entry with the first
        // entry's data shows that entry's CRC and sizes.
        {"signature: two bytes before a local header", ReadLe(made, record("same") + 42, 4) - 2, count},
        {"CRC: other data of the same size", record("crc"), count},
        {"compressed size: the same data deflated", record("packed"), count},
        {"size: the same data declared a byte longer", record("size"), count},
        // Past the fake itself, and one byte past the archive's end.
        {"directory running past its end record", layout.DirectoryOffset, count, 22 + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string bytes = WithComment(made, EndRecord(c.Count, fakeAt - c.Offset + c.Past, c.Offset));
        std::optional<ZipArchive> archive;
        ASSERT_NO_THROW(archive.emplace(ZipArchive::OpenMemory(bytes))) << "libzip reads it";
        EXPECT_EQ(archive->EntryName(0), first);
        EXPECT_EQ(archive->EntryName(count - 1), "filler/" + std::to_string(Fillers - 1));
    }
}

TEST(ZipArchiveNames, PreferTheEntrysOwnUtf8NameField) {
    const std::string bytes = ArchiveWithUnicodePathField("caf\x82.txt", "caf\u00E9.txt", "x");
    const ZipArchive archive = ZipArchive::OpenMemory(bytes);
    EXPECT_EQ(archive.EntryName(0), "caf\u00E9.txt");
}

} // namespace
