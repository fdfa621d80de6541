/*
 * Exercises the installed tab of the addon view model and its install, uninstall and update-all
 * operations. Each test installs addons directly through AddonInstallation, then republishes,
 * withdraws or breaks their catalogue entries on the test server. It then runs one view-model
 * operation and checks the row states, the status text, the folders under the addons folder and
 * the receipts AddonInstallation reports. A parameter table covers the ways an install can fail;
 * each must leave no receipt and keep the catalogue page on display.
 */
#include <QSignalSpy>

#include <filesystem>

#include <gmock/gmock.h>

#include "AddonVmFixture.h"
#include "addons/AddonInstallation.h"
#include "support/LogCapture.h"

using namespace twk;
using namespace twk::test;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

using InstalledTest = AddonVmTest;

// Lists the receipts as "Name Version" in the order Installed() returns them. It uses a fresh
// AddonInstallation whose running check always reports the client as closed, and a missing name or
// version becomes empty text.
std::vector<std::string> Receipts(const fs::path& client) {
    std::vector<std::string> texts;
    for (const auto& receipt : addons::AddonInstallation(client, [] { return false; }).Installed()) {
        texts.push_back(receipt.Name().value_or("") + " " + receipt.Version().value_or(""));
    }
    return texts;
}

TEST_F(InstalledTest, ReceiptsShowTheirCatalogueStateThenTheUnmanagedFolders) {
    InstallDirectly(Publish(AddonSpec{.Number = 1, .Name = "Current"}));
    // Behind is installed at 1.9.0 and later served at 1.10.0, so the update only shows if
    // versions are compared part by part as numbers (10 > 9). As plain text, "1.10.0" would sort
    // before "1.9.0".
    InstallDirectly(Publish(AddonSpec{.Number = 2, .Name = "Behind", .Version = "1.9.0"}));
    // Ahead is installed at 2.0.0 while the catalogue later drops back to 1.5.0, which gives the
    // "newer than catalog" state.
    InstallDirectly(Publish(AddonSpec{.Number = 3, .Name = "Ahead", .Version = "2.0.0"}));
    InstallDirectly(Publish(AddonSpec{.Number = 4, .Name = "Gone"}));
    InstallDirectly(Publish(AddonSpec{.Number = 5, .Name = "Pulled"}));
    // What the catalogue says now.
    Publish(AddonSpec{.Number = 2, .Name = "Behind", .Version = "1.10.0"});
    Publish(AddonSpec{.Number = 3, .Name = "Ahead", .Version = "1.5.0"});
    // A 404 for Gone's listing and a listing with no release for Pulled both end up as
    // "Unavailable in catalog".
    server.ServeText("/api/addons/" + TestGuid(4).ToString(), "", 404);
    Publish(AddonSpec{.Number = 5, .Name = "Pulled", .HasRelease = false});
    // Folders without receipts come after all receipt rows and are sorted by name, so aa comes
    // before zz even though zz is created first.
    fs::create_directories(AddonsFolder() / "zz.hand-made");
    fs::create_directories(AddonsFolder() / "aa.hand-made");

    Await(Vm().InstalledAsync());

    EXPECT_THAT(RowTexts(), ElementsAre("Current | Up to date", "Behind | Update available: 1.10.0",
                                        "Ahead | Installed version newer than catalog (1.5.0)",
                                        "Gone | Unavailable in catalog", "Pulled | Unavailable in catalog",
                                        "aa.hand-made | Manually installed \u2014 unmanaged",
                                        "zz.hand-made | Manually installed \u2014 unmanaged"));
    EXPECT_TRUE(Vm().IsInstalled());
    EXPECT_EQ(Vm().SelectedTab(), 1);
    EXPECT_FALSE(Vm().ShowPagination());
    EXPECT_FALSE(Vm().CanNext());
    // The seven rows are five receipts plus the two hand-made folders. Only Behind counts as an
    // update; Ahead's newer install and the unavailable ones do not.
    EXPECT_EQ(Vm().ResultsLabel(), "7 installed addons");
    EXPECT_EQ(Vm().UpdateCount(), 1);
    EXPECT_TRUE(Vm().ShowUpdateAll());
    EXPECT_EQ(Vm().UpdateAllLabel(), "Update all (1)");
    EXPECT_EQ(Vm().Status(), "");

    const auto unmanaged = Row("aa.hand-made");
    ASSERT_TRUE(unmanaged);
    // An unmanaged row has an empty id, points at its own folder, and offers neither install nor
    // uninstall.
    EXPECT_TRUE(unmanaged->Id().IsEmpty());
    EXPECT_EQ(unmanaged->LocalPath(), (AddonsFolder() / "aa.hand-made").string());
    Vm().SetSelected(unmanaged);
    EXPECT_EQ(Vm().SelectionMeta(), "Manually installed package");
    EXPECT_EQ(Vm().Selected()->Description(),
              "Manually installed package: " + (AddonsFolder() / "aa.hand-made").string() +
                  ". The launcher will not modify it.");
    EXPECT_FALSE(Vm().HasInstallAction());
    EXPECT_FALSE(Vm().HasUninstallAction());
    EXPECT_FALSE(Vm().HasDownloadMetrics());
    EXPECT_EQ(Vm().DownloadSummary(), "");

    Vm().SetSelected(Row("Gone"));
    EXPECT_EQ(Vm().Selected()->Description(), "This addon remains installed locally.");
    EXPECT_EQ(Vm().SelectionMeta(), "Installed version 1.0.0");
    EXPECT_TRUE(Vm().CanUninstall());

    Vm().SetSelected(Row("Behind"));
    EXPECT_EQ(Vm().InstallLabel(), "Update");
    EXPECT_TRUE(Vm().CanInstall());
}

TEST_F(InstalledTest, AnUnreachableCatalogueIsAskedOnceAndEveryRowStillShows) {
    const auto first = Publish(AddonSpec{.Number = 1, .Name = "First"});
    const auto second = Publish(AddonSpec{.Number = 2, .Name = "Second"});
    InstallDirectly(first);
    InstallDirectly(second);
    // Only the first listing fails. The zero requests for the second show that the view model
    // stops asking after one failure and marks every row instead.
    server.AddFault(first.ListingPath, Fault::WithStatus(500));

    Await(Vm().InstalledAsync());

    EXPECT_THAT(RowTexts(),
                ElementsAre("First | Could not check for updates", "Second | Could not check for updates"));
    EXPECT_EQ(server.RequestsFor(second.ListingPath).size(), 0u);
    EXPECT_EQ(Vm().Status(), "Installed addons are shown, but updates could not be checked.");
    // Being unable to check for updates is reported as a status, not as an error.
    EXPECT_FALSE(Vm().HasError());
    EXPECT_EQ(Vm().UpdateCount(), 0);
    EXPECT_FALSE(Vm().ShowUpdateAll());
}

TEST_F(InstalledTest, NothingInstalled) {
    Await(Vm().InstalledAsync());
    EXPECT_TRUE(Vm().IsEmpty());
    EXPECT_EQ(Vm().ResultsLabel(), "0 installed addons");
    EXPECT_EQ(Vm().Status(), "No addons installed. Browse the catalog to find one.");
}

TEST_F(InstalledTest, AListingTheClientRefusesEndsTheLoadWithTheRowsSoFar) {
    InstallDirectly(Publish(AddonSpec{.Number = 1, .Name = "First"}));
    const auto second = Publish(AddonSpec{.Number = 2, .Name = "Second"});
    InstallDirectly(second);
    // A 200 answer with a null Id is a listing the client refuses. The load stops at that row,
    // keeps the rows it already has and flags an error.
    server.ServeText(second.ListingPath, R"({"Id": null})", 200, "application/json");

    Await(Vm().InstalledAsync());

    EXPECT_THAT(RowTexts(), ElementsAre("First | Up to date"));
    EXPECT_TRUE(Vm().HasError());
    EXPECT_FALSE(Vm().Busy());
    EXPECT_TRUE(Vm().IsInstalled());
}

TEST_F(InstalledTest, InstallDownloadsInstallsAndShowsTheInstalledTab) {
    const auto addon =
        Publish(AddonSpec{.Number = 1, .Name = "Maps", .Packages = NumberedPackages(1, {"2.3.0", "2.3.5"})});
    ServePage("", 1, {addon});
    Await(Vm().BrowseAsync(true));
    Vm().SetSelected(Row("Maps"));
    QStringList statuses;
    // Collects every status as it changes, to check the order of the steps an install goes
    // through.
    QObject::connect(&Vm(), &launcher::AddonManagerViewModel::StatusChanged, &Vm(),
                     [&] { statuses << Vm().Status(); });

    Await(Vm().InstallAsync());

    // The expected order is loading, then downloading, then installing, then an empty status, then
    // the final result message.
    EXPECT_THAT(statuses,
                ElementsAre(QString::fromUtf8("Loading\u2026"), QString::fromUtf8("Downloading Maps\u2026"),
                            QString::fromUtf8("Installing Maps\u2026"), QString(""),
                            QString("Installed Maps 1.0.0.")));
    EXPECT_FALSE(Vm().HasError());
    EXPECT_TRUE(Vm().IsInstalled());
    EXPECT_THAT(RowTexts(), ElementsAre("Maps | Up to date"));
    ASSERT_TRUE(Vm().Selected());
    // The selection follows the installed addon onto the installed tab, matched by the listing id.
    EXPECT_EQ(Vm().Selected()->Id(), addon.Listing.Id());
    // The two package APIs give two packages, installed as the folders addon1.part0 and
    // addon1.part1.
    EXPECT_TRUE(fs::exists(AddonsFolder() / "addon1.part0" / "main.lua"));
    EXPECT_TRUE(fs::exists(AddonsFolder() / "addon1.part1" / "package.xml"));
    EXPECT_THAT(Receipts(Client()), ElementsAre("Maps 1.0.0"));
    // Up to date now: nothing more to install.
    EXPECT_FALSE(Vm().HasInstallAction());
    EXPECT_TRUE(Vm().CanUninstall());
}

TEST_F(InstalledTest, AnAddonForAnotherApiInstallsOnlyAfterConfirmation) {
    // API 2.4.0 differs from the client's 2.3.0 in the minor part, so the install needs
    // confirmation.
    const auto addon = Publish(AddonSpec{.Number = 1, .Name = "Maps", .Api = "2.4.0"});
    ServePage("", 1, {addon});
    Await(Vm().BrowseAsync(true));
    Vm().SetSelected(Row("Maps"));

    Await(Vm().InstallAsync());
    EXPECT_TRUE(Vm().HasError());
    EXPECT_EQ(Vm().Status(), "Confirm the addon API compatibility warning before installing.");
    // The install is refused before any download: there is no request for the archive, and the
    // addons folder is never created.
    EXPECT_TRUE(server.RequestsFor(addon.DownloadPath).empty());
    EXPECT_FALSE(fs::exists(AddonsFolder()));

    Vm().SetAcceptWarning(true);
    Await(Vm().InstallAsync());
    EXPECT_FALSE(Vm().HasError());
    EXPECT_EQ(Vm().Status(), "Installed Maps 1.0.0.");
    EXPECT_THAT(Receipts(Client()), ElementsAre("Maps 1.0.0"));
}

// The ways the install below is made to fail. ApiFileRemoved deletes the API file after the row
// has already been selected.
enum class Breakage { ClientRunning, DownloadRefused, DownloadCutShort, ApiFileRemoved };

// One table row: the printed name, the breakage to set up, and the text the status must contain.
struct FailureCase {
    const char* Name;
    Breakage What;
    std::string Message; // the status line holds this
};

// Lets gtest print a case by its name instead of dumping its bytes.
void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.Name;
}

class InstallFailures : public InstalledTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(InstallFailures, TheFailureBecomesTheStatusAndNothingIsInstalled) {
    const auto addon = Publish(AddonSpec{.Number = 1, .Name = "Maps"});
    ServePage("", 1, {addon});
    Await(Vm().BrowseAsync(true));
    Vm().SetSelected(Row("Maps"));
    switch (GetParam().What) {
    case Breakage::ClientRunning:
        // This is read through the lambda given at construction, so it takes effect even though
        // the view model already exists.
        clientRunning = true;
        break;
    case Breakage::DownloadRefused:
        server.AddFault(addon.DownloadPath, Fault::WithStatus(500));
        break;
    case Breakage::DownloadCutShort: {
        // The body is sent without a Content-Length and cut off after 10 bytes, and it must still
        // be caught as incomplete.
        Fault fault = Fault::WithoutContentLength();
        fault.DropAfterBytes = 10;
        server.AddFault(addon.DownloadPath, fault);
        break;
    }
    case Breakage::ApiFileRemoved:
        WriteClientApi(std::nullopt);
        break;
    }
    LogCapture log;

    Await(Vm().InstallAsync());

    EXPECT_TRUE(Vm().HasError());
    EXPECT_THAT(Vm().Status().toStdString(), HasSubstr(GetParam().Message));
    EXPECT_FALSE(Vm().Busy());
    EXPECT_TRUE(log.Contains(Log::Level::Error, "Addon manager operation failed"));
    // No case leaves a receipt: a failed install records nothing.
    EXPECT_TRUE(Receipts(Client()).empty());
    // The list stays on the catalogue page.
    EXPECT_TRUE(Vm().IsBrowse());
}

// The 500 case checks only that the status code appears in the message. The ApiFileRemoved case
// checks that the file's name appears.
INSTANTIATE_TEST_SUITE_P(Table, InstallFailures,
                         ::testing::Values(FailureCase{"ClientRunning", Breakage::ClientRunning,
                                                       "Close Emberhold before managing addons."},
                                           FailureCase{"DownloadRefused", Breakage::DownloadRefused, "500"},
                                           FailureCase{"DownloadCutShort", Breakage::DownloadCutShort,
                                                       "The download is incomplete."},
                                           FailureCase{"ApiFileRemovedAfterSelection",
                                                       Breakage::ApiFileRemoved, "addon-api.version.txt"}));

TEST_F(InstalledTest, UninstallRemovesTheAddonAndKeepsTheRest) {
    const auto maps = Publish(AddonSpec{.Number = 1, .Name = "Maps"});
    const auto chat = Publish(AddonSpec{.Number = 2, .Name = "Chat"});
    InstallDirectly(maps);
    InstallDirectly(chat);
    fs::create_directories(AddonsFolder() / "my.own");
    Await(Vm().InstalledAsync());
    Vm().SetSelected(Row("Maps"));

    Await(Vm().UninstallAsync());

    EXPECT_EQ(Vm().Status(), "Uninstalled Maps. Saved data has been kept.");
    EXPECT_FALSE(Vm().HasError());
    EXPECT_THAT(RowTexts(), ElementsAre("Chat | Up to date", "my.own | Manually installed \u2014 unmanaged"));
    EXPECT_FALSE(fs::exists(AddonsFolder() / "addon1.part0"));
    EXPECT_TRUE(fs::exists(AddonsFolder() / "addon2.part0"));
    EXPECT_TRUE(fs::exists(AddonsFolder() / "my.own"));
    // Uninstalling clears the selection. The reloaded list no longer has Maps, while Chat and the
    // hand-made folder stay.
    EXPECT_FALSE(Vm().HasSelection());

    // An unmanaged folder has no receipt: uninstalling it does nothing but leave "Loading…".
    Vm().SetSelected(Row("my.own"));
    Await(Vm().UninstallAsync());
    EXPECT_TRUE(fs::exists(AddonsFolder() / "my.own"));
    EXPECT_FALSE(Vm().HasError());
}

TEST_F(InstalledTest, UpdateAllUpdatesWhatNeedsNoConfirmation) {
    InstallDirectly(Publish(AddonSpec{.Number = 1, .Name = "Maps"}));
    InstallDirectly(Publish(AddonSpec{.Number = 2, .Name = "Chat"}));
    InstallDirectly(Publish(AddonSpec{.Number = 3, .Name = "Bags"}));
    Publish(AddonSpec{.Number = 1, .Name = "Maps", .Version = "1.1.0"});
    Publish(AddonSpec{.Number = 2, .Name = "Chat", .Version = "1.2.0", .Api = "2.5.0"}); // needs confirmation
    Await(Vm().InstalledAsync());
    // Two updates are counted, including Chat's, even though Chat needs confirmation.
    EXPECT_EQ(Vm().UpdateAllLabel(), "Update all (2)");

    Await(Vm().UpdateAllAsync());

    EXPECT_FALSE(Vm().HasError());
    // Only Maps is updated. Chat stays at 1.0.0 and is reported as needing its own confirmation.
    EXPECT_EQ(Vm().Status(), "Updated 1 addons. 1 require individual compatibility confirmation.");
    // Maps, which the update rewrote, now lists after the other receipts.
    EXPECT_THAT(Receipts(Client()), ElementsAre("Chat 1.0.0", "Bags 1.0.0", "Maps 1.1.0"));
    EXPECT_THAT(RowTexts(),
                ElementsAre("Chat | Update available: 1.2.0", "Bags | Up to date", "Maps | Up to date"));
    EXPECT_EQ(Vm().UpdateAllLabel(), "Update all (1)");
    EXPECT_TRUE(Vm().IsInstalled());
}

TEST_F(InstalledTest, AFailedDownloadStopsUpdateAllAndTheListIsReloaded) {
    InstallDirectly(Publish(AddonSpec{.Number = 1, .Name = "Maps"}));
    InstallDirectly(Publish(AddonSpec{.Number = 2, .Name = "Chat"}));
    InstallDirectly(Publish(AddonSpec{.Number = 3, .Name = "Bags"}));
    Publish(AddonSpec{.Number = 1, .Name = "Maps", .Version = "1.1.0"});
    const auto chat = Publish(AddonSpec{.Number = 2, .Name = "Chat", .Version = "1.1.0"});
    Publish(AddonSpec{.Number = 3, .Name = "Bags", .Version = "1.1.0"});
    // Chat's archive answers 502, so update-all stops when it reaches Chat.
    server.AddFault(chat.DownloadPath, Fault::WithStatus(502));
    Await(Vm().InstalledAsync());
    Vm().SetSelected(Row("Bags"));

    Await(Vm().UpdateAllAsync());

    EXPECT_TRUE(Vm().HasError());
    EXPECT_THAT(Vm().Status().toStdString(), HasSubstr("502"));
    // Maps was done before the failure and stays updated; Bags was never reached.
    EXPECT_THAT(Receipts(Client()), ElementsAre("Chat 1.0.0", "Bags 1.0.0", "Maps 1.1.0"));
    EXPECT_THAT(RowTexts(), ElementsAre("Chat | Update available: 1.1.0", "Bags | Update available: 1.1.0",
                                        "Maps | Up to date"));
    // The list is reloaded after the failure, and the reload drops the Bags selection.
    EXPECT_FALSE(Vm().HasSelection());
    EXPECT_FALSE(Vm().Busy());
}

TEST_F(InstalledTest, UpdateAllWithoutTheApiFileFailsAfterListing) {
    InstallDirectly(Publish(AddonSpec{.Number = 1, .Name = "Maps"}));
    // Without the API file, update-all still lists the installed addons and only then fails with a
    // message naming the missing file.
    WriteClientApi(std::nullopt);

    Await(Vm().UpdateAllAsync());

    EXPECT_TRUE(Vm().HasError());
    EXPECT_THAT(Vm().Status().toStdString(), HasSubstr("addon-api.version.txt"));
    EXPECT_THAT(RowTexts(), ElementsAre("Maps | Up to date"));
}

} // namespace
