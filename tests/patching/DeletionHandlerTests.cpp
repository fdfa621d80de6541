/*
 * Tests DeletionHandler, which reads a deletion list naming paths relative to a client folder,
 * deletes the listed files that qualify and then removes the folders those deletions leave empty.
 * Each test builds files under its own temporary folder and runs the handler through the fixture's
 * Run helper. Run parses the list, then deletes and cleans up only when parsing found something.
 * The tests then check the files on disk, the handler's recorded path lists and the captured log
 * lines.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "patching/DeletionHandler.h"
#include "support/Exceptions.h"
#include "support/LogCapture.h"
#include "support/LockedFolder.h"
#include "support/TempDir.h"

using namespace twk;
using Level = Log::Level;
namespace fs = std::filesystem;

namespace {

// Each test gets a fresh temporary folder with a "client" folder inside it; log holds the messages
// the assertions read.
class DeletionHandlerTest : public ::testing::Test {
protected:
    test::TempDir work{"deletions"};
    fs::path client = work / "client";
    test::LogCapture log;

    // The client folder is created first so the list file can be written inside it. Deletion and
    // cleanup run only when parsing kept at least one file, so a list of missing paths logs
    // nothing at all. The handler is returned so tests can inspect FilesToDelete and
    // DirectoriesToCleanup afterwards.
    DeletionHandler Run(std::string_view list) {
        fs::create_directories(client);
        const auto listFile = work.Write("client/1.2.3.df", list);
        DeletionHandler handler(listFile, client);
        handler.ParseDeletions();
        if (!handler.FilesToDelete().empty()) {
            handler.DeleteFiles();
            handler.CleanupEmptyDirectories();
        }
        return handler;
    }
    // Writes a one-byte file under the client folder and returns its full path, which is the form
    // the handler's lists hold.
    fs::path Make(const std::string& relative) { return work.Write("client/" + relative, "x"); }
    // Counts exact matches at one level, so a message logged twice yields 2, where log.Contains
    // only reports presence.
    std::size_t Logged(Level level, const std::string& message) const {
        const auto all = log.Messages(level);
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), message));
    }
};

} // namespace

TEST_F(DeletionHandlerTest, DeletesOnlyListedFilesInsideTheClientFolder) {
    const auto old = Make("data/old.bin");
    const auto spaced = Make("data/spaced.bin");
    const auto addon = Make("UI/Addons/MyAddon/init.lua");
    const auto addonLower = Make("ui/addons/x.lua");
    const auto lock = Make(".addon-manager/operation.lock");
    Make("data/maps/keep.map");
    const auto outside = work.Write("outside.txt", "x");
    const auto sibling = work.Write("client2/x.bin", "x");

    // The list mixes "\n", "\r\n" and a lone "\r" as line ends and includes blank and
    // whitespace-only lines. It also lists a duplicate, relative and absolute paths outside the
    // client folder, a sibling "client2" sharing the prefix, addon and lock paths in two casings,
    // a folder, a missing file and a name with a trailing space. Only the two "data/old.bin" lines
    // survive, and the trailing space is not trimmed, so spaced.bin stays.
    const auto handler = Run("data/old.bin\n\n   \r\ndata/old.bin\r../outside.txt\n" + outside.string() +
                             "\n../client2/x.bin\nUI/Addons/MyAddon/init.lua\nui/addons/x.lua\n"
                             ".addon-manager/operation.lock\ndata/maps\nmissing.bin\ndata/spaced.bin \n");

    // The duplicate is kept, so the file is deleted twice and logged twice, and the second attempt
    // on a vanished file raises no warning.
    EXPECT_EQ(handler.FilesToDelete(), (std::vector<fs::path>{old, old}));
    EXPECT_FALSE(fs::exists(old));
    EXPECT_EQ(Logged(Level::Information, "Deleting " + old.string()), 2u);
    for (const auto& kept :
         {spaced, addon, addonLower, lock, outside, sibling, client / "data/maps/keep.map"}) {
        EXPECT_TRUE(fs::exists(kept)) << kept;
    }
    EXPECT_EQ(log.Count(Level::Warning), 0u);
    // The cleanup pass reached "data" after old.bin went but left it because maps/keep.map is
    // still inside.
    EXPECT_TRUE(log.Contains(Level::Information,
                             "Not deleting " + (client / "data").string() + " because it is not empty"));
}

TEST_F(DeletionHandlerTest, AByteOrderMarkDecidesTheEncoding) {
    struct Case {
        const char* Name;
        std::string Bytes;
    };
    // "données/é.bin" in each encoding
    const std::string utf8 = "donn\xC3\xA9"
                             "es/\xC3\xA9.bin";
    std::string le = "\xFF\xFE", be = "\xFE\xFF";
    // Splits each UTF-16 code unit into its low and high byte in both orders after the marks;
    // every character here fits in one unit.
    for (const char16_t c : std::u16string(u"donn\u00e9es/\u00e9.bin")) {
        le += static_cast<char>(c & 0xFF);
        le += static_cast<char>(c >> 8);
        be += static_cast<char>(c >> 8);
        be += static_cast<char>(c & 0xFF);
    }
    for (const Case& c : {Case{"UTF-8", utf8}, Case{"UTF-8 with mark", "\xEF\xBB\xBF" + utf8},
                          Case{"UTF-16 LE", le}, Case{"UTF-16 BE", be}}) {
        SCOPED_TRACE(c.Name);
        // Recreated on each pass because the previous run deleted it.
        const auto file = Make(utf8);
        const auto handler = Run(c.Bytes);
        EXPECT_EQ(handler.FilesToDelete(), std::vector<fs::path>{file});
        EXPECT_FALSE(fs::exists(file));
    }
}

TEST_F(DeletionHandlerTest, RemovesTheFoldersLeftEmpty) {
    const auto deep = Make("a/b/c.txt");
    Make("d/keep.txt");
    const auto other = Make("d/e/f.txt");

    const auto handler = Run("a/b/c.txt\nd/e/f.txt\n");

    // Each deleted file's parent, then each ancestor below the client folder, in list order: a/b,
    // a, d/e, d.
    EXPECT_EQ(handler.DirectoriesToCleanup(),
              (std::vector<fs::path>{client / "a/b", client / "a", client / "d/e", client / "d"}));
    EXPECT_FALSE(fs::exists(deep));
    EXPECT_FALSE(fs::exists(other));
    EXPECT_FALSE(fs::exists(client / "a/b"));
    EXPECT_FALSE(fs::exists(client / "d/e"));
    EXPECT_TRUE(fs::exists(client / "d/keep.txt"));
    EXPECT_EQ(Logged(Level::Information, "Deleting empty directory " + (client / "a/b").string()), 1u);
    EXPECT_EQ(
        Logged(Level::Information, "Not deleting " + (client / "d").string() + " because it is not empty"),
        1u);
    // The parent is examined while its child may still be there: either outcome is logged, never both.
    const auto a = (client / "a").string();
    EXPECT_EQ(Logged(Level::Information, "Deleting empty directory " + a) +
                  Logged(Level::Information, "Not deleting " + a + " because it is not empty"),
              1u);
    EXPECT_EQ(fs::exists(client / "a"), Logged(Level::Information, "Deleting empty directory " + a) == 0u);
    // The client folder itself is never a cleanup target.
    EXPECT_TRUE(fs::exists(client));
}

TEST_F(DeletionHandlerTest, ListOfMissingFilesDeletesNothing) {
    const auto handler = Run("gone.bin\nalso/gone.bin\n");
    EXPECT_TRUE(handler.FilesToDelete().empty());
    EXPECT_TRUE(handler.DirectoriesToCleanup().empty());
    // Missing paths are dropped during parsing without any log line.
    EXPECT_TRUE(log.Messages().empty());
}

TEST_F(DeletionHandlerTest, AFileThatCannotBeDeletedIsReportedAndTheRestGoesOn) {
    const auto stuck = Make("ro/stuck.bin");
    const auto free = Make("free.bin");
    {
        // While guard lives, client/ro refuses deletions; Run is inside its scope so the lock is
        // released before the assertions.
        test::LockedFolder guard(client / "ro");
        if (!guard.Locked()) {
            GTEST_SKIP() << "no way to make a folder refuse deletions here";
        }
        Run("ro/stuck.bin\nfree.bin\n");
    }
    EXPECT_TRUE(fs::exists(stuck));
    EXPECT_FALSE(fs::exists(free));
    // One warning for the stuck file, and free.bin, listed after it, is still deleted.
    EXPECT_EQ(log.Messages(Level::Warning), std::vector<std::string>{"Unable to delete " + stuck.string()});
}

TEST_F(DeletionHandlerTest, DoesNotDeleteThroughAFolderLink) {
    const auto victim = work.Write("elsewhere/victim.bin", "x");
    fs::create_directories(client);
    fs::create_directory_symlink(work / "elsewhere", client / "linked");
    // The path through the folder link is rejected while parsing, so it never reaches
    // FilesToDelete.
    const auto handler = Run("linked/victim.bin\n");
    EXPECT_TRUE(handler.FilesToDelete().empty());
    EXPECT_TRUE(fs::exists(victim));
}

TEST_F(DeletionHandlerTest, ReportsLinesThatAreNoPath) {
    const auto file = Make("ok.bin");
    // The explicit length of 16 keeps the embedded NUL, which a plain literal would end at.
    const auto handler = Run(std::string("bad\0name\nok.bin\n", 16));
    EXPECT_EQ(handler.FilesToDelete(), std::vector<fs::path>{file});
    const auto warnings = log.Messages(Level::Warning);
    ASSERT_EQ(warnings.size(), 1u);
    // The bad line is quoted with its NUL intact, 56 bytes in all, and parsing continues to
    // ok.bin.
    EXPECT_EQ(warnings[0], std::string("Unable to parse file path 'bad\0name' in deletions stream", 56));
}

TEST_F(DeletionHandlerTest, MissingListFails) {
    // The client folder is never created here; constructing the handler does not throw, and only
    // parsing fails.
    DeletionHandler handler(work / "nope.df", client);
    EXPECT_THROW(handler.ParseDeletions(), FileNotFoundException);
}
