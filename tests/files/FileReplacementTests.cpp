#include <gtest/gtest.h>

#include <filesystem>

#include "files/FileReplacement.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

using namespace twk;
namespace fs = std::filesystem;

TEST(FileReplacement, DeletesMovedAsideFilesOldBeforeNew) {
    test::TempFolder root("moved");
    const auto native = root / "launcher-native";
    root.Write("b.twk-new", "n");
    root.Write("a.twk-old", "o");
    root.Write("keep.txt", "k");
    root.Write("sub/a.twk-old", "deeper");
    fs::create_directories(root / "folder.twk-old");
    test::TempFolder other("moved");
    other.Write("lib.so.twk-old", "o");

    test::LogCapture log;
    FileReplacement::DeleteMovedAside({root / "missing", root.Path(), native, other.Path()});

    EXPECT_EQ(log.Messages(),
              (std::vector<std::string>{
                  "Deleted " + (root / "a.twk-old").string() + ", left behind by a launcher update",
                  "Deleted " + (root / "b.twk-new").string() + ", left behind by a launcher update",
                  "Deleted " + (other / "lib.so.twk-old").string() + ", left behind by a launcher update"}));
    EXPECT_FALSE(fs::exists(root / "a.twk-old"));
    EXPECT_FALSE(fs::exists(root / "b.twk-new"));
    EXPECT_TRUE(fs::exists(root / "keep.txt"));
    EXPECT_TRUE(fs::exists(root / "sub/a.twk-old"));
    EXPECT_TRUE(fs::is_directory(root / "folder.twk-old"));
}

TEST(FileReplacement, LeavesAFileThatCannotBeDeletedAndGoesOn) {
    test::TempFolder locked("moved");
    locked.Write("stuck.twk-old", "o");
    test::TempFolder other("moved");
    other.Write("x.twk-new", "n");

    test::LogCapture log;
    {
        test::LockedFolder guard(locked.Path());
        if (!guard.Locked()) {
            GTEST_SKIP() << "no way to make a folder refuse deletions here";
        }
        FileReplacement::DeleteMovedAside({locked.Path(), other.Path()});
    }
    EXPECT_TRUE(fs::exists(locked / "stuck.twk-old"));
    EXPECT_FALSE(fs::exists(other / "x.twk-new"));
    EXPECT_EQ(log.Messages(), (std::vector<std::string>{"Deleted " + (other / "x.twk-new").string() +
                                                        ", left behind by a launcher update"}));
}
