/*
 * Tests how GameClientService finds, creates, reads and saves the launcher settings file, and how
 * TextFile::WriteAllAtomic replaces a file when links, concurrent writers or an unreadable folder
 * are involved. Further tests cover reading the client version file, how ClientDataDirectory picks
 * its folder from arguments or the environment, and how running clients are found by process name.
 * The fixtures derive from InWorkingFolder, so relative names such as LauncherSettings.json land
 * in Folder(), and NamesIn(Folder()) shows exactly what each test left behind.
 */
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ClientFixture.h"
#include "client/ClientDataDirectory.h"
#include "client/GameClientService.h"
#include "platform/Process.h"
#include "support/Exceptions.h"
#include "support/LogCapture.h"
#include "support/ScopedUmask.h"
#include "support/TextFile.h"
#include "support/WithoutRights.h"

using namespace twk;
using namespace twk::test;
namespace fs = std::filesystem;

namespace {

// Adds nothing to InWorkingFolder; it only gives these tests their own suite name.
class Settings : public InWorkingFolder {};

// With no settings file present, the first call must fall back to Folder()/client, write that path
// to disk and log exactly four lines in this order.
TEST_F(Settings, MissingFileIsCreatedWithTheDefaultFolder) {
    LogCapture log;
    const std::string expected = (Folder() / "client").string();

    EXPECT_EQ(GameClientService().GetClientFolderPath(), expected);

    // The saved text is two-space-indented JSON with no trailing newline, so any change to the
    // writer's layout fails here.
    EXPECT_EQ(TextFile::ReadAll("LauncherSettings.json"), "{\n  \"ClientPath\": \"" + expected + "\"\n}");
    // Only the settings file appears, so the default client folder is named but not created.
    EXPECT_EQ(NamesIn(Folder()), std::vector<std::string>{"LauncherSettings.json"});
    EXPECT_EQ(log.Messages(),
              (std::vector<std::string>{"Loading launcher settings",
                                        "LauncherSettings.json file did not exist, creating default settings",
                                        "Saved default LauncherSettings.json",
                                        "Got client folder path - " + expected}));
    // The file now decides; nothing is created again.
    log.Clear();
    // A fresh GameClientService is built, so nothing cached in the first instance can supply the
    // answer.
    EXPECT_EQ(GameClientService().GetClientFolderPath(), expected);
    EXPECT_EQ(log.Count(Log::Level::Warning), 0u);
}

// One row of the file table: Content is written verbatim, and the expected folder or the expected
// failure is checked against it.
struct FileCase {
    const char* Name;
    std::string Content;
    std::optional<std::string> Folder; // none: the default folder; failure when Fails
    // When true, GetClientFolderPath must throw JsonException, and Folder is not consulted.
    bool Fails = false;
};

// Lets gtest print a case by its Name alone instead of dumping the raw Content bytes.
void PrintTo(const FileCase& c, std::ostream* os) {
    *os << c.Name;
}

class SettingsFile : public InWorkingFolder, public ::testing::WithParamInterface<FileCase> {};

TEST_P(SettingsFile, DecidesTheClientFolder) {
    const auto& c = GetParam();
    TextFile::WriteAll("LauncherSettings.json", c.Content);
    GameClientService service;
    if (c.Fails) {
        EXPECT_THROW(service.GetClientFolderPath(), JsonException);
    } else {
        // A null JSON document or a null member both give the default folder, while an empty
        // object fails, so a present null differs from a missing member.
        EXPECT_EQ(service.GetClientFolderPath(), c.Folder.value_or((Folder() / "client").string()));
    }
    // Reading never rewrites the file.
    EXPECT_EQ(TextFile::ReadAll("LauncherSettings.json"), Text::StripUtf8Bom(c.Content));
}

// Member names match whatever their case, unknown members are skipped, a leading byte order mark
// is accepted and an empty path is kept as it is; a missing member, non-JSON text, a number or an
// array root throws. The lambda names each instance after its Name field.
INSTANTIATE_TEST_SUITE_P(
    Table, SettingsFile,
    ::testing::Values(FileCase{"LowerCaseName", R"({"clientpath": "/games/tw"})", "/games/tw"},
                      FileCase{"UnknownMembersIgnored", R"({"Theme": 1, "CLIENTPATH": "/b"})", "/b"},
                      FileCase{"ByteOrderMark", "\xEF\xBB\xBF{\"ClientPath\": \"/c\"}", "/c"},
                      FileCase{"EmptyPathKept", R"({"ClientPath": ""})", ""},
                      FileCase{"JsonNull", "null", std::nullopt},
                      FileCase{"MemberNull", R"({"ClientPath": null})", std::nullopt},
                      FileCase{"EmptyObject", "{}", std::nullopt, true},
                      FileCase{"NotJson", "ClientPath=/x", std::nullopt, true},
                      FileCase{"NumberForPath", R"({"ClientPath": 5})", std::nullopt, true},
                      FileCase{"Array", R"([{"ClientPath": "/x"}])", std::nullopt, true}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(Settings, SaveFailureIsLoggedAndTheDefaultStillServes) {
    // The settings file links into a folder that is not there: every save fails, even for root.
    fs::create_symlink("kept/LauncherSettings.json", "LauncherSettings.json");
    // Captures only what LoadSettings logs below.
    LogCapture log;

    const auto settings = GameClientService::LoadSettings();

    // ASSERT stops the test before either the settings or its ClientPath is dereferenced when
    // empty.
    ASSERT_TRUE(settings && settings->ClientPath);
    EXPECT_EQ(*settings->ClientPath, (Folder() / "client").string());
    // fs::exists follows the link, so false here means the link still names nothing and no file
    // was written through it.
    EXPECT_FALSE(fs::exists("LauncherSettings.json"));
    EXPECT_EQ(log.Messages(Log::Level::Error),
              std::vector<std::string>{"Failed to save default LauncherSettings.json"});

    // The next call tries again and succeeds once the way is clear.
    fs::create_directory("kept");
    // The retry is checked only by its effect: the link now leads into kept/, and the file it
    // names exists.
    GameClientService::LoadSettings();
    EXPECT_TRUE(fs::exists("LauncherSettings.json"));
}

// Quotes inside the path must be escaped on save and restored on load, and a nullopt path is
// written as JSON null rather than being left out.
TEST_F(Settings, SavedSettingsReadBack) {
    GameClientService::SaveSettings(SettingsModel("/opt/emberhold \"quoted\""));
    EXPECT_EQ(GameClientService::LoadSettings()->ClientPath, "/opt/emberhold \"quoted\"");
    GameClientService::SaveSettings(SettingsModel(std::nullopt));
    EXPECT_EQ(TextFile::ReadAll("LauncherSettings.json"), "{\n  \"ClientPath\": null\n}");
}

// The settings file and the client version file are saved whole through one atomic save.
class AtomicSave : public InWorkingFolder {
protected:
    // Returns the permission bits as an int, so they compare directly with octal literals such as
    // 0640.
    static int ModeOf(const fs::path& file) { return static_cast<int>(fs::status(file).permissions()); }
};

// Whoever may write the folder can plant a link where a save once put its temporary file: the save
// must neither write through it nor leave the settings file a link.
TEST_F(AtomicSave, PlantedLinkAtTheOldTemporaryNameIsNeverWrittenThrough) {
    fs::create_directory("elsewhere");
    // Runs both the replacing and the creating path of the save, since either could reach the
    // planted name.
    for (const bool existing : {true, false}) {
        SCOPED_TRACE(existing ? "replacing a file" : "creating the file");
        fs::remove("LauncherSettings.json");
        if (existing) {
            TextFile::WriteAll("LauncherSettings.json", "old");
            // A mode that is not the default, so the check below shows it was carried over to the
            // replacement.
            fs::permissions("LauncherSettings.json", fs::perms(0640));
        }
        TextFile::WriteAll("elsewhere/victim", "the victim's own text");
        fs::permissions("elsewhere/victim", fs::perms(0600));
        // Cleared first so that each pass plants a fresh link pointing at the victim file.
        fs::remove("LauncherSettings.json.tmp");
        fs::create_symlink(Folder() / "elsewhere/victim", "LauncherSettings.json.tmp");

        TextFile::WriteAllAtomic("LauncherSettings.json", "new");

        EXPECT_EQ(ReadFile("elsewhere/victim"), "the victim's own text");
        // The victim's mode must be unchanged too, not only its text.
        EXPECT_EQ(ModeOf("elsewhere/victim"), 0600);
        // symlink_status does not follow links, so a regular file here means the settings name
        // holds a real file.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status("LauncherSettings.json")));
        EXPECT_EQ(ReadFile("LauncherSettings.json"), "new");
        if (existing) {
            EXPECT_EQ(ModeOf("LauncherSettings.json"), 0640);
        }
        // The planted link is left untouched, and no other temporary name remains.
        EXPECT_EQ(NamesIn(Folder()), (std::vector<std::string>{"LauncherSettings.json",
                                                               "LauncherSettings.json.tmp", "elsewhere"}));
    }
}

// Two launchers on one folder (or two threads of one) save at once while a third reads: every
// save succeeds and every read gives one whole text that was written.
TEST_F(AtomicSave, ConcurrentSavesNeitherFailNorMix) {
    // 2 writers × 300 saves give 600 distinct texts racing one reader.
    constexpr int Writers = 2;
    constexpr int SavesEach = 300;
    // Texts of different lengths, so that a mix of two shows in its length or its content.
    const auto textOf = [](int writer, int save) {
        return std::to_string(writer) + ":" + std::to_string(save) + ":" +
               std::string(static_cast<std::size_t>(100 + (save * 37 + writer * 1000) % 3000),
                           static_cast<char>('a' + writer));
    };
    // Every text a read may legally return, including the text the file starts with.
    std::set<std::string> written{"start"};
    for (int writer = 0; writer < Writers; ++writer) {
        for (int save = 0; save < SavesEach; ++save) {
            written.insert(textOf(writer, save));
        }
    }
    TextFile::WriteAll("LauncherSettings.json", "start");

    // Atomic because the writer threads change these while the main thread reads running.
    std::atomic<int> failedSaves{0};
    std::atomic<int> running{Writers};
    std::vector<std::thread> writers;
    for (int writer = 0; writer < Writers; ++writer) {
        writers.emplace_back([&, writer] {
            for (int save = 0; save < SavesEach; ++save) {
                try {
                    TextFile::WriteAllAtomic("LauncherSettings.json", textOf(writer, save));
                } catch (const std::exception&) {
                    ++failedSaves;
                }
            }
            // Decremented only after all saves of a writer, so the reader loop ends once every
            // writer is done.
            --running;
        });
    }
    int reads = 0;
    int mixedReads = 0;
    int failedReads = 0;
    // The main thread is the reader; a read that matches no written text means a torn or mixed
    // file.
    while (running > 0) {
        try {
            mixedReads += written.count(TextFile::ReadAll("LauncherSettings.json")) == 0 ? 1 : 0;
        } catch (const std::exception&) {
            ++failedReads;
        }
        ++reads;
    }
    // Joined before the checks so that failedSaves holds its final count.
    for (auto& thread : writers) {
        thread.join();
    }

    EXPECT_EQ(failedSaves, 0);
    EXPECT_EQ(mixedReads, 0) << "of " << reads << " reads";
    EXPECT_EQ(failedReads, 0);
    // The final file must be one whole text, although which writer's last save won is not fixed.
    EXPECT_EQ(written.count(TextFile::ReadAll("LauncherSettings.json")), 1u);
    EXPECT_EQ(NamesIn(Folder()), std::vector<std::string>{"LauncherSettings.json"});
}

// Settings kept elsewhere and linked in: the save goes to the file the link finally names, and the
// link stays.
TEST_F(AtomicSave, SavedLinkStaysALinkAndItsTargetTakesTheText) {
    // Links are created in order, each from the link to what it points at; Target is the real file
    // the chain finally reaches.
    struct Case {
        const char* Name;
        std::vector<std::pair<fs::path, fs::path>> Links; // link, what it points at
        fs::path Target;                                  // below the working folder
        bool TargetExists;
    };
    // The second case's "settings.json" resolves relative to the folder that holds kept/link, and
    // the dangling case needs the save to create its target.
    const Case cases[] = {
        {"absolute link",
         {{"LauncherSettings.json", Folder() / "kept/settings.json"}},
         "kept/settings.json",
         true},
        {"relative link through a second link",
         {{"LauncherSettings.json", "kept/link"}, {"kept/link", "settings.json"}},
         "kept/settings.json",
         true},
        {"dangling link", {{"LauncherSettings.json", "kept/new.json"}}, "kept/new.json", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Resets everything between cases so that no link or file carries over.
        fs::remove_all("kept");
        fs::remove("LauncherSettings.json");
        fs::create_directory("kept");
        if (c.TargetExists) {
            TextFile::WriteAll(c.Target, "old");
            // An unusual mode, so keeping it is visible in the mode check below.
            fs::permissions(c.Target, fs::perms(0604));
        }
        for (const auto& [link, pointsAt] : c.Links) {
            fs::create_symlink(pointsAt, link);
        }

        {
            // Only the save runs under umask 027; a plainly created file with mode 0666 then gets
            // 0666 masked by 027, which is 0640.
            const ScopedUmask umask(027);
            TextFile::WriteAllAtomic("LauncherSettings.json", "new");
        }

        for (const auto& [link, pointsAt] : c.Links) {
            // ASSERT because read_symlink throws on anything that is not a link.
            ASSERT_TRUE(fs::is_symlink(link)) << link;
            EXPECT_EQ(fs::read_symlink(link), pointsAt) << link;
        }
        // The target must stay a regular file, not be replaced by a link.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(c.Target)));
        EXPECT_EQ(ReadFile(c.Target), "new");
        // A kept file keeps its bits; a new one gets what a plain write would give it, not the
        // private bits it was made with.
        EXPECT_EQ(ModeOf(c.Target), c.TargetExists ? 0604 : 0640);
        EXPECT_EQ(ReadFile("LauncherSettings.json"), "new");
    }
}

// A save is on disk only once its folder's entry is: a folder that cannot be opened to sync it
// fails the save before anything changes.
TEST_F(AtomicSave, FolderThatCannotBeSyncedIsAFailedSave) {
    // Mode bits such as the 0300 below do not bind root, so the body runs only when
    // RerunWithoutRights returns false.
    if (RerunWithoutRights()) {
        return;
    }
    fs::create_directory("settings");
    TextFile::WriteAll("settings/LauncherSettings.json", "old");
    fs::permissions("settings", fs::perms(0300)); // may write and pass through, not read

    // A folder that cannot be opened for the sync must surface as this exception type, not as a
    // general I/O error.
    EXPECT_THROW(TextFile::WriteAllAtomic("settings/LauncherSettings.json", "new"),
                 UnauthorizedAccessException);

    // Read rights are restored so the folder can be read and listed below.
    fs::permissions("settings", fs::perms(0700));
    EXPECT_EQ(ReadFile("settings/LauncherSettings.json"), "old");
    // The failed save leaves no temporary file behind.
    EXPECT_EQ(NamesIn("settings"), std::vector<std::string>{"LauncherSettings.json"});
}

// Points the client folder at the working folder, so emberhold.version.txt written there is the
// file GetClientVersion reads.
class ClientVersion : public InWorkingFolder {
protected:
    void SetUp() override {
        InWorkingFolder::SetUp();
        GameClientService::SaveSettings(SettingsModel(Folder().string()));
    }
};

TEST_F(ClientVersion, ReadsTheTrimmedVersionFile) {
    // The surrounding spaces and the CRLF must be trimmed before parsing.
    TextFile::WriteAll("emberhold.version.txt", "  1.4.2 \r\n");
    LogCapture log;
    EXPECT_EQ(GameClientService().GetClientVersion(), VersionIdentifier::Parse("1.4.2"));
    EXPECT_TRUE(log.Contains(Log::Level::Information, "Got client version - 1.4.2"));
}

TEST_F(ClientVersion, MissingFileMeansNotInstalled) {
    LogCapture log;
    // A default VersionIdentifier is returned for a missing file, which the warning shows as
    // 0.0.0.
    EXPECT_EQ(GameClientService().GetClientVersion(), VersionIdentifier());
    EXPECT_EQ(log.Messages(Log::Level::Warning),
              std::vector<std::string>{"Couldn't find patch version file at " +
                                       (Folder() / "emberhold.version.txt").string() + ", using 0.0.0"});
}

TEST_F(ClientVersion, InvalidVersionFails) {
    TextFile::WriteAll("emberhold.version.txt", "1.four.2");
    // A non-numeric part throws instead of falling back to the default version.
    EXPECT_THROW(GameClientService().GetClientVersion(), FormatException);
}

struct DataFolderCase {
    const char* LocalApplicationData;
    const char* Home;
    const char* Expected; // relative: against the working folder
};

// A non-blank local data folder wins, then Home/.local/share, then a relative "Tarnwick"; text
// that is only spaces or tabs counts as blank.
TEST(ClientDataDirectoryRule, FallsBackToHomeThenToTheWorkingFolder) {
    const DataFolderCase cases[] = {
        {"/data/local", "/home/u", "/data/local/Tarnwick"},
        {"", "/home/u", "/home/u/.local/share/Tarnwick"},
        {"  ", "/home/u", "/home/u/.local/share/Tarnwick"},
        {"", "", "Tarnwick"},
        {"", " \t", "Tarnwick"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.LocalApplicationData) + "|" + c.Home);
        // fs::absolute leaves absolute paths as they are and resolves the bare "Tarnwick" against
        // the current folder.
        EXPECT_EQ(ClientDataDirectory::GetPath(c.LocalApplicationData, c.Home), fs::absolute(c.Expected));
    }
}

TEST(ClientDataDirectoryRule, UsesTheEnvironment) {
    const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    const char* savedXdg = std::getenv("XDG_DATA_HOME");
    const std::string savedXdgValue = savedXdg ? savedXdg : "";
    ::setenv("HOME", "/home/u", 1);
    ::unsetenv("XDG_DATA_HOME");
    // With XDG_DATA_HOME unset, the folder comes from HOME.
    const auto fromHome = ClientDataDirectory::GetPath();
    ::setenv("XDG_DATA_HOME", "/xdg/data", 1);
    // Once XDG_DATA_HOME is set, it takes precedence over HOME.
    const auto fromXdg = ClientDataDirectory::GetPath();
    ::setenv("HOME", savedHome.c_str(), 1);
    savedXdg ? ::setenv("XDG_DATA_HOME", savedXdgValue.c_str(), 1) : ::unsetenv("XDG_DATA_HOME");

    // The checks run only after the environment is restored, so no failure can leave the changed
    // values for other tests.
    EXPECT_EQ(fromHome, fs::path("/home/u/.local/share/Tarnwick"));
    EXPECT_EQ(fromXdg, fs::path("/xdg/data/Tarnwick"));
}

// Other tests start "TWK.Client" in parallel, so absence is checked through the general look-up.
TEST(RunningCheck, FindsTheClientByItsFullName) {
    TempDir dir;
    // A copy longer than the kernel's short-name limit, to test matching on the full name.
    const fs::path longName = dir.Path() / "TWK.Client.LongerName";
    fs::copy_file(fs::path(TWK_FAKE_CLIENT_DIR) / "TWK.Client", longName);
    FakeClientScript script("sleep=20000");
    ProcessStartInfo client;
    client.FileName = fs::path(TWK_FAKE_CLIENT_DIR) / "TWK.Client";
    ProcessStartInfo longer;
    longer.FileName = longName;
    const auto clientProcess = Process::Start(client);
    const auto longerProcess = Process::Start(longer);

    // Any running process named TWK.Client counts as the client running.
    EXPECT_TRUE(GameClientService::IsClientRunning());
    EXPECT_THAT(Process::GetProcessIdsByName("TWK.Client"), ::testing::Contains(clientProcess.Id()));
    // The full name is returned even past 15 characters.
    EXPECT_EQ(Process::GetProcessName(longerProcess.Id()), "TWK.Client.LongerName");
    EXPECT_THAT(Process::GetProcessIdsByName("TWK.Client.LongerName"),
                ::testing::Contains(longerProcess.Id()));
    // The kernel's short name of that process is exactly these 15 characters.
    EXPECT_THAT(Process::GetProcessIdsByName("TWK.Client.Long"),
                ::testing::Not(::testing::Contains(longerProcess.Id())));

    // Both processes are killed and waited for, so neither is in the process table when absence is
    // checked.
    clientProcess.Kill();
    longerProcess.Kill();
    clientProcess.WaitForExit();
    longerProcess.WaitForExit();
    EXPECT_THAT(Process::GetProcessIdsByName("TWK.Client"),
                ::testing::Not(::testing::Contains(clientProcess.Id())));
    // Empty, because no other test uses this longer name.
    EXPECT_TRUE(Process::GetProcessIdsByName("TWK.Client.LongerName").empty());
}

TEST(RunningCheck, AnExitedClientNotYetCollectedIsNotRunning) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::prctl(PR_SET_NAME, "TWK.Client");
        ::_exit(0);
    }
    // Until this process collects it, the child stays in the process table as a zombie.
    siginfo_t info{};
    // WNOWAIT waits for the exit but leaves the child uncollected, so it stays a zombie while the
    // look-ups run.
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);

    // The zombie's name is still readable, yet the look-up by name must skip it.
    EXPECT_EQ(Process::GetProcessName(child), "TWK.Client");
    EXPECT_THAT(Process::GetProcessIdsByName("TWK.Client"), ::testing::Not(::testing::Contains(child)));
    ::waitpid(child, nullptr, 0);
}

} // namespace
