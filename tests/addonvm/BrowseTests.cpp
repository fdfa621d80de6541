/*
 * Drives the catalogue side of the addon view model against the local test server. It covers the
 * first page with its row states and paging labels, the result counts and the empty search, and
 * paging that keeps the search on display. It also covers a failed page load, operations dropped
 * while another runs, and destroying the view model during a stalled request. Each test publishes
 * addons, serves them as query pages, runs a browse call and then checks the view model's computed
 * properties.
 */
#include <gmock/gmock.h>

#include "AddonVmFixture.h"
#include "support/LogCapture.h"

using namespace twk;
using namespace twk::test;
using ::testing::ElementsAre;

namespace {

using BrowseTest = AddonVmTest;

TEST_F(BrowseTest, FirstPageShowsListingsWithTheirStatesAndPaging) {
    const auto installed = Publish(AddonSpec{.Number = 1, .Name = "Maps", .Version = "1.0.0"});
    InstallDirectly(installed);
    // The receipt on disk says 1.0.0 while the served listing says 1.2.0, which gives the row the
    // "Installed" state and, once selected, the "Update" label.
    const auto maps =
        Publish(AddonSpec{.Number = 1, .Name = "Maps", .Version = "1.2.0"}); // newer than the receipt
    const auto chat = Publish(AddonSpec{.Number = 2, .Name = "Chat", .Author = "Bo"});
    ServePage("", 1, {maps, chat}, true);

    Await(Vm().BrowseAsync(true));

    EXPECT_THAT(RowTexts(), ElementsAre("Maps | Installed", "Chat | By Bo"));
    EXPECT_EQ(Vm().Status(), "");
    EXPECT_FALSE(Vm().HasStatus());
    EXPECT_FALSE(Vm().HasError());
    EXPECT_FALSE(Vm().Busy());
    EXPECT_FALSE(Vm().IsEmpty());
    EXPECT_EQ(Vm().SelectedTab(), 0);
    EXPECT_TRUE(Vm().IsBrowse());
    EXPECT_EQ(Vm().ResultsLabel(), "2 addons on this page");
    EXPECT_EQ(Vm().PageLabel(), "Page 1");
    EXPECT_TRUE(Vm().ShowPagination());
    EXPECT_TRUE(Vm().CanNext());
    EXPECT_FALSE(Vm().CanPrevious());
    EXPECT_FALSE(Vm().HasSelection());
    // With no selection at all, SelectionMeta already holds the same text that unmanaged rows
    // show.
    EXPECT_EQ(Vm().SelectionMeta(), "Manually installed package");

    // The installed listing offers its newer release as an update.
    Vm().SetSelected(Row("Maps"));
    EXPECT_EQ(Vm().InstallLabel(), "Update");
    EXPECT_TRUE(Vm().HasInstallAction());
    EXPECT_TRUE(Vm().HasUninstallAction());
    EXPECT_TRUE(Vm().CanInstall());
    EXPECT_EQ(Vm().SelectionMeta(), "Installed version 1.0.0");
    // The row's Version is the installed receipt's 1.0.0, not the listing's 1.2.0.
    EXPECT_EQ(Row("Maps")->Version(), "1.0.0");

    Vm().SetSelected(Row("Chat"));
    EXPECT_EQ(Vm().InstallLabel(), "Install");
    EXPECT_FALSE(Vm().HasUninstallAction());
    EXPECT_EQ(Vm().SelectionMeta(), QString::fromUtf8("By Bo \u00b7 Version 1.0.0"));
}

TEST_F(BrowseTest, ResultCountsAndTheEmptySearch) {
    const auto one = Publish(AddonSpec{.Number = 1, .Name = "Only"});
    ServePage("only", 1, {one});
    ServePage("nothing here", 1, {});

    Vm().SetQuery("only");
    Await(Vm().BrowseAsync(true));
    // A count of one takes the singular "addon", while zero and two take "addons".
    EXPECT_EQ(Vm().ResultsLabel(), "1 addon on this page");
    // There is one page and no further page, so the pagination block is hidden.
    EXPECT_FALSE(Vm().ShowPagination());
    EXPECT_FALSE(Vm().CanNext());

    Vm().SetQuery("nothing here");
    Await(Vm().BrowseAsync(true));
    EXPECT_TRUE(Vm().Rows()->IsEmpty());
    EXPECT_TRUE(Vm().IsEmpty());
    EXPECT_EQ(Vm().ResultsLabel(), "0 addons on this page");
    EXPECT_EQ(Vm().Status(), "No addons found. Try another search.");
    EXPECT_TRUE(Vm().HasStatus());
    EXPECT_FALSE(Vm().HasError());
}

TEST_F(BrowseTest, PagingKeepsTheSearchOnDisplay) {
    const auto a = Publish(AddonSpec{.Number = 1, .Name = "A"});
    const auto b = Publish(AddonSpec{.Number = 2, .Name = "B"});
    ServePage("ui", 1, {a}, true);
    ServePage("ui", 2, {b}, false);

    Vm().SetQuery("ui");
    Await(Vm().BrowseAsync(true));
    // Typing into the search box does not change the pages of the search on display.
    Vm().SetQuery("something else");
    Await(Vm().NextAsync());
    EXPECT_THAT(RowTexts(), ElementsAre("B | By Ann"));
    EXPECT_EQ(Vm().PageLabel(), "Page 2");
    EXPECT_TRUE(Vm().CanPrevious());
    EXPECT_FALSE(Vm().CanNext());
    EXPECT_TRUE(Vm().ShowPagination());

    // Next on the last page is no operation at all.
    server.ClearRequests();
    // The status is set first so the check can show that Next on the last page starts nothing: no
    // "Loading…" replaces it, and the future is already finished.
    Vm().SetStatus("kept");
    auto next = Vm().NextAsync();
    EXPECT_TRUE(next.isFinished());
    EXPECT_EQ(Vm().Status(), "kept");

    // The page on display again, without a reset.
    Await(Vm().BrowseAsync(false));
    EXPECT_EQ(Vm().PageLabel(), "Page 2");
    // Exactly one request for page 2 since ClearRequests shows that BrowseAsync(false) reloads the
    // current page rather than going back to page 1.
    EXPECT_EQ(server.RequestsFor(PagePath("ui", 2)).size(), 1u);

    Await(Vm().PreviousAsync());
    EXPECT_THAT(RowTexts(), ElementsAre("A | By Ann"));
    EXPECT_EQ(Vm().PageLabel(), "Page 1");

    // Previous on page 1 does nothing: no request and no "Loading…".
    server.ClearRequests();
    Vm().SetStatus("");
    auto previous = Vm().PreviousAsync();
    EXPECT_TRUE(previous.isFinished());
    EXPECT_EQ(Vm().Status(), "");
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(BrowseTest, AFailedSearchKeepsTheListAndShowsTheFailure) {
    const auto a = Publish(AddonSpec{.Number = 1, .Name = "A"});
    ServePage("", 1, {a}, true);
    Await(Vm().BrowseAsync(true));
    Vm().SetSelected(Row("A"));
    // Page 2 answers 503, so NextAsync fails while page 1 is still on display.
    server.AddFault(PagePath("", 2), Fault::WithStatus(503));
    LogCapture log;

    Await(Vm().NextAsync());

    EXPECT_TRUE(Vm().HasError());
    EXPECT_THAT(Vm().Status().toStdString(), ::testing::HasSubstr("503"));
    EXPECT_THAT(RowTexts(), ElementsAre("A | By Ann"));
    // After the failure the label still reads page 1, and the rows and the selection are the ones
    // from before.
    EXPECT_EQ(Vm().PageLabel(), "Page 1");
    EXPECT_TRUE(Vm().HasSelection());
    EXPECT_FALSE(Vm().Busy());
    EXPECT_TRUE(log.Contains(Log::Level::Error, "Addon manager operation failed"));

    // The next operation starts without the error.
    Await(Vm().BrowseAsync(true));
    EXPECT_FALSE(Vm().HasError());
    EXPECT_EQ(Vm().Status(), "");
}

TEST_F(BrowseTest, AnOperationStartedWhileAnotherRunsIsDropped) {
    const auto a = Publish(AddonSpec{.Number = 1, .Name = "A"});
    ServePage("", 1, {a}, true);
    // The 700 ms stall holds the first browse open long enough for every call below to arrive
    // while it is busy.
    server.AddFault(PagePath("", 1), Fault::StallBefore(std::chrono::milliseconds(700)));

    auto running = Vm().BrowseAsync(true);
    EXPECT_TRUE(Vm().Busy());
    EXPECT_EQ(Vm().Status(), QString::fromUtf8("Loading\u2026"));
    // CanNext is false while busy, even though the served page says more pages follow.
    EXPECT_FALSE(Vm().CanNext());

    // Each of the five calls returns a future that is already finished and leaves Busy and the
    // "Loading…" status as they were.
    for (auto dropped : {Vm().InstalledAsync(), Vm().BrowseAsync(true), Vm().UpdateAllAsync(),
                         Vm().InstallAsync(), Vm().UninstallAsync()}) {
        EXPECT_TRUE(dropped.isFinished());
    }
    EXPECT_TRUE(Vm().Busy());
    EXPECT_EQ(Vm().Status(), QString::fromUtf8("Loading\u2026"));

    Await(running);
    EXPECT_FALSE(Vm().Busy());
    EXPECT_TRUE(Vm().IsBrowse());
    // One page request and no listing request show that neither the second browse nor the install
    // reached the server.
    EXPECT_EQ(server.RequestsFor(PagePath("", 1)).size(), 1u);
    EXPECT_TRUE(server.RequestsFor(a.ListingPath).empty());
}

TEST_F(BrowseTest, DestroyingTheViewModelEndsARunningSearch) {
    ServePage("", 1, {});
    // With a 30 second stall, finishing in under 10 seconds can only come from the view model
    // ending the request when it is destroyed.
    server.AddFault(PagePath("", 1), Fault::StallBefore(std::chrono::seconds(30)));
    auto running = Vm().BrowseAsync(true);
    const auto started = std::chrono::steady_clock::now();
    vm.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_TRUE(running.isFinished());
}

} // namespace
