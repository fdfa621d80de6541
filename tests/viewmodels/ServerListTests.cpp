/*
 * Tests how the main window view model merges each server status answer into its server table and
 * selection. Answer sets what the fake server returns, Refresh awaits one update pass, and Names
 * and Selected read the result back as plain strings. Rows are matched by exact, case-sensitive
 * server name. A row that stays is the same object, and only its changed fields notify. New names
 * are appended and missing names are removed. The tests also cover the local servers.json entries
 * coming before the portal's answer, and the rule that only a repeated empty answer clears the
 * table.
 */
#include <QSignalSpy>

#include <gmock/gmock.h>

#include "ViewModelFixture.h"
#include "support/LogCapture.h"

using namespace twk;
using namespace twk::test;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

class ServerListTest : public ViewModelTest {
protected:
    // Only replaces the canned reply on StatusPath; nothing changes in the view model until the
    // next Refresh.
    void Answer(const std::vector<Server>& servers) {
        server.ServeText(StatusPath, StatusJson(servers), 200, "application/json");
    }
    // The empty stop token means the pass cannot be cancelled, and Await blocks until the merge
    // has finished, so checks after it see the settled table.
    void Refresh() { Await(Vm().UpdateServersAsync({})); }
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (const auto& row : Vm().Servers()->Items()) {
            // A row without a name reads as "<null>", so a comparison fails readably instead of
            // throwing.
            names.push_back(row->ServerName().value_or("<null>"));
        }
        return names;
    }
    std::string Selected() {
        const auto selected = Vm().SelectedServer();
        return selected ? selected->ServerName().value_or("<null>") : "<none>";
    }
};

TEST_F(ServerListTest, SameServersKeepTheirRowsAndOnlyChangedFieldsNotify) {
    Answer({{"Alpha", "127.0.0.1", 7000, 12}, {"Beta", "10.0.0.2", 7001, 3}});
    Refresh();
    // Rows are held as shared pointers so later EXPECT_EQ checks identity and proves the merge
    // reused the objects.
    const auto alpha = Vm().Servers()->At(0);
    const auto beta = Vm().Servers()->At(1);
    // Beta is picked rather than the default first row, so a kept selection is visible as such.
    Vm().SetSelectedServer(beta);
    std::vector<std::string> alphaChanges;
    std::vector<std::string> betaChanges;
    alpha->SubscribePropertyChanged(
        [&](ServerStatus&, std::string_view name) { alphaChanges.emplace_back(name); });
    beta->SubscribePropertyChanged(
        [&](ServerStatus&, std::string_view name) { betaChanges.emplace_back(name); });
    // The spies are made after the first refresh, so they count only the second merge's signals.
    QSignalSpy cells(Vm().Servers(), &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(Vm().Servers(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(Vm().Servers(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy selection(&Vm(), &launcher::MainWindowViewModel::SelectedServerChanged);

    // Alpha's player count goes from 12 to 15 and nothing else changes; Beta gets a new address
    // and port but keeps its count of 3.
    Answer({{"Alpha", "127.0.0.1", 7000, 15}, {"Beta", "10.0.0.3", 7002, 3}});
    Refresh();

    EXPECT_EQ(Vm().Servers()->At(0), alpha);
    EXPECT_EQ(Vm().Servers()->At(1), beta);
    EXPECT_THAT(alphaChanges, ElementsAre("Count"));
    // This pins the order in which the merge raises Beta's notifications: port before address.
    EXPECT_THAT(betaChanges, ElementsAre("LoginPort", "LoginIp"));
    EXPECT_EQ(alpha->Count(), 15);
    EXPECT_EQ(beta->LoginIp(), "10.0.0.3");
    // Only the player count is a shown cell that changed.
    ASSERT_EQ(cells.count(), 1);
    // Beta's address and port raise property notifications but no cell change, so the one
    // dataChanged points at row 0 in CountColumn, the same cell that column 1 reads back as 15.
    EXPECT_EQ(cells[0][0].value<QModelIndex>(), Vm().Servers()->index(0, launcher::ServerList::CountColumn));
    EXPECT_EQ(Vm().Servers()->data(Vm().Servers()->index(0, 1)).toInt(), 15);
    EXPECT_EQ(inserted.count(), 0);
    EXPECT_EQ(removed.count(), 0);
    // The selection object is unchanged and no SelectedServerChanged fires, because the merge kept
    // Beta's row.
    EXPECT_EQ(Vm().SelectedServer(), beta);
    EXPECT_EQ(selection.count(), 0);
}

TEST_F(ServerListTest, FirstAnswerSelectsTheFirstRowAndLogsEachServer) {
    // The IPv6 loopback address is logged with IA 0, while the IPv4 address is logged with a
    // nonzero number.
    Answer({{"Alpha", "127.0.0.1", 7000, 12}, {"Beta", "::1", 7001, 0}});
    // Capture starts after Answer, so only the refresh's own messages are recorded.
    LogCapture log;

    Refresh();

    EXPECT_THAT(Names(), ElementsAre("Alpha", "Beta"));
    // With nothing selected before, the first answer selects row 0.
    EXPECT_EQ(Selected(), "Alpha");
    EXPECT_THAT(log.Messages(Log::Level::Information),
                ElementsAre("Updating server list",
                            "Found 2 server(s):", "Alpha - 127.0.0.1:7000 (IA 16777343 IP 7000) - 12 players",
                            "Beta - ::1:7001 (IA 0 IP 7001) - 0 players"));
    EXPECT_EQ(Vm().Servers()->headerData(0, Qt::Horizontal).toString(), "Server");
    EXPECT_EQ(Vm().Servers()->headerData(1, Qt::Horizontal).toString(), "Players");
}

// One table row: the first answer, the name to select after it, the second answer, whether to
// imitate the window's table, and the row names and selection expected afterwards.
struct MergeCase {
    const char* Name;
    std::vector<Server> First;
    std::string SelectFirst;
    std::vector<Server> Second;
    bool TableClearsRemovedSelection; // the window's table writes its emptied selection back
    std::vector<std::string> Rows;
    std::string Selected;
};

// gtest prints the case name on failure instead of the struct's raw bytes.
void PrintTo(const MergeCase& c, std::ostream* os) {
    *os << c.Name;
}

class Merges : public ServerListTest, public ::testing::WithParamInterface<MergeCase> {};

TEST_P(Merges, RowsFollowTheAnswerAndTheSelectionFollowsTheName) {
    const auto& c = GetParam();
    Answer(c.First);
    Refresh();
    Vm().SetSelectedServer(Vm().Servers()->FindByName(c.SelectFirst));
    if (c.TableClearsRemovedSelection) {
        // This imitates the window's table. Just before rows go, it clears the selection if the
        // selected row lies in the inclusive range first..last. Using &Vm() as the context object
        // ties the connection's lifetime to the view model.
        QObject::connect(Vm().Servers(), &QAbstractItemModel::rowsAboutToBeRemoved, &Vm(),
                         [this](const QModelIndex&, int first, int last) {
                             const int selected = Vm().Servers()->IndexOf(Vm().SelectedServer().get());
                             if (selected >= first && selected <= last) {
                                 Vm().SetSelectedServer(nullptr);
                             }
                         });
    }
    // A copy of the rows before the second answer, kept for the identity check below.
    const auto kept = Vm().Servers()->Items();

    Answer(c.Second);
    Refresh();

    EXPECT_EQ(Names(), c.Rows);
    EXPECT_EQ(Selected(), c.Selected);
    // Rows that stay are the objects the table already shows.
    for (const auto& row : Vm().Servers()->Items()) {
        for (const auto& old : kept) {
            // Only rows whose names appear in both answers are compared.
            if (old->ServerName() == row->ServerName()) {
                EXPECT_EQ(old, row);
            }
        }
    }
}

const std::vector<Server> AlphaBetaGamma = {
    {"Alpha", "127.0.0.1", 7000, 1}, {"Beta", "127.0.0.2", 7001, 2}, {"Gamma", "127.0.0.3", 7002, 3}};

// For example, in RenamedServerIsANewRowAtTheEnd, Alpha becomes Omega at the same address. Alpha
// is removed and Omega is appended after Beta and Gamma. The table clears the removed selection,
// and the selection then falls back to the first row, Beta.
INSTANTIATE_TEST_SUITE_P(
    Table, Merges,
    ::testing::Values(MergeCase{"NewServerAppendedAtTheEnd",
                                {{"Beta", "127.0.0.2", 7001, 2}},
                                "Beta",
                                AlphaBetaGamma,
                                false,
                                {"Beta", "Alpha", "Gamma"},
                                "Beta"},
                      MergeCase{"SelectedServerGoneWithATableClearsToTheFirstRow",
                                AlphaBetaGamma,
                                "Beta",
                                {{"Alpha", "127.0.0.1", 7000, 1}, {"Gamma", "127.0.0.3", 7002, 3}},
                                true,
                                {"Alpha", "Gamma"},
                                "Alpha"},
                      MergeCase{"SelectedServerGoneWithoutATableStaysSelected",
                                AlphaBetaGamma,
                                "Beta",
                                {{"Alpha", "127.0.0.1", 7000, 1}, {"Gamma", "127.0.0.3", 7002, 3}},
                                false,
                                {"Alpha", "Gamma"},
                                "Beta"},
                      MergeCase{"RenamedServerIsANewRowAtTheEnd",
                                AlphaBetaGamma,
                                "Alpha",
                                {{"Omega", "127.0.0.1", 7000, 1},
                                 {"Beta", "127.0.0.2", 7001, 2},
                                 {"Gamma", "127.0.0.3", 7002, 3}},
                                true,
                                {"Beta", "Gamma", "Omega"},
                                "Beta"},
                      MergeCase{"NamesDifferingInCaseAreDifferentServers",
                                {{"alpha", "127.0.0.1", 7000, 1}},
                                "alpha",
                                {{"Alpha", "127.0.0.1", 7000, 1}},
                                true,
                                {"Alpha"},
                                "Alpha"}),
    [](const auto& info) { return std::string(info.param.Name); });

// The fixture's first answer selects Alpha, which is held so the selection can be checked after
// the table empties.
TEST_F(ServerListTest, FirstEmptyAnswerKeepsTheRowsAndEachFurtherOneClears) {
    Answer({{"Alpha", "127.0.0.1", 7000, 12}});
    Refresh();
    const auto alpha = Vm().SelectedServer();
    LogCapture log;

    // The first empty answer only logs "No servers found" and leaves the rows in place.
    Answer({});
    Refresh();
    EXPECT_THAT(Names(), ElementsAre("Alpha"));
    EXPECT_THAT(log.Messages(Log::Level::Information),
                ElementsAre("Updating server list", "No servers found"));

    // The second and third empty answers both clear and log the extra line, so the empty count
    // keeps growing after a clear rather than restarting.
    for (int again = 0; again < 2; ++again) {
        log.Clear();
        Refresh();
        EXPECT_THAT(Names(), IsEmpty());
        EXPECT_THAT(log.Messages(Log::Level::Information),
                    ElementsAre("Updating server list", "No servers found",
                                "Still unable to find servers. Clearing server list."));
    }
    EXPECT_EQ(Vm().SelectedServer(), alpha); // only a table lets go of a cleared row

    // One answer with servers resets the count of empty ones.
    Answer({{"Alpha", "127.0.0.1", 7000, 12}});
    Refresh();
    Answer({});
    Refresh();
    // A single empty answer after a non-empty one keeps the rows again.
    EXPECT_THAT(Names(), ElementsAre("Alpha"));
}

TEST_F(ServerListTest, HostNameAddressIsLoggedWithoutANumberAndTheRefreshGoesOn) {
    // Host names come from the local list, which takes any text as an address.
    TextFile::WriteAll(
        "servers.json",
        R"([{"loginIp": "127.0.0.9", "loginPort": 9000, "serverName": "Local", "count": 4},)"
        R"( {"loginIp": "realm.example", "loginPort": 7500, "serverName": "Test Realm", "count": 0},)"
        R"( {"loginIp": "", "loginPort": 7600, "serverName": "Blank", "count": 1},)"
        R"( {"loginPort": 7700, "serverName": "Nameless", "count": 2},)"
        R"( {"loginIp": "::1", "loginPort": 9001, "serverName": "Six", "count": 5}])");
    Answer({{"Alpha", "127.0.0.1", 7000, 12}});
    LogCapture log;

    Refresh();

    // Local entries come first in file order, followed by the portal's Alpha; the first local row
    // is selected.
    EXPECT_THAT(Names(), ElementsAre("Local", "Test Realm", "Blank", "Nameless", "Six", "Alpha"));
    EXPECT_EQ(Selected(), "Local");
    EXPECT_THAT(log.Messages(Log::Level::Information),
                ElementsAre("Updating server list",
                            "Found 6 server(s):", "Local - 127.0.0.9:9000 (IA 150995071 IP 9000) - 4 players",
                            "Test Realm - realm.example:7500 (IA n/a IP 7500) - 0 players",
                            "Blank - :7600 (IA n/a IP 7600) - 1 players",
                            "Nameless - :7700 (IA n/a IP 7700) - 2 players",
                            "Six - ::1:9001 (IA 0 IP 9001) - 5 players",
                            "Alpha - 127.0.0.1:7000 (IA 16777343 IP 7000) - 12 players"));
    // The host name entry causes no Error line at all.
    EXPECT_EQ(log.Count(Log::Level::Error), 0u);
    EXPECT_EQ(Vm().Servers()->FindByName("Test Realm")->LoginIp(), "realm.example");

    // The next refresh merges the same rows again rather than stopping at the host name.
    const auto realm = Vm().Servers()->FindByName("Test Realm");
    // The second answer changes only Alpha's count, which checks that the merge still runs past
    // the host name row.
    Answer({{"Alpha", "127.0.0.1", 7000, 30}});
    Refresh();
    EXPECT_EQ(Vm().Servers()->FindByName("Test Realm"), realm);
    EXPECT_EQ(Vm().Servers()->FindByName("Alpha")->Count(), 30);
}

// No Answer call is made here: the fixture's default status reply supplies Alpha.
TEST_F(ServerListTest, LocalServerListComesFirst) {
    TextFile::WriteAll("servers.json",
                       R"([{"loginIp": "127.0.0.9", "loginPort": 9000, "serverName": "Local", "count": 0}])");
    Refresh();
    EXPECT_THAT(Names(), ElementsAre("Local", "Alpha"));
    EXPECT_EQ(Selected(), "Local");
}

} // namespace
