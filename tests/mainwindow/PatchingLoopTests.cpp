/*
 * Runs the client patching loop behind Play/Patch from end to end. The fixture serves versions,
 * patch maps and zip archives from a local server; a press walks the map one step at a time from
 * the installed version; the tests then check the files written into the client folder, the
 * version file, the Status values, the log and the requests the server saw. One parameterised
 * suite covers failures that end a run and leave the installed version in place, and another
 * covers maps that lead back to a version the run has already reached. Every outcome must leave no
 * downloaded archive in the temporary root.
 */
#include <thread>

#include <gmock/gmock.h>

#include "MainWindowFixture.h"
#include "client/GameClientService.h"
#include "downloads/LauncherTempDirectory.h"
#include "patching/RDBRecordType.h"
#include "platform/Process.h"
#include "support/Exceptions.h"
#include "support/LogCapture.h"
#include "support/RdbBuilder.h"

using namespace twk;
using namespace twk::test;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsSupersetOf;

namespace fs = std::filesystem;

namespace {

// The RDB item record type as the unsigned integer the builders take. It is cast to int32 where
// the database helpers need that type.
constexpr auto ItemType = static_cast<std::uint32_t>(RDBRecordType::RDBItem);

// Counts the messages that start with the prefix; rfind at position 0 is a starts-with test.
std::size_t CountOf(const std::vector<std::string>& messages, const std::string& prefix) {
    return static_cast<std::size_t>(std::count_if(
        messages.begin(), messages.end(), [&](const std::string& m) { return m.rfind(prefix, 0) == 0; }));
}

// Keeps only the values listed in wanted, in their original order and with any repeats, so a test
// can check the order of key statuses while ignoring progress statuses in between. For example,
// values {a, x, b, a} with wanted {a, b} give {a, b, a}.
std::vector<std::string> Subsequence(const std::vector<std::string>& values,
                                     const std::vector<std::string>& wanted) {
    std::vector<std::string> found;
    for (const auto& value : values) {
        if (std::find(wanted.begin(), wanted.end(), value) != wanted.end()) {
            found.push_back(value);
        }
    }
    return found;
}

// Gives the patching tests their own suite name over the main window fixture.
class PatchingLoop : public MainWindowTest {};

TEST_F(PatchingLoop, TwoStepsRunInOrderAndTheVersionsAreReloadedOnce) {
    // A two-step map: 1.0.0 goes to 1.1.0, then 1.1.0 goes to 1.2.0.
    ServeVersions("1.0.0", "1.0.0=1.1.0\n1.1.0=1.2.0\n");
    // Both archives write shared.txt, so its final content shows which step ran last.
    ServePatch("1.1.0", ZipBuilder().File("data/first.txt", "one").File("data/shared.txt", "from 1.1.0"));
    ServePatch("1.2.0", ZipBuilder().File("data/second.txt", "two").File("data/shared.txt", "from 1.2.0"));
    Open();
    ASSERT_EQ(Vm().PlayPatchBtnText(), "Patch");
    StatusRecorder statuses(Vm());
    std::vector<std::string> versionFileAtFirstCompletion;
    // Reads the version file at the moment the first step reports completion. This proves the file
    // is written after each step, not only at the end of the run.
    QObject::connect(&Vm(), &launcher::MainWindowViewModel::StatusChanged, &Window(), [&] {
        if (Vm().Status() == "Update to v1.1.0 complete!") {
            versionFileAtFirstCompletion.push_back(ClientVersionFile());
        }
    });
    LogCapture log;

    PressPlayPatch();

    EXPECT_THAT(Subsequence(statuses.Values, {"Unpacking v1.1.0...", "Update to v1.1.0 complete!",
                                              "Unpacking v1.2.0...", "Update to v1.2.0 complete!"}),
                ElementsAre("Unpacking v1.1.0...", "Update to v1.1.0 complete!", "Unpacking v1.2.0...",
                            "Update to v1.2.0 complete!"));
    EXPECT_THAT(versionFileAtFirstCompletion, ElementsAre("1.1.0"));
    EXPECT_EQ(ClientVersionFile(), "1.2.0");
    EXPECT_EQ(TextFile::ReadAll(ClientFolder / "data/first.txt"), "one");
    EXPECT_EQ(TextFile::ReadAll(ClientFolder / "data/second.txt"), "two");
    EXPECT_EQ(TextFile::ReadAll(ClientFolder / "data/shared.txt"), "from 1.2.0");
    // Both downloaded archives are deleted from the temporary root.
    EXPECT_THAT(LeftDownloads(), ::testing::IsEmpty());

    const auto messages = log.Messages();
    EXPECT_THAT(messages,
                IsSupersetOf({"Updating to latest client", "Located patch map to v1.1.0",
                              "Patch v1.1.0 downloaded, now extracting zip", "Updating to v1.1.0 is complete",
                              "Located patch map to v1.2.0", "Updating to v1.2.0 is complete"}));
    EXPECT_THAT(messages, Contains("Current version: v1.0.0, client directory: " + ClientFolder.string()));
    // One deletion line is logged for each of the two downloaded archives.
    EXPECT_EQ(CountOf(messages, "Deleting patch file "), 2u);
    EXPECT_EQ(CountOf(messages, "Launcher version 1.0.0 read from"), 1u) << "the versions are reloaded once";
    EXPECT_EQ(log.Count(Log::Level::Error), 0u);
    // Three map requests: one for the start-up check, one for the run itself, and one for the
    // reload after the run.
    EXPECT_EQ(server.RequestsFor(PatchMapPath).size(), 3u) << "start-up, the run, and the reload";

    // The reload found the client up to date.
    EXPECT_EQ(Vm().DisplayClientVersion(), "Client: v1.2.0");
    EXPECT_EQ(Vm().PlayPatchBtnText(), "Play");
    EXPECT_EQ(Vm().Status(), "Ready to play!");
    EXPECT_FALSE(Vm().IsUiLocked());
    EXPECT_FALSE(Vm().ProgressIndeterminate());
    // The run ends with the bar still at 100, the value left by the last download.
    EXPECT_DOUBLE_EQ(Vm().ProgressBar(), 100.0) << "the bar keeps the last download's value";
}

TEST_F(PatchingLoop, FirstInstallationStartsFromNothing) {
    // With no version file and a map whose step starts at 0.0.0, the caption is Install and the
    // whole client comes from one archive.
    SetClientVersion(std::nullopt);
    ServeVersions("1.0.0", "0.0.0=1.0.0\n");
    ServePatch("1.0.0", ZipBuilder().File("TWK.Client", "binary").File("cd_image/readme.txt", "hello"));
    Open();
    ASSERT_EQ(Vm().PlayPatchBtnText(), "Install");
    ASSERT_EQ(Vm().Status(), "Client installation required");

    PressPlayPatch();

    EXPECT_EQ(ClientVersionFile(), "1.0.0");
    EXPECT_EQ(TextFile::ReadAll(ClientFolder / "cd_image/readme.txt"), "hello");
    EXPECT_EQ(Vm().PlayPatchBtnText(), "Play");
    EXPECT_EQ(Vm().DisplayClientVersion(), "Client: v1.0.0");
}

TEST_F(PatchingLoop, PreReleaseVersionAppliesItsDatabasePatchAndDeletionList) {
    SetClientVersion("1.1.0");
    // A pre-release with build metadata. The version is used verbatim in file names, statuses and
    // the version file.
    const std::string next = "1.2.0-rc1+7";
    ServeVersions("1.0.0", "1.1.0=" + next + "\n");
    // A client database with an item table, into which the patch's record 7 must be written.
    const fs::path database = CreateClientDatabase(ClientFolder, {static_cast<std::int32_t>(ItemType)});
    fs::create_directories(ClientFolder / "old");
    TextFile::WriteAll(ClientFolder / "old/obsolete.dat", "x");
    // The archive carries the database patch and the deletion list, both named after the version,
    // plus an ordinary file.
    ServePatch(next, ZipBuilder()
                         .File(next + ".rdbpatch", RdbPatchBuilder().Record(ItemType, 7, "shield").Bytes())
                         .File(next + ".df", "old/obsolete.dat\n")
                         .File("data/new.txt", "new"));
    Open();
    ASSERT_EQ(Vm().PlayPatchBtnText(), "Patch");
    StatusRecorder statuses(Vm());
    LogCapture log;

    PressPlayPatch();

    const std::string version = TextFile::ReadAll(ClientFolder / "emberhold.version.txt");
    EXPECT_EQ(version, next) << "no byte-order mark, no line end";
    EXPECT_THAT(Subsequence(statuses.Values, {"Unpacking v" + next + "...", "Applying v" + next + "...",
                                              "Update to v" + next + " complete!"}),
                ElementsAre("Unpacking v" + next + "...", "Applying v" + next + "...",
                            "Update to v" + next + " complete!"));
    // Download statuses carry progress after the version, so only their start is compared.
    EXPECT_TRUE(std::any_of(statuses.Values.begin(), statuses.Values.end(),
                            [&](const std::string& s) { return s.rfind("Downloading v" + next, 0) == 0; }));
    const auto row = ReadRdbRow(database, static_cast<std::int32_t>(ItemType), 7);
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->Data, "shield");
    EXPECT_FALSE(fs::exists(ClientFolder / (next + ".rdbpatch"))) << "the database patch goes once applied";
    EXPECT_TRUE(fs::exists(ClientFolder / (next + ".df"))) << "the deletion list stays";
    EXPECT_FALSE(fs::exists(ClientFolder / "old/obsolete.dat"));
    // Deleting the listed file empties old, which the cleanup then removes.
    EXPECT_FALSE(fs::exists(ClientFolder / "old")) << "the emptied folder is cleaned up";
    const auto messages = log.Messages();
    EXPECT_THAT(messages, IsSupersetOf(std::vector<std::string>{
                              "Found an RDB patch at " + (ClientFolder / (next + ".rdbpatch")).string(),
                              "Applying RDB patch", "Processing " + (ClientFolder / (next + ".df")).string(),
                              "Parsing deletion file", "Deleting files", "Cleaning up empty directories",
                              "Deletion file processing complete"}));
    EXPECT_EQ(Vm().DisplayClientVersion(), QString::fromStdString("Client: v" + next));
}

// Failures that end the run: the version file stays, nothing is reloaded, the caption stays.
struct EndingCase {
    // Used as the test's name and as its printed form.
    const char* Name;
    // Runs before Open against the fixture's server, to set up the case's failure.
    std::function<void(MainWindowTest&, TestServer&, const fs::path& client)> Arrange;
    const char* Status; // a prefix for texts that carry a message
    Log::Level Level;
    const char* LogLine; // the start of the one line at that level
};

// Lets gtest print a case by its name instead of by its raw bytes.
void PrintTo(const EndingCase& c, std::ostream* os) {
    *os << c.Name;
}

class EndingFailures : public PatchingLoop, public ::testing::WithParamInterface<EndingCase> {
public:
    // Serves plain text under the 1.1.0 archive path, so the download succeeds and the extraction
    // fails.
    static void NotAZip(MainWindowTest&, TestServer& server, const fs::path&) {
        ServedResource bytes;
        bytes.Body = "this is not a zip archive";
        server.Serve(PatchPath("1.1.0"), bytes);
    }
};

TEST_P(EndingFailures, EndTheRunWithTheirStatus) {
    const auto& c = GetParam();
    c.Arrange(*this, server, ClientFolder);
    Open();
    ASSERT_EQ(Vm().PlayPatchBtnText(), "Patch");
    LogCapture log;

    PressPlayPatch();

    // Whatever the failure, the version file stays at 1.0.0, the caption stays Patch and the
    // client still needs its update.
    EXPECT_EQ(ClientVersionFile(), "1.0.0");
    EXPECT_EQ(Vm().Status().toStdString().rfind(c.Status, 0), 0u) << Vm().Status().toStdString();
    EXPECT_EQ(CountOf(log.Messages(c.Level), c.LogLine), 1u) << c.LogLine;
    // A failed run does not reload the versions, so no "Launcher version" line appears.
    EXPECT_EQ(CountOf(log.Messages(), "Launcher version"), 0u) << "no reload after a failure";
    EXPECT_EQ(Vm().PlayPatchBtnText(), "Patch");
    EXPECT_TRUE(Vm().IsClientUpdateRequired());
    EXPECT_FALSE(Vm().ProgressIndeterminate());
    EXPECT_FALSE(Vm().IsUiLocked());
    EXPECT_TRUE(Named("PlayPatchBtn")->isEnabled());
    EXPECT_THAT(LeftDownloads(), ::testing::IsEmpty()) << "the archive is deleted in every outcome";
}

// The last argument turns each case's Name into its test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, EndingFailures,
    ::testing::Values(EndingCase{"ExtractionFails", &EndingFailures::NotAZip,
                                 "Error extracting patch archive, contact support", Log::Level::Error,
                                 "Unhandled exception extracting "},
                      EndingCase{"ArchiveMissingOnTheServer",
                                 [](MainWindowTest&, TestServer&, const fs::path&) {},
                                 "Error downloading patch, contact support", Log::Level::Error,
                                 "Unhandled exception while downloading patch v1.1.0"},
                      EndingCase{"DatabasePatchWithoutDatabase",
                                 [](MainWindowTest&, TestServer& server, const fs::path&) {
                                     // An archive holding only a database patch, with no client
                                     // database in the folder; the status starts with the prefix
                                     // and goes on to name the folder.
                                     ServedResource zip;
                                     zip.Body = ZipBuilder()
                                                    .File("1.1.0.rdbpatch",
                                                          RdbPatchBuilder().Record(ItemType, 1, "a").Bytes())
                                                    .Bytes();
                                     server.Serve(PatchPath("1.1.0"), zip);
                                 },
                                 "ERR: Client directory ", Log::Level::Error, "Unable to apply RDB patch"},
                      EndingCase{"TwoStepsFromTheInstalledVersion",
                                 [](MainWindowTest&, TestServer& server, const fs::path&) {
                                     // Two steps leave 1.0.0, so the map gives no single next
                                     // version. The error reaches the press handler's catch-all.
                                     server.ServeText(PatchMapPath, "1.0.0=1.1.0\n1.0.0=1.2.0\n");
                                 },
                                 "Error checking for updates, contact support", Log::Level::Error,
                                 "Unhandled exception in Play/Patch handler"}),
    [](const auto& info) { return std::string(info.param.Name); });

// The extraction's log line names the archive and the client folder.
TEST_F(PatchingLoop, ExtractionFailureNamesTheArchiveAndTheFolder) {
    EndingFailures::NotAZip(*this, server, ClientFolder);
    Open();
    LogCapture log;

    PressPlayPatch();

    const auto errors = log.Messages(Log::Level::Error);
    ASSERT_THAT(errors, Contains(::testing::HasSubstr("Unhandled exception extracting ")));
    // Takes the first error line that starts with the extraction prefix.
    const auto line = *std::find_if(errors.begin(), errors.end(), [](const std::string& m) {
        return m.rfind("Unhandled exception extracting ", 0) == 0;
    });
    // The archive's path lies in the download root and carries the twk- prefix.
    EXPECT_THAT(line, ::testing::HasSubstr((DownloadRoot() / "twk-").string()));
    EXPECT_THAT(line, ::testing::EndsWith(" to " + ClientFolder.string()));
    // The failed step ends the run, so no 1.2.0 archive is requested.
    EXPECT_TRUE(server.RequestsFor(PatchPath("1.2.0")).empty());
}

TEST_F(PatchingLoop, UnreadableDeletionListIsReportedAndTheStepCompletes) {
    // A folder where the list should be: it exists but cannot be read as a file.
    ServePatch("1.1.0", ZipBuilder().Folder("1.1.0.df").File("data/a.txt", "a"));
    Open();
    StatusRecorder statuses(Vm());
    LogCapture log;

    PressPlayPatch();

    // The cleanup error is shown as a status, and the step still completes afterwards.
    EXPECT_THAT(
        Subsequence(statuses.Values, {"Error cleaning up, contact support", "Update to v1.1.0 complete!"}),
        ElementsAre("Error cleaning up, contact support", "Update to v1.1.0 complete!"));
    EXPECT_TRUE(log.Contains(Log::Level::Error, "Unable to process deletion file"));
    EXPECT_EQ(ClientVersionFile(), "1.1.0");
    // A completed step triggers the reload, which finds the client up to date.
    EXPECT_EQ(Vm().PlayPatchBtnText(), "Play") << "the versions are reloaded after a completed step";
}

TEST_F(PatchingLoop, ArchiveWithoutExtrasUnpacksDeletesAndCompletes) {
    ServePatch("1.1.0", ZipBuilder().File("data/a.txt", "a"));
    Open();
    LogCapture log;

    PressPlayPatch();

    const auto messages = log.Messages();
    // Exactly one archive is deleted, and its path starts in the download root with the twk-
    // prefix.
    EXPECT_EQ(CountOf(messages, "Deleting patch file " + (DownloadRoot() / "twk-").string()), 1u);
    // Without a database patch or a deletion list in the archive, neither step runs.
    EXPECT_EQ(CountOf(messages, "Found an RDB patch"), 0u);
    EXPECT_EQ(CountOf(messages, "Processing "), 0u);
    EXPECT_EQ(ClientVersionFile(), "1.1.0");
    EXPECT_EQ(log.Count(Log::Level::Error), 0u);
}

TEST_F(PatchingLoop, NoStepFromTheInstalledVersionDownloadsNothingAndReloads) {
    Open();
    ASSERT_TRUE(Vm().IsClientUpdateRequired());
    server.ServeText(PatchMapPath, "0.9.0=1.0.0\n"); // the map changed after the check
    LogCapture log;

    PressPlayPatch();

    // No step starts at 1.0.0, so no archive is fetched, and the run ends with a single reload
    // that finds nothing to do.
    EXPECT_TRUE(server.RequestsFor(PatchPath("1.1.0")).empty());
    EXPECT_EQ(CountOf(log.Messages(), "Launcher version"), 1u);
    EXPECT_EQ(Vm().PlayPatchBtnText(), "Play");
    EXPECT_EQ(ClientVersionFile(), "1.0.0");
}

// A map whose step leads to a version the run has already reached: refused before its download.
struct CycleCase {
    const char* Name;
    // The patch map text that is served, with one from=to step per line.
    const char* Map;
    std::vector<std::string> Served;     // patch versions the server offers
    std::vector<std::string> Downloaded; // each fetched exactly once
    std::vector<std::string> NeverFetched;
    const char* Installed; // the version file at the end
    const char* Refused;   // the Error line
};

void PrintTo(const CycleCase& c, std::ostream* os) {
    *os << c.Name;
}

// Runs each cycle case as its own parameterised test.
class MapCycles : public PatchingLoop, public ::testing::WithParamInterface<CycleCase> {};

TEST_P(MapCycles, StepBackIsRefusedBeforeItsDownload) {
    const auto& c = GetParam();
    ServeVersions("1.0.0", c.Map);
    for (const auto& version : c.Served) {
        ServePatch(version, ZipBuilder().File("data/shared.txt", "from " + version));
    }
    Open();
    ASSERT_EQ(Vm().PlayPatchBtnText(), "Patch");
    LogCapture log;

    // The second press meets the same map and must refuse it the same way.
    for (int press = 0; press < 2; ++press) {
        // Tags any failure with the number of the press.
        SCOPED_TRACE(press);
        // Each press is checked against its own log only.
        log.Clear();
        PressPlayPatch();

        EXPECT_EQ(ClientVersionFile(), c.Installed);
        EXPECT_EQ(Vm().Status().toStdString(), "Patch map is broken, contact support");
        // The refusal is the only error line.
        EXPECT_THAT(log.Messages(Log::Level::Error), ElementsAre(c.Refused));
        EXPECT_EQ(CountOf(log.Messages(), "Launcher version"), 0u) << "no reload after a refused step";
        EXPECT_EQ(Vm().PlayPatchBtnText(), "Patch");
        EXPECT_FALSE(Vm().IsUiLocked());
        EXPECT_FALSE(Vm().ProgressIndeterminate());
        EXPECT_THAT(LeftDownloads(), ::testing::IsEmpty());
    }
    for (const auto& version : c.Downloaded) {
        EXPECT_EQ(server.RequestsFor(PatchPath(version)).size(), 1u) << version;
    }
    for (const auto& version : c.NeverFetched) {
        EXPECT_TRUE(server.RequestsFor(PatchPath(version)).empty()) << version;
    }
    // When any step was applied, shared.txt holds the content of the installed version's archive.
    if (!c.Served.empty() && c.Installed != std::string("1.0.0")) {
        EXPECT_EQ(TextFile::ReadAll(ClientFolder / "data/shared.txt"), std::string("from ") + c.Installed);
    }
}

// In BackToAnEarlierStep, 1.1.0 and 1.2.0 are applied, then 1.2.0=1.1.0 is refused; on the second
// press the run starts at 1.2.0 and meets only that refused step, so each archive is still fetched
// exactly once. In StepToItsOwnVersion, 1.0.0=1.0.0 is refused before its archive is ever
// requested.
INSTANTIATE_TEST_SUITE_P(
    Table, MapCycles,
    ::testing::Values(CycleCase{"BackToAnEarlierStep",
                                "1.0.0=1.1.0\n1.1.0=1.2.0\n1.2.0=1.1.0\n",
                                {"1.1.0", "1.2.0"},
                                {"1.1.0", "1.2.0"},
                                {},
                                "1.2.0",
                                "Patch map leads from v1.2.0 back to v1.1.0, not patching"},
                      CycleCase{"StepToItsOwnVersion",
                                "1.0.0=1.0.0\n",
                                {"1.0.0"},
                                {},
                                {"1.0.0"},
                                "1.0.0",
                                "Patch map leads from v1.0.0 back to v1.0.0, not patching"}),
    [](const auto& info) { return std::string(info.param.Name); });

// A withdrawn release: the map takes the client back to an older version and on from there, never
// to the withdrawn one again. Going back is what the map asks, not a circle.
TEST_F(PatchingLoop, OneWayStepBackIsTakenAndTheRunGoesOn) {
    SetClientVersion("1.2.0");
    // 1.2.0 steps back to 1.1.0, then on to 1.1.1. The run has not reached 1.1.0 before, so that
    // step is taken.
    ServeVersions("1.0.0", "1.2.0=1.1.0\n1.1.0=1.1.1\n");
    ServePatch("1.1.0", ZipBuilder().File("data/shared.txt", "from 1.1.0"));
    ServePatch("1.1.1", ZipBuilder().File("data/shared.txt", "from 1.1.1"));
    Open();
    ASSERT_EQ(Vm().PlayPatchBtnText(), "Patch");
    LogCapture log;

    PressPlayPatch();

    EXPECT_EQ(ClientVersionFile(), "1.1.1");
    EXPECT_EQ(TextFile::ReadAll(ClientFolder / "data/shared.txt"), "from 1.1.1");
    EXPECT_THAT(log.Messages(),
                IsSupersetOf({"Updating to v1.1.0 is complete", "Updating to v1.1.1 is complete"}));
    EXPECT_EQ(log.Count(Log::Level::Error), 0u);
    EXPECT_EQ(Vm().PlayPatchBtnText(), "Play");
    EXPECT_EQ(Vm().DisplayClientVersion(), "Client: v1.1.1");
}

TEST_F(PatchingLoop, AnotherDownloadOfTheSamePatchEndsTheRun) {
    ServePatch("1.1.0", ZipBuilder().File("data/a.txt", "a"));
    // The 3 s stall keeps the other download open while the press starts its own.
    server.AddFault(PatchPath("1.1.0"), Fault::StallBefore(std::chrono::seconds(3)));
    Open();
    // Another launcher, here a second client of the same patch server, is downloading it.
    HttpPatchServerService other(server.BaseUrl());
    // The other client downloads on a thread and deletes whatever it received. Any failure it
    // meets is swallowed, so the thread always ends.
    std::thread first([&] {
        try {
            LauncherTempDirectory::TryDelete(other.DownloadPatchAsync(VersionIdentifier::Parse("1.1.0")));
        } catch (...) {
        }
    });
    // The press starts only once the other download has reached the server.
    ASSERT_TRUE(WaitFor([&] { return !server.RequestsFor(PatchPath("1.1.0")).empty(); }));
    LogCapture log;

    PressPlayPatch();
    // The thread is joined before the checks, so its download has ended and its file is gone.
    first.join();

    EXPECT_EQ(Vm().Status(), "Another launcher is already downloading v1.1.0");
    EXPECT_TRUE(log.Contains(Log::Level::Warning, "Patch v1.1.0 is already being downloaded"));
    EXPECT_EQ(ClientVersionFile(), "1.0.0");
}

TEST_F(PatchingLoop, RunningClientStopsThePatchingBeforeAnything) {
    ::setenv("TWK_FAKE_CLIENT", "sleep=30000", 1);
    // Starts the test program with its sleep setting, so a client process is running during the
    // press.
    ProcessStartInfo info;
    info.FileName = TWK_FAKE_CLIENT;
    Process client = Process::Start(info);
    ::unsetenv("TWK_FAKE_CLIENT");
    // The launcher must see the client as running before the window opens.
    ASSERT_TRUE(WaitFor([] { return GameClientService::IsClientRunning(); }));
    Open();
    // The start-up's requests are cleared, so the empty check below covers only the press.
    server.ClearRequests();
    LogCapture log;

    PressPlayPatch();
    // The client is killed after the press and waited for, so it does not outlive the test.
    client.Kill();
    client.WaitForExit();

    EXPECT_EQ(Vm().Status(), "Close the game before updating");
    EXPECT_TRUE(log.Contains(Log::Level::Warning, "Not patching while TWK.Client is running"));
    EXPECT_TRUE(server.Requests().empty()) << "no map, no download";
    EXPECT_EQ(CountOf(log.Messages(), "Launcher version"), 0u) << "the versions are not reloaded";
    EXPECT_EQ(ClientVersionFile(), "1.0.0");
    EXPECT_FALSE(Vm().IsUiLocked());
}

} // namespace
