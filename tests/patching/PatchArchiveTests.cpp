/*
 * Tests PatchArchive extraction from a ZipArchive, and also the addon-folder check in
 * ClientUserFiles. ExtractReplacing installs a client patch over an existing client folder, while
 * ExtractToDirectory unpacks a launcher package into a folder. Each test builds an archive with
 * ZipBuilder and saves it as patch.zip, sometimes editing its bytes to corrupt it. The tests then
 * check file contents, modes, times, leftover ".patchtmp" files and the type and text of the
 * exceptions thrown. The cases cover containment in the destination, links, protected addon
 * folders, UTF-8 names, corrupt or short data, failed moves, ZIP64 and the process creation mask.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "patching/ClientUserFiles.h"
#include "patching/PatchArchive.h"
#include "support/Exceptions.h"
#include "support/ScopedUmask.h"
#include "support/TempDir.h"
#include "support/ZipArchive.h"
#include "support/ZipBuilder.h"

using namespace twk;
using test::DeclareSize;
using test::ReadFile;
using test::ScopedUmask;
using test::ZipBuilder;
namespace fs = std::filesystem;

namespace {

// Each Extract overwrites the single archive path, so every call reads only the builder it was
// given.
class PatchArchiveTest : public ::testing::Test {
protected:
    test::TempDir work{"patch"};
    fs::path client = work / "client";
    fs::path archive = work / "patch.zip";

    void Extract(const ZipBuilder& zip, const fs::path& destination) {
        zip.Save(archive);
        // The archive is reopened on every call, so no reader state carries from one extraction to
        // the next.
        PatchArchive::ExtractReplacing(ZipArchive::OpenRead(archive), destination);
    }
    void Extract(const ZipBuilder& zip) { Extract(zip, client); }

    // Scans the whole work folder, not only the client folder, so a temporary file left beside a
    // link target outside would also be found.
    std::vector<std::string> TempFilesLeft() const {
        std::vector<std::string> left;
        for (const auto& entry : fs::recursive_directory_iterator(work.Path())) {
            if (entry.path().string().ends_with(".patchtmp")) {
                left.push_back(entry.path().string());
            }
        }
        return left;
    }
};

mode_t ModeOf(const fs::path& path) {
    struct stat info {};
    // lstat reports a link's own mode rather than its target's; on failure the test is marked
    // failed and the zeroed mode is returned.
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode;
}

std::string Octal(unsigned bits) {
    char text[16];
    // The leading 0 makes failure messages show modes as octal, for example 0755 rather than 493.
    std::snprintf(text, sizeof text, "0%o", bits);
    return text;
}

} // namespace

TEST_F(PatchArchiveTest, ExtractsFilesFoldersModesAndTimes) {
    const std::time_t stamp = 1700000000;
    fs::create_directories(client / "bin");
    // An existing file proves the entry replaces it.
    std::ofstream(client / "bin/game") << "old build";
    Extract(ZipBuilder()
                .File("bin/game", "new build", {.UnixMode = 0755, .ModifiedTime = stamp})
                .File("data/readme.txt", std::string(100000, 'r'),
                      {.UnixMode = 0640, .ModifiedTime = stamp, .Compression = ZipBuilder::Method::Store})
                .File("setuid", "s", {.UnixMode = 04755})
                .File("plain.txt", "no unix attributes")
                .Folder("data/maps")
                .File("UI/AddonsExtra/readme.txt", "not an addon folder"));

    EXPECT_EQ(ReadFile(client / "bin/game"), "new build");
    EXPECT_EQ(ModeOf(client / "bin/game") & 07777, 0755u);
    EXPECT_EQ(fs::last_write_time(client / "bin/game"),
              fs::file_time_type::clock::from_sys(std::chrono::system_clock::from_time_t(stamp)));
    EXPECT_EQ(ReadFile(client / "data/readme.txt"), std::string(100000, 'r'));
    EXPECT_EQ(ModeOf(client / "data/readme.txt") & 07777, 0640u);
    // An entry mode of 04755 is written as 0755.
    EXPECT_EQ(ModeOf(client / "setuid") & 07777, 0755u) << "set-user-id is never taken from a patch";
    EXPECT_EQ(ReadFile(client / "plain.txt"), "no unix attributes");
    EXPECT_TRUE(fs::is_directory(client / "data/maps"));
    // "AddonsExtra" only shares a prefix with the protected folder, so it is written.
    EXPECT_EQ(ReadFile(client / "UI/AddonsExtra/readme.txt"), "not an addon folder");
    EXPECT_TRUE(TempFilesLeft().empty());
}

TEST_F(PatchArchiveTest, LeavesTheUsersAddonFoldersAlone) {
    fs::create_directories(client / "UI/Addons/Foo");
    std::ofstream(client / "UI/Addons/Foo/init.lua") << "mine";
    Extract(ZipBuilder()
                .Folder("UI/Addons/")
                .File("UI/Addons/Foo/init.lua", "patched")
                .File("ui/addons/foo/init.lua", "patched")
                .File("UI/ADDONS", "patched")
                .File(".addon-manager/operation.lock", "patched")
                .File(".Addon-Manager/next/x", "patched")
                .File("UI/x.txt", "patched"));

    EXPECT_EQ(ReadFile(client / "UI/Addons/Foo/init.lua"), "mine");
    EXPECT_FALSE(fs::exists(client / "ui"));
    EXPECT_FALSE(fs::exists(client / "UI/ADDONS"));
    EXPECT_FALSE(fs::exists(client / ".addon-manager"));
    EXPECT_FALSE(fs::exists(client / ".Addon-Manager"));
    // Outside the protected folders, entries under UI are written as usual.
    EXPECT_EQ(ReadFile(client / "UI/x.txt"), "patched");
}

TEST_F(PatchArchiveTest, RefusesEntriesOutsideTheClientFolder) {
    const std::string absolute = (work / "elsewhere/evil.txt").string();
    // "." and "data/.." name the client folder itself, which no file may replace.
    for (const std::string& name : std::vector<std::string>{
             "../evil.txt", "a/../../evil.txt", "../client2/evil.txt", absolute, ".", "data/.."}) {
        for (const bool trailingSlash : {false, true}) {
            SCOPED_TRACE(name + (trailingSlash ? " (destination with /)" : ""));
            fs::remove_all(client);
            // The trailing-slash destination checks that the message still names the client folder
            // without the slash.
            const fs::path destination = trailingSlash ? fs::path(client.string() + "/") : client;
            try {
                // The bad entry sits between two good ones: extraction stops at it, so first.txt
                // exists and last.txt does not.
                Extract(ZipBuilder().File("first.txt", "1").File(name, "evil").File("last.txt", "2"),
                        destination);
                ADD_FAILURE() << "expected a refusal";
            } catch (const IOException& ex) {
                EXPECT_EQ(std::string(ex.what()),
                          "Patch entry '" + name + "' resolves outside " + client.string());
            }
            EXPECT_EQ(ReadFile(client / "first.txt"), "1") << "entries before the bad one stay";
            EXPECT_FALSE(fs::exists(client / "last.txt"));
            EXPECT_FALSE(fs::exists(work / "evil.txt"));
            EXPECT_FALSE(fs::exists(work / "client2"));
            EXPECT_FALSE(fs::exists(absolute));
        }
    }
}

// Links already in the client folder, or planted where the temporary file goes, must not let an
// entry write outside it.
TEST_F(PatchArchiveTest, NeverWritesThroughALink) {
    const fs::path outside = work / "outside";
    fs::create_directories(outside);
    std::ofstream(outside / "victim") << "precious";
    fs::create_directories(client);
    // Three links: a folder link to outside, a file link to the victim, and one planted at the
    // temporary name plain.txt.patchtmp.
    fs::create_directory_symlink(outside, client / "data");
    fs::create_symlink(outside / "victim", client / "linked.txt");
    fs::create_symlink(outside / "victim", client / "plain.txt.patchtmp");

    Extract(ZipBuilder().File("linked.txt", "replaced").File("plain.txt", "written"));
    EXPECT_EQ(ReadFile(outside / "victim"), "precious");
    // The entry replaces the link with a regular file instead of writing into its target.
    EXPECT_FALSE(fs::is_symlink(client / "linked.txt")) << "the link itself is replaced";
    EXPECT_EQ(ReadFile(client / "linked.txt"), "replaced");
    EXPECT_EQ(ReadFile(client / "plain.txt"), "written");

    // An entry under the folder link is refused, and no temporary file appears in the target
    // folder.
    EXPECT_THROW(Extract(ZipBuilder().File("data/victim", "through the folder link")), IOException);
    EXPECT_EQ(ReadFile(outside / "victim"), "precious");
    EXPECT_FALSE(fs::exists(outside / "victim.patchtmp"));
}

// A link entry becomes a plain file holding the link's text; no link is ever made, so a later
// entry cannot reach through it.
// A link's own bits are 0777 whatever its target allows; the file that stands for it takes them
// through the process's creation mask, as any new file does, never world-writable by itself.
TEST_F(PatchArchiveTest, WritesLinkEntriesAsFilesHoldingTheLinkText) {
    for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{0}}) {
        SCOPED_TRACE(mask);
        fs::remove_all(client);
        {
            const ScopedUmask umask(mask);
            // The mask is restored when umask leaves scope, before the assertions run.
            Extract(ZipBuilder().Symlink("bin/current", "game-1.2").File("after.txt", "2"));
        }
        EXPECT_TRUE(S_ISREG(ModeOf(client / "bin/current")));
        // With mask 022 this is 0755, with 077 it is 0700, and with 0 it is 0777.
        EXPECT_EQ(ModeOf(client / "bin/current") & 07777, 0777u & ~mask);
        EXPECT_EQ(ReadFile(client / "bin/current"), "game-1.2");
        EXPECT_EQ(ReadFile(client / "after.txt"), "2");
        EXPECT_TRUE(TempFilesLeft().empty());
    }

    const fs::path outside = work / "outside";
    fs::create_directories(outside);
    // "escape" is written as a regular file holding the outside path, so "escape/x" cannot be
    // created under it and extraction throws.
    EXPECT_THROW(Extract(ZipBuilder().Symlink("escape", outside.string()).File("escape/x", "y")),
                 IOException);
    EXPECT_TRUE(S_ISREG(ModeOf(client / "escape")));
    EXPECT_TRUE(fs::is_empty(outside));
}

// Names are the stored bytes read as UTF-8, whether or not the archive flags them as UTF-8.
TEST_F(PatchArchiveTest, EntryNamesAreReadAsUtf8) {
    Extract(ZipBuilder()
                .File("data/\xC3\x84rger.txt", "raw", {.RawName = true})
                .File("data/\u00D6l.txt", "flagged"));
    EXPECT_EQ(ReadFile(client / "data/\u00C4rger.txt"), "raw");
    EXPECT_EQ(ReadFile(client / "data/\u00D6l.txt"), "flagged");

    // The invalid byte and the NUL both appear as U+FFFD in the message; the explicit length 12
    // keeps the NUL in the name.
    const std::pair<std::string, std::string> refused[] = {
        {"data/caf\xE9.txt", "Patch entry 'data/caf\uFFFD.txt' is not named in UTF-8"},
        {std::string("data/a\0b.txt", 12), "Patch entry 'data/a\uFFFDb.txt' has a NUL character in its name"},
    };
    for (const auto& [name, message] : refused) {
        SCOPED_TRACE(message);
        fs::remove_all(client);
        try {
            Extract(ZipBuilder().File("first.txt", "1").File(name, "x", {.RawName = true}));
            ADD_FAILURE() << "expected a refusal";
        } catch (const InvalidDataException& ex) {
            EXPECT_EQ(std::string(ex.what()), message);
        }
        // The refused entry creates nothing, not even its "data" folder, while the earlier entry
        // stays.
        EXPECT_EQ(ReadFile(client / "first.txt"), "1");
        EXPECT_FALSE(fs::exists(client / "data"));
    }
}

TEST_F(PatchArchiveTest, CorruptEntryLeavesNoTemporaryFileAndTheTargetUntouched) {
    const std::string payload(4096, 'P');
    ZipBuilder()
        .File("ok.txt", "fine")
        .File("game.dat", payload, {.UnixMode = 0644, .Compression = ZipBuilder::Method::Store})
        .Save(archive);
    std::string bytes = ReadFile(archive);
    bytes[bytes.find(payload) + 100] = 'Q';
    std::ofstream(archive, std::ios::binary | std::ios::trunc) << bytes;
    fs::create_directories(client);
    std::ofstream(client / "game.dat") << "installed";

    EXPECT_THROW(PatchArchive::ExtractReplacing(ZipArchive::OpenRead(archive), client), InvalidDataException);
    EXPECT_EQ(ReadFile(client / "ok.txt"), "fine");
    // The altered data is detected before the old file is replaced, so the installed copy
    // survives.
    EXPECT_EQ(ReadFile(client / "game.dat"), "installed");
    EXPECT_TRUE(TempFilesLeft().empty());
}

// Names in messages are shown the one way whatever went wrong: a control character (here a tab)
// reaches no log line or dialog raw.
TEST_F(PatchArchiveTest, ShortEntryDataIsReportedUnderTheShownName) {
    const std::string name = "data/tab\there.bin";
    std::string bytes = ZipBuilder().File(name, std::string(5000, 's')).Bytes();
    // Declares 6000 bytes for an entry holding 5000, so reading runs out of data.
    DeclareSize(bytes, name, 6000);
    std::ofstream(archive, std::ios::binary | std::ios::trunc) << bytes;
    try {
        PatchArchive::ExtractReplacing(ZipArchive::OpenRead(archive), client);
        ADD_FAILURE() << "expected a refusal";
    } catch (const InvalidDataException& ex) {
        EXPECT_EQ(std::string(ex.what()),
                  "Cannot read patch entry 'data/tab\uFFFDhere.bin': its data is shorter than its size");
    }
    EXPECT_TRUE(TempFilesLeft().empty());
}

TEST_F(PatchArchiveTest, FailedMoveLeavesNoTemporaryFile) {
    // A folder where the file should go: the move fails for good at once, without retry pauses.
    fs::create_directories(client / "game.dat/inner");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(Extract(ZipBuilder().File("game.dat", "data")), IOException);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));
    EXPECT_TRUE(TempFilesLeft().empty());
}

TEST_F(PatchArchiveTest, ReadsZip64Archives) {
    ZipBuilder zip;
    zip.ForceZip64().File("big/one.bin", std::string(300000, 'z')).File("two.txt", "2");
    zip.Save(archive);
    // The ZIP64 extended-information extra field (header id 0x0001, 16 bytes of sizes).
    ASSERT_NE(ReadFile(archive).find(std::string("\x01\x00\x10\x00", 4)), std::string::npos);
    PatchArchive::ExtractReplacing(ZipArchive::OpenRead(archive), client);
    EXPECT_EQ(ReadFile(client / "big/one.bin"), std::string(300000, 'z'));
    EXPECT_EQ(ReadFile(client / "two.txt"), "2");
}

TEST(ClientUserFiles, KnowsTheProtectedFolders) {
    struct Case {
        const char* Path;
        bool Protected;
    };
    const fs::path root = "/games/client";
    for (const Case c : {Case{"UI/Addons", true}, Case{"UI/Addons/", true}, Case{"ui/addons/x/y.lua", true},
                         Case{".addon-manager/operation.lock", true}, Case{".ADDON-MANAGER", true},
                         Case{"UI/x/../Addons/z", true}, Case{"UI/AddonsOld/x", false}, Case{"UI/x", false},
                         Case{"UI", false}, Case{"../client/UI/Addons/x", true},
                         Case{"../other/UI/Addons", false}, Case{".addon-manager-old/x", false},
                         Case{"UI/ADDON\u017F/x", true}, Case{"\u00DCI/Addons/x", false}}) {
        EXPECT_EQ(ClientUserFiles::IsAddonPath(root, root / c.Path), c.Protected) << c.Path;
    }
    // A root with a trailing slash still matches.
    EXPECT_TRUE(ClientUserFiles::IsAddonPath("/games/client/", "/games/client/UI/Addons"));
}

namespace {

class FreshExtractionTest : public PatchArchiveTest {
protected:
    // Launcher packages go to their own folder, separate from the client folder the base fixture
    // uses.
    fs::path unpacked = work / "unpacked";

    void ExtractFresh(const ZipBuilder& zip) {
        zip.Save(archive);
        PatchArchive::ExtractToDirectory(ZipArchive::OpenRead(archive), unpacked);
    }
};

} // namespace

// A launcher package: every entry lands, the addon folders of a client included, with its modes.
TEST_F(FreshExtractionTest, ExtractsEverythingWithModes) {
    ExtractFresh(ZipBuilder()
                     .File("TWK.Launcher", "exe", {.UnixMode = 0755})
                     .Folder("launcher-native")
                     .File("launcher-native/libx.so", "lib")
                     .File("UI/Addons/readme.txt", "shipped"));
    EXPECT_EQ(ReadFile(unpacked / "TWK.Launcher"), "exe");
    EXPECT_EQ(fs::status(unpacked / "TWK.Launcher").permissions() & fs::perms::all, fs::perms(0755));
    EXPECT_EQ(ReadFile(unpacked / "launcher-native/libx.so"), "lib");
    // Unlike ExtractReplacing, this extraction has no addon protection.
    EXPECT_EQ(ReadFile(unpacked / "UI/Addons/readme.txt"), "shipped");
}

TEST_F(FreshExtractionTest, RefusesWhatWouldReplaceOrEscape) {
    struct Case {
        const char* Name;
        ZipBuilder Zip;
        const char* Kind;
        ::testing::Matcher<std::string> Message;
    };
    const std::string outside = "' resolves outside " + unpacked.string();
    const Case cases[] = {
        {"second entry for one file", ZipBuilder().File("a.txt", "1").File("./a.txt", "2"), "IOException",
         ::testing::HasSubstr((unpacked / "a.txt").string())},
        {"parent path", ZipBuilder().File("../evil.txt", "evil"), "IOException",
         "Patch entry '../evil.txt" + outside},
        {"absolute path", ZipBuilder().File("/tmp/evil.txt", "evil"), "IOException",
         "Patch entry '/tmp/evil.txt" + outside},
        {"link entry", ZipBuilder().Symlink("escape", "/etc"), "InvalidDataException",
         ::testing::HasSubstr("'escape'")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        fs::remove_all(unpacked);
        try {
            ExtractFresh(c.Zip);
            ADD_FAILURE() << "expected a refusal";
        } catch (const Exception& ex) {
            EXPECT_STREQ(ex.Kind(), c.Kind) << ex.what();
            EXPECT_THAT(std::string(ex.what()), c.Message);
        }
        // Only the duplicate case creates a.txt, and there the first entry's content must remain.
        if (fs::exists(unpacked / "a.txt")) {
            EXPECT_EQ(ReadFile(unpacked / "a.txt"), "1");
        }
        EXPECT_FALSE(fs::exists(work / "evil.txt"));
        EXPECT_FALSE(fs::exists(unpacked / "escape"));
    }
}

// An entry's bits go through the process's creation mask, as tar applies them for an ordinary
// user: executables stay executable, and an archive's 0666 or 0777 makes nothing writable by
// others. Alike for a client patch (replacing a file) and a launcher package (new files).
TEST_F(FreshExtractionTest, EntryBitsGoThroughTheCreationMask) {
    struct Case {
        mode_t Mask;
        std::optional<std::uint32_t> Bits; // none: attributes written by MS-DOS, no Unix bits
        mode_t Expected;
    };
    // The result is the entry's bits with the mask bits cleared and the set-user-id bit dropped.
    // For example, 0666 & ~022 gives 0644 and 04775 with 022 gives 0755. Entries without Unix bits
    // act as 0666, giving 0644 under 022 and 0600 under 077.
    const Case cases[] = {
        {022, 0666, 0644},  {022, 0777, 0755}, {022, 0640, 0640},         {022, 0444, 0444},
        {022, 04775, 0755}, {077, 0777, 0700}, {077, 0644, 0600},         {002, 0666, 0664},
        {0, 0666, 0666},    {027, 0777, 0750}, {022, std::nullopt, 0644}, {077, std::nullopt, 0600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("mask " + Octal(c.Mask) + ", bits " + (c.Bits ? Octal(*c.Bits) : "none"));
        fs::remove_all(client);
        fs::remove_all(unpacked);
        fs::create_directories(client / "bin");
        std::ofstream(client / "bin/tool") << "old";
        // Starting from 0600 shows the patch applies the entry's bits rather than keeping the old
        // file's.
        fs::permissions(client / "bin/tool", fs::perms(0600));
        const auto zip = ZipBuilder().File("bin/tool", "new",
                                           c.Bits ? ZipBuilder::FileOptions{.UnixMode = c.Bits}
                                                  : ZipBuilder::FileOptions{.ExternalAttributes = 0x20});
        {
            // Both extractions run under the same mask, so both paths must give the same result.
            const ScopedUmask umask(c.Mask);
            Extract(zip);
            ExtractFresh(zip);
        }
        EXPECT_EQ(ReadFile(client / "bin/tool"), "new");
        // Comparing octal text makes a mismatch readable in the failure output.
        EXPECT_EQ(Octal(ModeOf(client / "bin/tool") & 07777), Octal(c.Expected)) << "client patch";
        EXPECT_EQ(Octal(ModeOf(unpacked / "bin/tool") & 07777), Octal(c.Expected)) << "launcher package";
    }
}
