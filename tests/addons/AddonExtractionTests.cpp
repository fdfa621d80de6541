/*
 * Exercises the addon ZIP extraction and link checks end to end. Each test builds an archive in
 * memory with ZipBuilder, passes its bytes to AddonExtraction::Extract together with a catalogue
 * release, and then inspects what landed under a temporary folder. The fixture gives every test
 * its own temporary root and a one-package release whose package "my.ui-pack" lives in ZIP folder
 * "MyUi", so files are expected under the package id rather than under the ZIP folder name.
 * Failures are checked by exception type and exact message. Tests that reuse the root clear it
 * before each case, so output left by an earlier case cannot mask a later one.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "addons/AddonExtraction.h"
#include "addons/AddonInstallation.h"
#include "support/Exceptions.h"
#include "support/TempDir.h"
#include "support/ZipBuilder.h"

using namespace twk;
using namespace twk::addons;
using twk::test::DeclareSize;
using twk::test::ZipBuilder;
namespace fs = std::filesystem;

namespace {

// Places a Unix file type in the high 16 bits of a ZIP entry's external attributes, where Unix
// tools keep st_mode; for example 0x8000 | 0755 is 0x81ED, which becomes 0x81ED0000.
constexpr std::uint32_t UnixType(std::uint32_t type) {
    return type << 16;
}

// Reads the whole file in binary mode. A missing file yields an empty string rather than an
// exception, so a wrong expectation fails the comparison instead of aborting the test.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Builds a package.xml whose id, version and apiVersion attributes are the values extraction
// compares against the catalogue. The defaults match those of Package and Release below, so
// Manifest(id) agrees with Package(id, folder).
std::string Manifest(const std::string& id, const std::string& version = "1.0.0",
                     const std::string& api = "1.2.0") {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Package id=\"" + id + "\" version=\"" + version +
           "\" apiVersion=\"" + api + "\" name=\"Extra\">\n  <Files><File>a.lua</File></Files>\n</Package>\n";
}

// Catalogue package with version 1.0.0 and an empty requirement list; api defaults to 1.2.0 to
// agree with Manifest's default.
AddonPackage Package(std::string id, std::string folder, std::string api = "1.2.0") {
    return AddonPackage(std::move(id), std::move(folder), "Package", "1.0.0", std::move(api),
                        std::vector<std::optional<std::string>>{});
}

// Release with a zero identity and a default timestamp; only its package list is used by
// extraction in these tests.
AddonRelease Release(std::vector<std::optional<AddonPackage>> packages, std::string version = "1.0.0") {
    return AddonRelease(Guid(), std::move(version), std::nullopt, std::nullopt, 0, DateTimeOffset(),
                        std::move(packages), std::nullopt);
}

class AddonExtractionTest : public ::testing::Test {
protected:
    // Output goes one level below the temporary folder, so tests can create siblings such as
    // "outside" and remove the root without touching them.
    fs::path Root() const { return temp_.Path() / "next"; }

    // Extracts the builder's finished bytes; tests that tamper with the bytes first call
    // AddonExtraction::Extract directly instead.
    void Extract(const ZipBuilder& zip, const AddonRelease& release) const {
        AddonExtraction::Extract(zip.Bytes(), Root(), release);
    }

    // Runs the action and expects an invalid-data failure with exactly that message.
    static void ExpectInvalidData(const std::function<void()>& action, const std::string& message,
                                  const std::string& label = {}) {
        // The failure is non-fatal, so a calling loop goes on to its next case; the label names
        // that case in every message.
        try {
            action();
            ADD_FAILURE() << label << ": no failure, expected " << message;
        } catch (const InvalidDataException& e) {
            EXPECT_EQ(std::string(e.what()), message) << label;
        } catch (const std::exception& e) {
            // Any other exception also counts as a failure and is reported with its description.
            ADD_FAILURE() << label << ": " << DescribeException(e);
        }
    }

    twk::test::TempDir temp_;
    // Shared one-package release used by most tests.
    const AddonRelease myUi_ = Release({Package("my.ui-pack", "MyUi")});
};

// ValidSegment decides whether one path component may be used. The accepted names show that device
// names match only as the whole part before the first dot: COM0, COM10, LPT, CONSOLE, CON_ and
// x.CON pass. They also show that a segment may hold 128 characters.
TEST(AddonSegments, NamesThatAreSafeOnEveryPlatform) {
    const std::string accepted[] = {
        "my.ui-pack",
        "a",
        "COM0",
        "com10.txt",
        "LPT",
        "CONSOLE",
        "CON_",
        "NULL.txt",
        "AUXX",
        "x.CON",
        "Ünïcödé name",
        ".hidden",
        std::string(128, 'a'),
        // Characters, not bytes, are counted: 128 two-byte and 64 four-byte characters.
        [] {
            std::string s;
            for (int i = 0; i < 128; ++i)
                s += "é";
            return s;
        }(),
        [] {
            std::string s;
            for (int i = 0; i < 64; ++i)
                s += "😀";
            return s;
        }(),
    };
    for (const auto& name : accepted) {
        EXPECT_TRUE(AddonExtraction::ValidSegment(name)) << name;
    }
    // Absent, empty, dot and dot-dot names are refused, as are trailing dots and spaces,
    // separators, reserved punctuation, control characters, broken UTF-8 and device names in any
    // case or with any extension. 65 four-byte characters are refused although 64 pass, which
    // means each counts twice toward 128, as a UTF-16 pair would: 64 × 2 = 128, but 65 × 2 = 130.
    const std::optional<std::string> refused[] = {
        std::nullopt,
        "",
        ".",
        "..",
        std::string(129, 'a'),
        [] {
            std::string s;
            for (int i = 0; i < 129; ++i)
                s += "é";
            return s;
        }(),
        [] {
            std::string s;
            for (int i = 0; i < 65; ++i)
                s += "😀";
            return s;
        }(),
        "name.",
        "name ",
        "a/b",
        "a\\b",
        "a<b",
        "a>b",
        "a:b",
        "a\"b",
        "a|b",
        "a?b",
        "a*b",
        std::string("a\0b", 3),
        "a\x1f"
        "b",
        "a\x7f"
        "b",
        "a\xC2\x85"
        "b",
        "a\xC2\x9F"
        "b",
        "bad\xC3",
        "CON",
        "con",
        "Con.txt",
        "PRN",
        "aux.tar.gz",
        "NUL",
        "COM1",
        "com9.log",
        "LPT1",
        "lpt9",
        "LPT5.txt",
    };
    for (const auto& name : refused) {
        // value_or supplies printable text for the absent name, because a std::optional cannot be
        // streamed directly.
        EXPECT_FALSE(AddonExtraction::ValidSegment(name)) << name.value_or("(absent)");
    }
}

// Two packages, each in its own ZIP folder, land under their ids. The nested file shows that
// missing parent folders are created, and the explicit empty folder entry is kept. COM0 carries
// only DOS attributes (0x20, the archive bit, with no Unix type in the high bits) and is written
// as a regular file.
TEST_F(AddonExtractionTest, WritesEachPackageUnderItsIdAndChecksItsManifest) {
    ZipBuilder zip;
    zip.Folder("MyUi/")
        .File("MyUi/package.xml", Manifest("my.ui-pack"))
        .File("MyUi/sub/a.lua", "print('a')", {.UnixMode = 0644})
        .File("MyUi/COM0", "x", {.ExternalAttributes = 0x20}) // written by a tool without Unix types
        .Folder("MyUi/empty/")
        .Folder("Second/")
        .File("Second/package.xml", Manifest("my.second", "1.0.0", "1.4.2"))
        .File("Second/deep/er/b.txt", std::string(200000, 'b'));
    const AddonRelease release =
        Release({Package("my.ui-pack", "MyUi"), Package("my.second", "Second", "1.4.2")});
    Extract(zip, release);

    EXPECT_EQ(ReadFile(Root() / "my.ui-pack" / "sub" / "a.lua"), "print('a')");
    EXPECT_EQ(ReadFile(Root() / "my.ui-pack" / "COM0"), "x");
    EXPECT_TRUE(fs::is_directory(Root() / "my.ui-pack" / "empty"));
    EXPECT_EQ(ReadFile(Root() / "my.second" / "deep" / "er" / "b.txt"), std::string(200000, 'b'));
    // The root must hold only the two package ids, so the ZIP folder names MyUi and Second are
    // never created there.
    std::vector<std::string> top;
    for (const auto& e : fs::directory_iterator(Root())) {
        top.push_back(e.path().filename().string());
    }
    std::sort(top.begin(), top.end());
    EXPECT_EQ(top, (std::vector<std::string>{"my.second", "my.ui-pack"}));
}

TEST_F(AddonExtractionTest, APackageFolderEntryAloneMakesOnlyThePackageFolder) {
    ZipBuilder zip;
    zip.Folder("MyUi/");
    // There is no manifest, so the extraction ends on the missing file, after the folder is made.
    EXPECT_THROW(Extract(zip, myUi_), FileNotFoundException);
    // The folder exists but is empty, so folder entries are created as they are met, before the
    // missing manifest ends the run.
    EXPECT_TRUE(fs::is_directory(Root() / "my.ui-pack"));
    EXPECT_TRUE(fs::is_empty(Root() / "my.ui-pack"));
}

// Each case adds one bad entry beside a valid manifest, and the whole extraction must stop with a
// message naming that entry as stored.
TEST_F(AddonExtractionTest, RefusesEntriesOutsideTheReleaseFoldersOrWithUnsafeNamesOrTypes) {
    struct Case {
        const char* label;
        std::function<void(ZipBuilder&)> add;
        std::string name;
    };
    // 5 + 120 + 1 + 114 = 240 characters, the longest entry name accepted; adding "c" makes 241.
    const std::string longName = "MyUi/" + std::string(120, 'a') + "/" + std::string(114, 'b');
    // Folder matching is case-sensitive (myui is refused for MyUi), and an unknown top-level
    // folder is refused even when empty. A folder entry whose Unix bits say regular file (0x8000),
    // an entry with Unix type 0x6000, and the DOS attribute 0x400 labelled reparse point are all
    // refused by type.
    const Case cases[] = {
        {"top-level file", [](ZipBuilder& z) { z.File("a.txt", "x"); }, "a.txt"},
        {"folder of another case", [](ZipBuilder& z) { z.File("myui/sub/a.lua", "x"); }, "myui/sub/a.lua"},
        {"unknown folder", [](ZipBuilder& z) { z.Folder("__MACOSX/"); }, "__MACOSX/"},
        {"device name", [](ZipBuilder& z) { z.File("MyUi/CON.txt", "x"); }, "MyUi/CON.txt"},
        {"device name lower case", [](ZipBuilder& z) { z.File("MyUi/lpt1", "x"); }, "MyUi/lpt1"},
        {"colon", [](ZipBuilder& z) { z.File("MyUi/a:b", "x"); }, "MyUi/a:b"},
        {"trailing dot", [](ZipBuilder& z) { z.File("MyUi/a./b", "x"); }, "MyUi/a./b"},
        {"trailing space", [](ZipBuilder& z) { z.File("MyUi/a /b", "x"); }, "MyUi/a /b"},
        {"two slashes", [](ZipBuilder& z) { z.File("MyUi//b", "x"); }, "MyUi//b"},
        {"parent segment", [](ZipBuilder& z) { z.File("MyUi/../b", "x"); }, "MyUi/../b"},
        {"backslashes", [](ZipBuilder& z) { z.File("MyUi\\..\\..\\b", "x"); }, "MyUi\\..\\..\\b"},
        {"name over 240", [&](ZipBuilder& z) { z.File(longName + "c", "x"); }, longName + "c"},
        {"symbolic link", [](ZipBuilder& z) { z.Symlink("MyUi/link", "/etc"); }, "MyUi/link"},
        {"folder typed as file", [](ZipBuilder& z) { z.Folder("MyUi/d/", UnixType(0x8000 | 0755)); },
         "MyUi/d/"},
        {"device file",
         [](ZipBuilder& z) { z.File("MyUi/dev", "", {.ExternalAttributes = UnixType(0x6000 | 0644)}); },
         "MyUi/dev"},
        {"reparse point", [](ZipBuilder& z) { z.File("MyUi/r", "x", {.ExternalAttributes = 0x400}); },
         "MyUi/r"},
    };
    // ASSERT ends the test if the arithmetic is off, since the over-limit case and the passing
    // case below both depend on it.
    ASSERT_EQ(longName.size(), 240u);
    for (const auto& c : cases) {
        ZipBuilder zip;
        zip.File("MyUi/package.xml", Manifest("my.ui-pack"));
        c.add(zip);
        // Each case starts from a missing root, so a file written by an earlier case cannot cause
        // a different error.
        fs::remove_all(Root());
        ExpectInvalidData([&] { Extract(zip, myUi_); },
                          "Unsafe or unexpected addon ZIP entry '" + c.name + "'.", c.label);
    }
    // The limit itself passes.
    ZipBuilder zip;
    zip.File("MyUi/package.xml", Manifest("my.ui-pack")).File(longName, "x");
    fs::remove_all(Root());
    EXPECT_NO_THROW(Extract(zip, myUi_));
}

// Names are the stored bytes read as UTF-8, flagged as such or not; control characters and bytes
// that are no UTF-8 at all are refused, not read as symbols of an old code page.
TEST_F(AddonExtractionTest, EntryNamesAreUtf8UnderTheSegmentRule) {
    // Each name is stored raw, without the UTF-8 flag. The expected message shows every refused
    // character or invalid byte replaced by U+FFFD; the two-byte overlong sequence yields two of
    // them.
    const std::pair<std::string, std::string> refused[] = {
        {std::string("MyUi/a\0b.txt", 12), "MyUi/a\uFFFDb.txt"},
        {"MyUi/a\x01"
         "b.txt",
         "MyUi/a\uFFFDb.txt"},
        {"MyUi/a\x7F.txt", "MyUi/a\uFFFD.txt"},
        {"MyUi/a\u0085.txt", "MyUi/a\uFFFD.txt"},
        {"MyUi/caf\xE9.txt", "MyUi/caf\uFFFD.txt"},
        {"MyUi/\xC0\xAF.txt", "MyUi/\uFFFD\uFFFD.txt"}, // an overlong "/"
    };
    for (const auto& [name, shown] : refused) {
        SCOPED_TRACE(shown);
        ZipBuilder zip;
        zip.File("MyUi/package.xml", Manifest("my.ui-pack")).File(name, "x", {.RawName = true});
        fs::remove_all(Root());
        ExpectInvalidData([&] { Extract(zip, myUi_); },
                          "Unsafe or unexpected addon ZIP entry '" + shown + "'.");
        // Only the manifest, which precedes the bad name in the archive, remains, so a refused
        // entry leaves nothing behind.
        EXPECT_EQ(std::distance(fs::directory_iterator(Root() / "my.ui-pack"), fs::directory_iterator()), 1);
    }

    // Valid UTF-8 is accepted whether the name is stored raw or flagged, and both files are found
    // under their decoded names.
    ZipBuilder zip;
    zip.File("MyUi/package.xml", Manifest("my.ui-pack"))
        .File("MyUi/\xC3\x84rger.lua", "raw", {.RawName = true})
        .File("MyUi/\u00D6l.lua", "flagged");
    fs::remove_all(Root());
    Extract(zip, myUi_);
    EXPECT_EQ(ReadFile(Root() / "my.ui-pack" / "\u00C4rger.lua"), "raw");
    EXPECT_EQ(ReadFile(Root() / "my.ui-pack" / "\u00D6l.lua"), "flagged");
}

// Two file paths that are equal apart from letter case end the extraction. The first one is
// already written and the second is not, so duplicates are caught as entries are written.
TEST_F(AddonExtractionTest, FilePathsThatDifferOnlyInCaseAreDuplicates) {
    ZipBuilder zip;
    zip.File("MyUi/package.xml", Manifest("my.ui-pack"))
        .Folder("MyUi/d/")
        .Folder("MyUi/D/") // folders are not compared
        .File("MyUi/a.txt", "1")
        .File("MyUi/A.TXT", "2");
    ExpectInvalidData([&] { Extract(zip, myUi_); }, "The ZIP contains duplicate file paths.");
    EXPECT_EQ(ReadFile(Root() / "my.ui-pack" / "a.txt"), "1");
    EXPECT_FALSE(fs::exists(Root() / "my.ui-pack" / "A.TXT"));

    // Case is a matter of every script, not only of ASCII letters.
    const std::pair<const char*, const char*> pairs[] = {
        {"MyUi/\u00C4.lua", "MyUi/\u00E4.lua"},
        {"MyUi/\u0393\u03B5\u03B9\u03AC.txt", "MyUi/\u03B3\u0395\u0399\u0386.TXT"},
        {"MyUi/\u0416/x", "MyUi/\u0436/X"},
    };
    // Each pair differs only by case in a non-ASCII script; accented Greek and a differing folder
    // segment must be caught the same way.
    for (const auto& [first, second] : pairs) {
        SCOPED_TRACE(second);
        ZipBuilder unicode;
        unicode.File("MyUi/package.xml", Manifest("my.ui-pack")).File(first, "1").File(second, "2");
        fs::remove_all(Root());
        ExpectInvalidData([&] { Extract(unicode, myUi_); }, "The ZIP contains duplicate file paths.");
    }
}

TEST_F(AddonExtractionTest, EntryCountIsBounded) {
    // The first entry is refused, which shows that the count check let the archive through
    // without writing thousands of folders.
    ZipBuilder full;
    full.File("top-level.txt", "x");
    // Folders d1 to d4095 plus the top-level file make exactly 4096 entries.
    for (int i = 1; i < 4096; ++i) {
        full.Folder("MyUi/d" + std::to_string(i));
    }
    ExpectInvalidData([&] { Extract(full, myUi_); }, "Unsafe or unexpected addon ZIP entry 'top-level.txt'.");

    // A 4097th entry is refused before anything is extracted, as the root that was never created
    // shows.
    full.Folder("MyUi/one-more");
    ExpectInvalidData([&] { Extract(full, myUi_); }, "The ZIP contains too many entries.");
    EXPECT_FALSE(fs::exists(Root()));

    // An archive with no entries, bytes that are not a ZIP at all, and empty input are all
    // reported as invalid data.
    EXPECT_THROW(Extract(ZipBuilder(), myUi_), InvalidDataException);
    EXPECT_THROW(AddonExtraction::Extract("not a zip", Root(), myUi_), InvalidDataException);
    EXPECT_THROW(AddonExtraction::Extract("", Root(), myUi_), InvalidDataException);
}

TEST_F(AddonExtractionTest, DeclaredSizesAreBoundedPerFileAndInTotal) {
    // MaxFileBytes is the largest accepted size for a single file; the eight-file case below puts
    // it at 128 MiB / 8 = 16 MiB.
    const std::string limit(AddonExtraction::MaxFileBytes, '\0');
    ZipBuilder atLimit;
    atLimit.File("MyUi/package.xml", Manifest("my.ui-pack")).File("MyUi/big.bin", limit);
    EXPECT_NO_THROW(Extract(atLimit, myUi_));
    EXPECT_EQ(fs::file_size(Root() / "my.ui-pack" / "big.bin"), AddonExtraction::MaxFileBytes);

    ZipBuilder overLimit;
    overLimit.File("MyUi/package.xml", Manifest("my.ui-pack")).File("MyUi/big.bin", limit + "x");
    fs::remove_all(Root());
    ExpectInvalidData([&] { Extract(overLimit, myUi_); }, "The ZIP exceeds its extracted size limits.");
    // The oversized file is never created, so the per-file limit is checked against the declared
    // size before writing.
    EXPECT_FALSE(fs::exists(Root() / "my.ui-pack" / "big.bin"));

    // Eight files at the limit make the total exactly 128 MiB; one more byte is too much.
    ZipBuilder overTotal;
    for (int i = 0; i < 8; ++i) {
        overTotal.File("MyUi/part" + std::to_string(i), limit);
    }
    // The manifest comes last, so size errors arise before any manifest check. Because part0 to
    // part7 are written and "last" is not, the running total is checked entry by entry: 8 ×
    // MaxFileBytes plus one byte is over.
    overTotal.File("MyUi/last", "x").File("MyUi/package.xml", Manifest("my.ui-pack"));
    fs::remove_all(Root());
    ExpectInvalidData([&] { Extract(overTotal, myUi_); }, "The ZIP exceeds its extracted size limits.");
    EXPECT_TRUE(fs::exists(Root() / "my.ui-pack" / "part7"));
    EXPECT_FALSE(fs::exists(Root() / "my.ui-pack" / "last"));
}

TEST_F(AddonExtractionTest, EntriesThatLieAboutTheirSizeAreStopped) {
    // Both a deflated and a stored entry are covered, so the size guard must hold with and without
    // decompression.
    for (const auto method : {ZipBuilder::Method::Deflate, ZipBuilder::Method::Store}) {
        const std::string data(200000, 'd');
        ZipBuilder zip;
        zip.File("MyUi/package.xml", Manifest("my.ui-pack")).File("MyUi/long", data, {.Compression = method});
        std::string bytes = zip.Bytes();
        // The declared size of MyUi/long becomes 1000 while its data holds 200000 bytes.
        DeclareSize(bytes, "MyUi/long", 1000);
        fs::remove_all(Root());
        ExpectInvalidData([&] { AddonExtraction::Extract(bytes, Root(), myUi_); },
                          "A ZIP entry exceeds its declared size.", "longer");
        // Nothing beyond the declared size is written.
        EXPECT_LE(fs::file_size(Root() / "my.ui-pack" / "long"), 1000u);

        // The bytes are rebuilt fresh, so the second change does not stack on the first; 300000
        // declared against 200000 present makes the data end early.
        bytes = zip.Bytes();
        DeclareSize(bytes, "MyUi/long", 300000);
        fs::remove_all(Root());
        ExpectInvalidData([&] { AddonExtraction::Extract(bytes, Root(), myUi_); },
                          "The ZIP contains an incomplete file.", "shorter");
    }
}

// An existing file is never replaced: creating it fails with EEXIST and the old content survives.
TEST_F(AddonExtractionTest, NeverOverwritesAndNeverWritesThroughLinks) {
    ZipBuilder zip;
    zip.File("MyUi/package.xml", Manifest("my.ui-pack")).File("MyUi/a.txt", "new");

    fs::create_directories(Root() / "my.ui-pack");
    { std::ofstream(Root() / "my.ui-pack" / "a.txt") << "old"; }
    try {
        Extract(zip, myUi_);
        ADD_FAILURE() << "an existing file was overwritten";
    } catch (const IOException& e) {
        EXPECT_EQ(e.ErrorCode(), EEXIST);
    }
    EXPECT_EQ(ReadFile(Root() / "my.ui-pack" / "a.txt"), "old");

    // The package folder is a link to a folder elsewhere: nothing may be written there.
    const fs::path outside = temp_.Path() / "outside";
    fs::create_directories(outside);
    fs::remove_all(Root());
    // The root is rebuilt so that the package folder itself can be a directory link pointing
    // outside.
    fs::create_directories(Root());
    fs::create_directory_symlink(outside, Root() / "my.ui-pack");
    try {
        Extract(zip, myUi_);
        ADD_FAILURE() << "wrote through a link";
    } catch (const IOException& e) {
        // The message names package.xml, the first file due below the link, so each target path is
        // checked for links before it is created.
        EXPECT_EQ(std::string(e.what()), "Addon paths cannot traverse symbolic links: " +
                                             (Root() / "my.ui-pack" / "package.xml").string());
    }
    EXPECT_TRUE(fs::is_empty(outside));

    // A link planted where a file goes is not written through either.
    fs::remove_all(Root());
    fs::create_directories(Root() / "my.ui-pack");
    // A file link stands where a.txt goes and points at a file that does not exist yet; following
    // it would create target.txt outside.
    fs::create_symlink(outside / "target.txt", Root() / "my.ui-pack" / "a.txt");
    ZipBuilder single;
    single.File("MyUi/a.txt", "new");
    EXPECT_THROW(Extract(single, myUi_), IOException);
    // Beyond the exception, the real check is that nothing was created at the link's target.
    EXPECT_FALSE(fs::exists(outside / "target.txt"));
}

TEST_F(AddonExtractionTest, ManifestsMustRepeatTheCatalogueMetadata) {
    // Each manifest differs from the catalogue in one way. Comparison is exact on the root name,
    // attribute names and values, with no trimming and no namespace allowed.
    const AddonRelease release = Release({Package("my.ui-pack", "MyUi", "1.2.0")});
    struct Case {
        const char* label;
        std::string manifest;
    };
    const Case mismatches[] = {
        {"root in lower case", R"(<package id="my.ui-pack" version="1.0.0" apiVersion="1.2.0"/>)"},
        {"other api version", R"(<Package id="my.ui-pack" version="1.0.0" apiVersion="1.3.0"/>)"},
        {"other version", R"(<Package id="my.ui-pack" version="1.0.1" apiVersion="1.2.0"/>)"},
        {"other id", R"(<Package id="My.ui-pack" version="1.0.0" apiVersion="1.2.0"/>)"},
        {"padded value", R"(<Package id="my.ui-pack " version="1.0.0" apiVersion="1.2.0"/>)"},
        {"missing attribute", R"(<Package id="my.ui-pack" version="1.0.0"/>)"},
        {"attribute name case", R"(<Package id="my.ui-pack" version="1.0.0" apiversion="1.2.0"/>)"},
        {"root in a namespace",
         R"(<Package xmlns="urn:x" id="my.ui-pack" version="1.0.0" apiVersion="1.2.0"/>)"},
        {"prefixed root",
         R"(<p:Package xmlns:p="urn:x" id="my.ui-pack" version="1.0.0" apiVersion="1.2.0"/>)"},
    };
    for (const auto& c : mismatches) {
        ZipBuilder zip;
        zip.File("MyUi/package.xml", c.manifest);
        fs::remove_all(Root());
        ExpectInvalidData([&] { Extract(zip, release); },
                          "The ZIP package manifest differs from the catalog metadata.", c.label);
    }

    // These documents cannot be read, so they fail as XML errors rather than as mismatches. A
    // document type declaration is refused even though its entity would give the right version. A
    // manifest longer than MaxManifestCharacters is refused even though its Package element is
    // valid.
    const Case unreadable[] = {
        {"document type", "<!DOCTYPE Package [<!ENTITY v \"1.0.0\">]>"
                          "<Package id=\"my.ui-pack\" version=\"&v;\" apiVersion=\"1.2.0\"/>"},
        {"malformed", R"(<Package id="my.ui-pack" version="1.0.0" apiVersion="1.2.0">)"},
        {"undeclared entity", R"(<Package id="&x;" version="1.0.0" apiVersion="1.2.0"/>)"},
        {"empty", ""},
        {"over the cap", R"(<Package id="my.ui-pack" version="1.0.0" apiVersion="1.2.0"/><!--)" +
                             std::string(AddonExtraction::MaxManifestCharacters, '-') + "-->"},
    };
    for (const auto& c : unreadable) {
        ZipBuilder zip;
        zip.File("MyUi/package.xml", c.manifest);
        fs::remove_all(Root());
        EXPECT_THROW(Extract(zip, release), XmlException) << c.label;
    }

    // Escaped values are compared as the document means them; other content is ignored.
    ZipBuilder escaped;
    // A byte-order mark, the XML declaration, a leading comment, the character reference &#46; for
    // the dot in the id, an extra attribute and a child element are all accepted.
    escaped.File("MyUi/package.xml",
                 "\xEF\xBB\xBF<?xml version=\"1.0\"?><!-- c --><Package id=\"my&#46;ui-pack\" "
                 "version=\"1.0.0\" apiVersion=\"1.2.0\" extra=\"1\"><Child/></Package>");
    fs::remove_all(Root());
    EXPECT_NO_THROW(Extract(escaped, release));
}

// Every package of the release must be present. A folder without package.xml fails on the file,
// and no folder at all fails on the directory.
TEST_F(AddonExtractionTest, APackageWithoutManifestOrFolderFailsOnTheMissingPath) {
    const AddonRelease release = Release({Package("my.ui-pack", "MyUi"), Package("my.other", "Other")});
    ZipBuilder noManifest;
    noManifest.File("MyUi/package.xml", Manifest("my.ui-pack")).File("Other/a.txt", "x");
    EXPECT_THROW(Extract(noManifest, release), FileNotFoundException);

    ZipBuilder noFolder;
    noFolder.File("MyUi/package.xml", Manifest("my.ui-pack"));
    fs::remove_all(Root());
    EXPECT_THROW(Extract(noFolder, release), DirectoryNotFoundException);
}

TEST_F(AddonExtractionTest, PackagesWhoseIdOrFolderIsNoSingleNameAreRefused) {
    ZipBuilder zip;
    // The manifest matches its own id, so each failure comes from the catalogue side. An id with a
    // parent segment, a folder with a separator, a null package and an empty folder are all
    // refused, and nothing appears beside the root.
    zip.File("MyUi/package.xml", Manifest("../escape"));
    for (const auto& release : {Release({Package("../escape", "MyUi")}), Release({Package("my.ui", "a/b")}),
                                Release({std::nullopt}), Release({Package("my.ui", "")})}) {
        ExpectInvalidData([&] { Extract(zip, release); }, "The catalog returned invalid package metadata.");
    }
    EXPECT_FALSE(fs::exists(temp_.Path() / "escape"));
}

// RejectLinks accepts paths whose trailing components do not exist. When any existing component is
// a symbolic link, it fails with the path exactly as passed in.
TEST(AddonLinks, PathsThroughLinksAreRefusedByThePathGiven) {
    twk::test::TempDir temp;
    const fs::path real = temp.Path() / "real";
    fs::create_directories(real / "inner");
    fs::create_directory_symlink(real, temp.Path() / "link");

    EXPECT_NO_THROW(AddonInstallation::RejectLinks(real / "inner" / "missing" / "file"));
    EXPECT_NO_THROW(AddonInstallation::RejectLinks(temp.Path() / "nothing" / "here"));
    for (const fs::path& through : {temp.Path() / "link", temp.Path() / "link" / "inner" / "x",
                                    temp.Path() / "link" / "inner" / ".." / "inner/"}) {
        try {
            AddonInstallation::RejectLinks(through);
            ADD_FAILURE() << through;
        } catch (const IOException& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Addon paths cannot traverse symbolic links: " + through.string());
        }
    }

    // A relative path is made absolute against the working folder, but reported as given.
    const fs::path saved = fs::current_path();
    // The working folder is changed for the relative case and restored afterwards; the failure
    // inside is non-fatal, so the restore still runs.
    fs::current_path(temp.Path());
    try {
        AddonInstallation::RejectLinks("link/inner");
        ADD_FAILURE() << "relative path through a link";
    } catch (const IOException& e) {
        EXPECT_EQ(std::string(e.what()), "Addon paths cannot traverse symbolic links: link/inner");
    }
    fs::current_path(saved);
}

// RejectTreeLinks searches every depth below a folder and reports a link by its full path. Links
// are not followed, so a dangling link is found as well, and a root that is itself a link is
// refused.
TEST(AddonLinks, TreesAreSearchedAtEveryDepthWithoutFollowingLinks) {
    twk::test::TempDir temp;
    const fs::path tree = temp.Path() / "tree";
    fs::create_directories(tree / "a" / "b" / "c");
    std::ofstream(tree / "a" / "b" / "c" / "file.txt") << "x";
    // At first the tree holds only real folders and a file, and it must pass.
    EXPECT_NO_THROW(AddonInstallation::RejectTreeLinks(tree));

    const fs::path deep = tree / "a" / "b" / "c" / "to-file";
    fs::create_symlink(tree / "a" / "b" / "c" / "file.txt", deep);
    try {
        AddonInstallation::RejectTreeLinks(tree);
        ADD_FAILURE() << "link deep in the tree";
    } catch (const IOException& e) {
        EXPECT_EQ(std::string(e.what()), "Addon paths cannot traverse symbolic links: " + deep.string());
    }
    // Each link is removed after its check, so the next case sees only its own link.
    fs::remove(deep);

    // A dangling link is a link all the same.
    fs::create_symlink(temp.Path() / "gone", tree / "a" / "dangling");
    EXPECT_THROW(AddonInstallation::RejectTreeLinks(tree), IOException);
    fs::remove(tree / "a" / "dangling");

    fs::create_directory_symlink(tree / "a", temp.Path() / "tree-link");
    EXPECT_THROW(AddonInstallation::RejectTreeLinks(temp.Path() / "tree-link"), IOException);
}

} // namespace
