/*
 * Checks the service that merges server entries from a local servers.json with the entries a
 * portal returns at /api/status. Each case writes its files by relative name and starts a local
 * test server before the service is built. A table of cases pins down the merge order, the
 * handling of duplicate names, and the exact errors and warnings logged for each kind of bad
 * input. Further tests cover reading a single entry, an address file that overrides the built-in
 * portal address, a cap on the answer's size, and cancellation before and during the portal
 * request. The last tests check that a status announces a property change only when the value
 * really differs.
 */
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "status/ServerStatusService.h"
#include "support/Exceptions.h"
#include "support/LogCapture.h"
#include "support/TestServer.h"
#include "support/TextFile.h"
#include "support/WaitUntil.h"
#include "support/WorkingFolder.h"

using namespace twk;
using namespace twk::test;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// "name:port" for each entry, so a table can say which source an entry came from.
std::vector<std::string> Describe(const std::vector<std::shared_ptr<ServerStatus>>& statuses) {
    std::vector<std::string> described;
    for (const auto& s : statuses) {
        described.push_back(s->ServerName().value_or("<null>") + ":" + std::to_string(s->LoginPort()));
    }
    return described;
}

struct SourceCase {
    const char* Name;
    // std::nullopt writes no servers.json at all, which differs from writing the text "null".
    std::optional<std::string> LocalFile; // servers.json
    // HTTP status the test server answers with; any value other than 200 makes the portal fail.
    int PortalStatus;
    std::string PortalBody;
    std::vector<std::string> Expected;
    std::vector<std::string> Errors;
    // Defaults to empty, so only the case that expects warnings has to list them.
    std::vector<std::string> Warnings = {};
};

// GoogleTest prints parameters with this, so a failing case shows its name instead of a dump of
// the struct's bytes.
void PrintTo(const SourceCase& c, std::ostream* os) {
    *os << c.Name;
}

// Only the first line of each logged message is compared, so any failure text attached after a
// line feed does not matter here.
const std::string LocalError = "Failed to parse local server configuration";
const std::string PortalError = "Unable to get server status from TWK API endpoint";

class ServerSources : public InWorkingFolder, public ::testing::WithParamInterface<SourceCase> {};

TEST_P(ServerSources, MergeLocalFirstOnePerName) {
    const auto& c = GetParam();
    TestServer portal;
    // The answer is registered before the service exists, so the first request already gets it.
    portal.ServeText("/api/status", c.PortalBody, c.PortalStatus, "application/json");
    if (c.LocalFile) {
        TextFile::WriteAll("servers.json", *c.LocalFile);
    }
    // Created after the files are written, so it holds only what GetServerStatuses logs.
    LogCapture log;

    const auto statuses = ServerStatusService(portal.BaseUrl()).GetServerStatuses();

    // Exact vector equality, so order counts: local entries come first, then the portal entries
    // whose names are still free.
    EXPECT_EQ(Describe(statuses), c.Expected);
    EXPECT_EQ(log.Messages(Log::Level::Error), c.Errors);
    EXPECT_EQ(log.Messages(Log::Level::Warning), c.Warnings);
}

// The second entry spells its member names in other letter cases and carries an unknown member, so
// members must be matched without regard to case and extra ones ignored; both entries still come
// out as Alpha:7000 and Beta:7001.
const std::string TwoServers =
    R"({"data": [{"loginIp": "a.example", "loginPort": 7000, "serverName": "Alpha", "count": 12},
                 {"LOGINIP": "b.example", "LoginPort": 7001, "SERVERNAME": "Beta", "Count": 0, "extra": true}]})";

// The cases show the following rules. A local ALPHA displaces the portal's Alpha, and the same
// holds for non-ASCII names that differ only in case. Within the portal the first of two equal
// names is kept. A missing, null or empty data list, or a null answer, gives nothing and logs
// nothing. A failed or non-JSON portal answer logs one error and keeps the local entries. A port
// sent as text drops the whole portal answer. A bad local file logs its own error and keeps the
// portal entries. Each nameless or null entry is skipped with a warning.
INSTANTIATE_TEST_SUITE_P(
    Table, ServerSources,
    ::testing::Values(
        SourceCase{"PortalOnly", std::nullopt, 200, TwoServers, {"Alpha:7000", "Beta:7001"}, {}},
        SourceCase{"LocalWinsOverPortalWhateverTheCase",
                   R"([{"loginIp": "local", "loginPort": 1, "serverName": "ALPHA", "count": 0}])",
                   200,
                   TwoServers,
                   {"ALPHA:1", "Beta:7001"},
                   {}},
        SourceCase{"LocalWinsOverPortalWhateverTheCaseInAnyScript",
                   R"([{"loginIp": "local", "loginPort": 1, "serverName": "\u00c4GIR \u0416", "count": 0}])",
                   200,
                   R"({"data": [{"serverName": "\u00e4gir \u0436", "loginPort": 2},
                                {"serverName": "\u00c4gir \u0436", "loginPort": 3}]})",
                   {"\u00C4GIR \u0416:1"},
                   {}},
        SourceCase{
            "FirstOfTwoPortalEntriesKept",
            std::nullopt,
            200,
            R"({"data": [{"serverName": "Gamma", "loginPort": 1}, {"serverName": "gamma", "loginPort": 2}]})",
            {"Gamma:1"},
            {}},
        SourceCase{"DataMissing", std::nullopt, 200, R"({"other": []})", {}, {}},
        SourceCase{"DataNull", std::nullopt, 200, R"({"data": null})", {}, {}},
        SourceCase{"DataEmpty", std::nullopt, 200, R"({"data": []})", {}, {}},
        SourceCase{"AnswerNull", std::nullopt, 200, "null", {}, {}},
        SourceCase{"PortalFails",
                   R"([{"serverName": "Local", "loginPort": 5}])",
                   500,
                   TwoServers,
                   {"Local:5"},
                   {PortalError}},
        SourceCase{"PortalNotJson",
                   R"([{"serverName": "Local", "loginPort": 5}])",
                   200,
                   "<html>",
                   {"Local:5"},
                   {PortalError}},
        SourceCase{"PortSentAsText",
                   std::nullopt,
                   200,
                   R"({"data": [{"serverName": "A", "loginPort": "7000"}]})",
                   {},
                   {PortalError}},
        SourceCase{"LocalNull", "null", 200, TwoServers, {"Alpha:7000", "Beta:7001"}, {LocalError}},
        SourceCase{"LocalNotJson", "[{", 200, TwoServers, {"Alpha:7000", "Beta:7001"}, {LocalError}},
        SourceCase{"NamelessPortalEntrySkipped",
                   std::nullopt,
                   200,
                   R"({"data": [{"serverName": "A", "loginPort": 1}, {"loginPort": 2}, null,
                                {"serverName": null}, {"serverName": "B", "loginPort": 3}]})",
                   {"A:1", "B:3"},
                   {},
                   std::vector<std::string>(3, "Skipping a server entry without a server name")}),
    [](const auto& info) { return std::string(info.param.Name); });

// FromJson returns a pointer, so null is checked first and the member checks stay meaningful.
TEST(ServerStatusJson, ReadsEveryMember) {
    const auto status = ServerStatus::FromJson(Json::Parse(
        R"({"loginIp": "play.example", "loginPort": 7500, "serverName": "Test Realm", "count": 42})"));
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->LoginIp(), "play.example");
    EXPECT_EQ(status->LoginPort(), 7500);
    EXPECT_EQ(status->ServerName(), "Test Realm");
    EXPECT_EQ(status->Count(), 42);
}

class PortalAddress : public InWorkingFolder {
protected:
    // Every test in this fixture gets a portal that already answers with TwoServers.
    TestServer portal;
    void SetUp() override {
        InWorkingFolder::SetUp();
        portal.ServeText("/api/status", TwoServers, 200, "application/json");
    }
};

// The trailing line feed must be trimmed from the address; the single recorded request shows the
// file's address was used once.
TEST_F(PortalAddress, FileWithALineEndStillWorks) {
    TextFile::WriteAll("apiServer.txt", portal.BaseUrl() + "\n");
    LogCapture log;
    // The built-in address points nowhere, so only the file's address can answer.
    const auto statuses = ServerStatusService("http://127.0.0.1:1").GetServerStatuses();
    EXPECT_THAT(Describe(statuses), ElementsAre("Alpha:7000", "Beta:7001"));
    EXPECT_THAT(log.Messages(Log::Level::Error), IsEmpty());
    EXPECT_EQ(portal.RequestsFor("/api/status").size(), 1u);
}

// An address without a scheme is still used in place of the working built-in one: the request
// fails and logs the portal error. A local entry without loginPort reads as port 0.
TEST_F(PortalAddress, RelativeAddressLeavesLocalEntriesOnly) {
    TextFile::WriteAll("apiServer.txt", "portal.example");
    TextFile::WriteAll("servers.json", R"([{"serverName": "Local"}])");
    LogCapture log;
    const auto statuses = ServerStatusService(portal.BaseUrl()).GetServerStatuses();
    EXPECT_THAT(Describe(statuses), ElementsAre("Local:0"));
    EXPECT_EQ(log.Messages(Log::Level::Error), std::vector<std::string>{PortalError});
}

// The portal streams a 64 MiB body, which is more than the service accepts. The request is
// refused, and exactly one line is logged in total.
TEST_F(PortalAddress, AnOverlongAnswerIsRefusedAndLocalEntriesStay) {
    TextFile::WriteAll("servers.json", R"([{"serverName": "Local"}])");
    portal.AddFault("/api/status", Fault::Endless(std::int64_t{64} << 20));
    LogCapture log;

    const auto statuses = ServerStatusService(portal.BaseUrl()).GetServerStatuses();

    EXPECT_THAT(Describe(statuses), ElementsAre("Local:0"));
    // Lines() rather than Messages(), because the exception type and the refusal text sit in the
    // attached failure after the first line.
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0].Text, ::testing::StartsWith(PortalError));
    EXPECT_THAT(lines[0].Text, ::testing::HasSubstr("HttpRequestException"));
    EXPECT_THAT(lines[0].Text, ::testing::HasSubstr(BodyCapRefusal));
}

// The stop is requested before the call. Cancelling while the address file is read escapes as
// OperationCanceledException instead of being logged.
TEST_F(PortalAddress, StopWhileTheAddressFileIsReadFailsTheCall) {
    TextFile::WriteAll("apiServer.txt", portal.BaseUrl());
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(ServerStatusService(portal.BaseUrl()).GetServerStatuses(stop.get_token()),
                 OperationCanceledException);
}

// The portal stalls for 30 seconds. The canceller waits until the request has arrived and then
// stops it, so the cancellation hits during the request.
TEST_F(PortalAddress, StopDuringThePortalRequestKeepsLocalEntries) {
    TextFile::WriteAll("servers.json", R"([{"serverName": "Local"}])");
    portal.AddFault("/api/status", Fault::StallBefore(std::chrono::seconds(30)));
    std::stop_source stop;
    std::jthread canceller([&] {
        EXPECT_TRUE(WaitUntil([&] { return !portal.RequestsFor("/api/status").empty(); }));
        stop.request_stop();
    });
    LogCapture log;
    const auto started = std::chrono::steady_clock::now();

    const auto statuses = ServerStatusService(portal.BaseUrl()).GetServerStatuses(stop.get_token());

    // The call must return well before the stall ends, proving that the stop reaches the running
    // request.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_THAT(Describe(statuses), ElementsAre("Local:0"));
    // Unlike a stop during the file read, a stop during the request is logged as an ordinary
    // portal failure and the local entries are returned.
    EXPECT_EQ(log.Messages(Log::Level::Error), std::vector<std::string>{PortalError});
}

// Each setter is called first with the current value and then with a new one. Exactly one
// notification per property is expected, in setter order, and none after unsubscribing.
TEST(ServerStatusNotification, OnlyRealChangesAreAnnounced) {
    ServerStatus status(std::nullopt, 7500, "Alpha", 3);
    std::vector<std::string> changes;
    const auto id = status.SubscribePropertyChanged([&](ServerStatus& sender, std::string_view name) {
        EXPECT_EQ(&sender, &status);
        changes.emplace_back(name);
    });

    status.SetCount(3);
    status.SetCount(4);
    status.SetLoginIp(std::nullopt);
    status.SetLoginIp(""); // null and empty text differ
    status.SetLoginPort(7500);
    status.SetLoginPort(7501);
    status.SetServerName("Alpha");
    status.SetServerName("alpha"); // compared ordinally
    EXPECT_THAT(changes, ElementsAre("Count", "LoginIp", "LoginPort", "ServerName"));

    status.UnsubscribePropertyChanged(id);
    status.SetCount(5);
    EXPECT_EQ(changes.size(), 4u);
    EXPECT_EQ(status.Count(), 5);
}

// The id is captured by reference and assigned once the subscription returns, so the handler can
// remove itself during its first call; the second SetCount then reaches no one.
TEST(ServerStatusNotification, HandlersMayUnsubscribeThemselves) {
    ServerStatus status;
    int calls = 0;
    ServerStatus::SubscriptionId id = 0;
    id = status.SubscribePropertyChanged([&](ServerStatus& sender, std::string_view) {
        ++calls;
        sender.UnsubscribePropertyChanged(id);
    });
    status.SetCount(1);
    status.SetCount(2);
    EXPECT_EQ(calls, 1);
}

} // namespace
