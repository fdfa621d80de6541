#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFuture>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "Common.h"
#include "EventLoopWait.h"
#include "UiTestApp.h"
#include "patching/RDBRecordType.h"
#include "support/Exceptions.h"
#include "support/LogCapture.h"
#include "support/RdbBuilder.h"
#include "support/TextFile.h"
#include "support/WorkingFolder.h"

using namespace twk;
using namespace twk::launcher;
using namespace twk::test;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace fs = std::filesystem;

namespace {

// Record type used both to create the client database's table and to build patch records for it.
constexpr auto ItemType = static_cast<std::uint32_t>(RDBRecordType::RDBItem);

// The child program under the updater's name in the working folder (or a folder below it).
fs::path PlaceChild(const fs::path& folder = ".") {
    fs::create_directories(folder);
    const fs::path target = folder / Common::GetProcessName(Common::UpdaterName);
    fs::copy_file(TWK_LAUNCHER_CHILD, target, fs::copy_options::overwrite_existing);
    return target;
}

// Whole log texts: the child's output spans lines.
std::vector<std::string> Texts(const LogCapture& log) {
    std::vector<std::string> texts;
    for (const auto& line : log.Lines()) {
        texts.push_back(line.Text);
    }
    return texts;
}

// What the child does, step by step (see the stand-in client's script).
void ChildScript(const char* script) {
    ::setenv("TWK_FAKE_CLIENT", script, 1);
}

template <class T> T* OpenChild(QWidget* owner) {
    T* found = nullptr;
    // found is set inside the predicate, so the pointer the wait saw is returned. It returns null
    // if the dialog never appeared.
    return WaitFor([&] { return (found = owner->findChild<T*>()) != nullptr; }) ? found : nullptr;
}

// --- portal address ---------------------------------------------------------------------------

struct PortalCase {
    const char* Name;
    std::optional<std::string> File;     // the content of "apiServer.txt", none for no file
    std::optional<std::string> Expected; // the address's text form, none for the failure
};

void PrintTo(const PortalCase& c, std::ostream* os) {
    *os << c.Name;
}

class PortalAddressTest : public InWorkingFolder, public ::testing::WithParamInterface<PortalCase> {};

TEST_P(PortalAddressTest, FileOrBuiltInAddressIsCheckedAndNormalised) {
    TestApp();
    // With no File the text file is not written, and the built-in address is used.
    if (GetParam().File) {
        TextFile::WriteAll("apiServer.txt", *GetParam().File);
    }
    if (GetParam().Expected) {
        EXPECT_EQ(Common::GetPortalAddress().toString().toStdString(), *GetParam().Expected);
    } else {
        try {
            Common::GetPortalAddress();
            ADD_FAILURE() << "no failure";
        } catch (const InvalidDataException& ex) {
            // Every refused form gives the same message, so the cases differ only in input.
            EXPECT_STREQ(ex.what(), "apiServer.txt must contain an absolute HTTP or HTTPS portal URL.");
        }
    }
}

// Scheme and host come back lower-cased, a missing path becomes "/", an existing path is kept, and
// a second address on another line makes the file invalid.
INSTANTIATE_TEST_SUITE_P(
    Cases, PortalAddressTest,
    ::testing::Values(
        PortalCase{"BuiltInSiteRootEndsWithSlash", std::nullopt, "https://portal.tarnwick.net/"},
        PortalCase{"BlanksAndLineEndTrimmed", "  https://portal.example/\r\n", "https://portal.example/"},
        PortalCase{"UpperCaseScheme", "HTTP://Portal.Example:8080", "http://portal.example:8080/"},
        PortalCase{"PathKept", "http://127.0.0.1:5000/portal/", "http://127.0.0.1:5000/portal/"},
        PortalCase{"Empty", "", std::nullopt}, PortalCase{"BlanksOnly", " \n\t", std::nullopt},
        PortalCase{"NoScheme", "portal.example", std::nullopt},
        PortalCase{"FtpScheme", "ftp://portal.example/", std::nullopt},
        PortalCase{"FileAddress", "file:///srv/portal", std::nullopt},
        PortalCase{"NoHost", "https://", std::nullopt},
        PortalCase{"TwoAddresses", "https://a.example/\nhttps://b.example/", std::nullopt}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(InWorkingFolder, PortalAddressFileThatCannotBeReadFails) {
    // A folder in the file's place makes reading fail with IOException instead of falling back to
    // the built-in address.
    fs::create_directory("apiServer.txt");
    EXPECT_THROW(Common::GetPortalAddress(), IOException);
}

// --- process runner ---------------------------------------------------------------------------

class RunProcessTest : public InWorkingFolder {
protected:
    LogCapture log;
};

TEST_F(RunProcessTest, ArgumentsArriveWholeAndOutputIsLoggedAfterBothStreamsEnd) {
    const fs::path child = PlaceChild("tools");
    // "late" writes from a grandchild that keeps the output open after the child has exited.
    ChildScript("args;err=warned;touch=ran-here;late=after exit;exit=3");
    const int code =
        Common::RunProcess("tools/TWK.Launcher.Updater", {"a b", "trailing\\\\", "say \"hi\"", ""});

    EXPECT_EQ(code, 3);
    EXPECT_TRUE(fs::exists("tools/ran-here")) << "the child runs in the folder of its program";
    // Exactly two log lines appear: the start with each argument quoted, then one line with the
    // code and both outputs. The grandchild's late text shows that output is read until both
    // streams close, not just until the child exits.
    EXPECT_THAT(
        Texts(log),
        ElementsAre(
            R"(Starting process tools/TWK.Launcher.Updater ["\"a b\"", "\"trailing\"", "\"say \"hi\"\"", "\"\""])",
            "Process exited with code 3, STDOUT: arg:a b\narg:trailing\narg:say \"hi\"\narg:\n"
            "after exit\n, STDERR: warned\n"));
}

TEST_F(RunProcessTest, SilentChildLogsEmptyOutputs) {
    PlaceChild();
    ChildScript("");
    // An absolute program path works as well as one relative to the working folder.
    EXPECT_EQ(Common::RunProcess(fs::absolute("TWK.Launcher.Updater"), {}), 0);
    EXPECT_EQ(Texts(log).back(), "Process exited with code 0, STDOUT: , STDERR: ");
}

TEST_F(RunProcessTest, MissingProgramFailsToStart) {
    EXPECT_THROW(Common::RunProcess("missing-program", {"1"}), IOException);
}

TEST_F(RunProcessTest, UpdaterGetsTheLauncherProcessIdAsItsOneArgument) {
    PlaceChild();
    ChildScript("args;exit=1");
    // The launcher's process id is the only argument the updater receives, and UpdateLauncher logs
    // its own line before the process runner's two.
    Common::UpdateLauncher(4242);
    EXPECT_THAT(Texts(log), ElementsAre("Starting launcher update process",
                                        R"(Starting process TWK.Launcher.Updater ["\"4242\""])",
                                        "Process exited with code 1, STDOUT: arg:4242\n, STDERR: "));
}

TEST_F(RunProcessTest, MissingUpdaterReachesTheCaller) {
    // A failure to start the updater is passed on to the caller instead of being swallowed.
    EXPECT_THROW(Common::UpdateLauncher(4242), IOException);
}

// --- resource-database patch ------------------------------------------------------------------

struct RdbCase {
    const char* Name;
    bool Folder, ImageFolder, Database, Patch;
    const char* Message; // with "{client}" and "{patch}" for the paths as given
};

void PrintTo(const RdbCase& c, std::ostream* os) {
    *os << c.Name;
}

class ApplyRdbPatchTest : public InWorkingFolder, public ::testing::WithParamInterface<RdbCase> {};

// Replaces the first occurrence of each placeholder, which is all a message here holds.
std::string Fill(std::string text, const std::string& client, const std::string& patch) {
    for (const auto& [hole, value] :
         {std::pair<std::string, std::string>{"{client}", client}, {"{patch}", patch}}) {
        if (const auto at = text.find(hole); at != std::string::npos) {
            text.replace(at, hole.size(), value);
        }
    }
    return text;
}

TEST_P(ApplyRdbPatchTest, MissingPiecesFailWithTheirMessageAndWriteNothing) {
    const RdbCase& c = GetParam();
    // Relative, as the messages show the paths as given.
    const fs::path client = "game client";
    const fs::path patch = "patches/1.0.1.rdbpatch";
    // The pieces nest: a database implies its image folder, which implies the client folder, so
    // each case removes exactly one level.
    if (c.Database) {
        CreateClientDatabase(fs::absolute(client), {static_cast<std::int32_t>(ItemType)});
    } else if (c.ImageFolder) {
        fs::create_directories(client / "cd_image");
    } else if (c.Folder) {
        fs::create_directories(client);
    }
    if (c.Patch) {
        fs::create_directories(patch.parent_path());
        RdbPatchBuilder().Record(ItemType, 1, "sword").Save(patch);
    }
    LogCapture log;
    try {
        Common::ApplyRdbPatch(client, patch);
        ADD_FAILURE() << "no failure";
    } catch (const ArgumentException& ex) {
        // The message must show the paths as passed in, not their absolute forms.
        EXPECT_EQ(ex.what(), Fill(c.Message, client.string(), patch.string()));
    }
    // A failed check never deletes the patch file and never creates one.
    EXPECT_EQ(fs::exists(patch), c.Patch);
    // Exactly one line is logged, before any check fails, and it names both paths in absolute
    // form.
    EXPECT_THAT(log.Messages(),
                ElementsAre("Applying resource database patch found at " + fs::absolute(patch).string() +
                            " to client installed at " + fs::absolute(client).string()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ApplyRdbPatchTest,
    ::testing::Values(
        RdbCase{"NoPatchFile", true, true, true, false, "Patch file {patch} does not exist, unable to patch"},
        RdbCase{"NoClientFolder", false, false, false, true, "Client directory {client} does not exist"},
        RdbCase{"NoImageFolder", true, false, false, true,
                "Client directory {client} does not contain cd_image directory"},
        RdbCase{"NoDatabase", true, true, false, true, "Client directory {client} does not contain rdb.db"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(InWorkingFolder, PatchIsWrittenIntoTheClientDatabaseAndDeleted) {
    const fs::path database =
        CreateClientDatabase(fs::absolute("client"), {static_cast<std::int32_t>(ItemType)});
    // GetRdbFile builds the database path from the client path as given, without making it
    // absolute.
    EXPECT_EQ(Common::GetRdbFile("client"), fs::path("client/cd_image/rdb.db"));
    RdbPatchBuilder().Record(ItemType, 7, "shield").Save(fs::absolute("1.0.1.rdbpatch"));
    LogCapture log;

    Common::ApplyRdbPatch("client", "1.0.1.rdbpatch");

    const auto row = ReadRdbRow(database, static_cast<std::int32_t>(ItemType), 7);
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->Data, "shield");
    // A patch applied in full is deleted, and the last log line confirms it.
    EXPECT_FALSE(fs::exists("1.0.1.rdbpatch"));
    EXPECT_EQ(log.Messages().back(), "Resource database patch applied");
}

TEST_F(InWorkingFolder, FailingPatchKeepsItsFile) {
    CreateClientDatabase(fs::absolute("client"), {static_cast<std::int32_t>(ItemType)});
    // Count(3) overrides the record count written into the patch, so the reader runs past the end
    // of the data.
    RdbPatchBuilder().Record(ItemType, 7, "shield").Count(3).Save(fs::absolute("bad.rdbpatch"));
    // It announces three records and holds one: the file ends inside the second.
    EXPECT_THROW(Common::ApplyRdbPatch("client", "bad.rdbpatch"), EndOfStreamException);
    EXPECT_TRUE(fs::exists("bad.rdbpatch"));
}

// --- client folder picker ---------------------------------------------------------------------

TEST(ClientPathDialogTest, AbsentOwnerIsRefused) {
    TestApp();
    try {
        // A null owner is refused up front, and the exception names the parameter topLevel.
        Common::ShowClientPathDialog(nullptr);
        ADD_FAILURE() << "no failure";
    } catch (const ArgumentNullException& ex) {
        EXPECT_EQ(ex.ParamName(), "topLevel");
    }
}

TEST_F(InWorkingFolder, ClientPathDialogGivesTheChosenFolderOrNothing) {
    TestApp();
    // Folder names with a space and a plus sign check that the chosen path comes back unaltered.
    for (const char* name : {"Emberhold client", "client+beta"}) {
        const fs::path folder = fs::absolute("games") / name;
        fs::create_directories(folder);
        QWidget owner;
        const QFuture<QString> chosen = Common::ShowClientPathDialog(&owner);
        auto* picker = OpenChild<QFileDialog>(&owner);
        ASSERT_NE(picker, nullptr);
        EXPECT_EQ(picker->windowTitle(), QStringLiteral("Select Tarnwick Client Folder"));
        EXPECT_EQ(picker->fileMode(), QFileDialog::Directory);
        // The picker is steered directly: it is pointed at the folder and accepted, just as the
        // user would confirm it.
        picker->setDirectory(Common::FromPath(folder));
        static_cast<QDialog*>(picker)->accept();
        // Await lets the event loop run until the future holds the chosen folder.
        Await(chosen);
        EXPECT_EQ(chosen.result(), Common::FromPath(folder)) << name;
    }

    QWidget owner;
    const QFuture<QString> cancelled = Common::ShowClientPathDialog(&owner);
    auto* picker = OpenChild<QFileDialog>(&owner);
    ASSERT_NE(picker, nullptr);
    // Cancelling the picker completes the future with an empty string rather than leaving it
    // unfinished.
    picker->reject();
    Await(cancelled);
    EXPECT_EQ(cancelled.result(), QString());
}

} // namespace
