/*
 * Checks what the view model derives from the selected row. This covers the API compatibility
 * notice and install gate across a table of client and package API versions, and the reset of the
 * confirmation on every selection. It also covers the detail texts, releases whose versions cannot
 * be compared, and the Qt property contract the window binds to. That contract includes the order
 * in which the computed properties announce their changes.
 */
#include <QMetaMethod>
#include <QMetaProperty>
#include <QSignalSpy>

#include <gmock/gmock.h>

#include "AddonVmFixture.h"

using namespace twk;
using namespace twk::test;
using ::testing::ElementsAreArray;

namespace {

// The expected text whenever the client's or a package's API version is missing or not a strict
// three-part version.
const QString MissingApi = "Update Emberhold first; addon API metadata is missing or invalid.";

struct CompatibilityCase {
    const char* Name;
    std::optional<std::string> ClientApi; // the file's content, none for no file
    std::vector<std::string> PackageApis;
    QString Text;
    bool Notice;       // ShowCompatibilityNotice
    bool Confirmation; // RequiresConfirmation
    // CanInstall right after selection, before any confirmation.
    bool InstallableAtOnce;
    // CanInstall after SetAcceptWarning(true).
    bool InstallableAfterAccept;
};

void PrintTo(const CompatibilityCase& c, std::ostream* os) {
    *os << c.Name;
}

class Compatibility : public AddonVmTest, public ::testing::WithParamInterface<CompatibilityCase> {};

// Writes the client API file before the view model is first built and serves one addon with one
// package per listed API. It then checks the notice and the install gate, before and after
// accepting the warning.
TEST_P(Compatibility, SelectingAnInstallableAddonSetsTheNoticeAndTheInstallGate) {
    const auto& c = GetParam();
    WriteClientApi(c.ClientApi);
    const auto addon =
        Publish(AddonSpec{.Number = 1, .Name = "Maps", .Packages = NumberedPackages(1, c.PackageApis)});
    ServePage("", 1, {addon});
    Await(Vm().BrowseAsync(true));

    Vm().SetSelected(Row("Maps"));
    EXPECT_EQ(Vm().CompatibilityText(), c.Text);
    EXPECT_EQ(Vm().ShowCompatibilityNotice(), c.Notice);
    // For a selected addon that can be installed, exactly one of the notice and the info shows.
    EXPECT_EQ(Vm().ShowCompatibilityInfo(), !c.Notice);
    EXPECT_EQ(Vm().RequiresConfirmation(), c.Confirmation);
    EXPECT_EQ(Vm().CanInstall(), c.InstallableAtOnce);

    Vm().SetAcceptWarning(true);
    EXPECT_EQ(Vm().CanInstall(), c.InstallableAfterAccept);
}

// The table sets these rules. The same major and minor counts as compatible whatever the patch,
// e.g. 2.3.9 against 2.3.0. Whitespace and CRLF around the file's version are trimmed. Once any
// package differs, every distinct target is listed once in first-seen order, including 2.3.1. A
// missing or non-strict version blocks the install even after acceptance and asks for no
// confirmation.
INSTANTIATE_TEST_SUITE_P(
    Table, Compatibility,
    ::testing::Values(
        CompatibilityCase{"SameMinorApi",
                          "2.3.0",
                          {"2.3.9"},
                          "Compatible with client addon API 2.3.0.",
                          false,
                          false,
                          true,
                          true},
        CompatibilityCase{"ApiFileTrimmed",
                          " 2.3.0\r\n",
                          {"2.3.0"},
                          "Compatible with client addon API 2.3.0.",
                          false,
                          false,
                          true,
                          true},
        CompatibilityCase{"OtherMinorNamedOnce",
                          "2.3.0",
                          {"2.4.0", "2.4.0"},
                          "Targets API 2.4.0; your client provides 2.3.0. Compatibility is not guaranteed.",
                          true,
                          true,
                          false,
                          true},
        CompatibilityCase{"DistinctTargetsInOrder",
                          "2.3.0",
                          {"2.3.1", "3.0.0", "2.3.1", "2.4.0"},
                          "Targets API 2.3.1, 3.0.0, 2.4.0; your client provides 2.3.0. Compatibility is not "
                          "guaranteed.",
                          true,
                          true,
                          false,
                          true},
        CompatibilityCase{"NoApiFile", std::nullopt, {"2.3.0"}, MissingApi, true, false, false, false},
        CompatibilityCase{"ApiFileNotStrict", "2.3", {"2.3.0"}, MissingApi, true, false, false, false},
        CompatibilityCase{
            "PackageApiNotStrict", "2.3.0", {"2.03.0"}, MissingApi, true, false, false, false}));

TEST_F(AddonVmTest, EveryAssignmentOfTheSelectionClearsTheConfirmationAndRereadsTheApi) {
    const auto addon = Publish(AddonSpec{.Number = 1, .Name = "Maps", .Api = "2.4.0"});
    ServePage("", 1, {addon});
    Await(Vm().BrowseAsync(true));
    const auto row = Row("Maps");
    Vm().SetSelected(row);
    Vm().SetAcceptWarning(true);
    ASSERT_TRUE(Vm().CanInstall());

    // The same row again: no change of Selected, yet the confirmation goes and the API file is
    // read once more.
    WriteClientApi("2.4.1");
    QSignalSpy selectedChanged(&Vm(), &launcher::AddonManagerViewModel::SelectedChanged);
    Vm().SetSelected(row);
    EXPECT_EQ(selectedChanged.count(), 0);
    EXPECT_FALSE(Vm().AcceptWarning());
    // Rereading the file as 2.4.1 makes the 2.4.0 package compatible, so CanInstall is true
    // without any confirmation.
    EXPECT_EQ(Vm().CompatibilityText(), "Compatible with client addon API 2.4.1.");
    EXPECT_TRUE(Vm().CanInstall());

    // Clearing the selection empties the text and hides both the notice and the info.
    Vm().SetSelected(std::nullopt);
    EXPECT_EQ(Vm().CompatibilityText(), "");
    EXPECT_FALSE(Vm().ShowCompatibilityNotice());
    EXPECT_FALSE(Vm().ShowCompatibilityInfo());
    EXPECT_FALSE(Vm().HasInstallAction());
    EXPECT_FALSE(Vm().CanInstall());
}

TEST_F(AddonVmTest, DetailTextsOfTheSelectedListing) {
    const auto busy = Publish(AddonSpec{.Number = 1,
                                        .Name = "Maps",
                                        .Author = "Cy",
                                        .Version = "3.1.4",
                                        .Changelog = "Faster map drawing",
                                        .Downloads = 1234567,
                                        .DownloadsLast7Days = 890});
    // A changelog made only of whitespace counts as no release notes.
    const auto blank = Publish(AddonSpec{.Number = 2, .Name = "Blank", .Changelog = " \n\t"});
    const auto unreleased = Publish(AddonSpec{.Number = 3, .Name = "Soon", .HasRelease = false});
    ServePage("", 1, {busy, blank, unreleased});
    Await(Vm().BrowseAsync(true));

    Vm().SetSelected(Row("Maps"));
    EXPECT_EQ(Vm().SelectionMeta(), QString::fromUtf8("By Cy \u00b7 Version 3.1.4"));
    // 1234567 is shown with thousands separators as 1,234,567 and joined to the 7-day count by a
    // middle dot.
    EXPECT_EQ(Vm().DownloadSummary(), QString::fromUtf8("1,234,567 downloads \u00b7 890 in the last 7 days"));
    EXPECT_TRUE(Vm().HasDownloadMetrics());
    EXPECT_TRUE(Vm().HasReleaseNotes());
    EXPECT_EQ(Vm().Selected()->Changelog(), "Faster map drawing");
    EXPECT_EQ(Vm().Selected()->Description(), "Maps does things");

    Vm().SetSelected(Row("Blank"));
    EXPECT_FALSE(Vm().HasReleaseNotes());

    // Nothing to install: no notice, no install button.
    Vm().SetSelected(Row("Soon"));
    EXPECT_FALSE(Vm().HasInstallAction());
    EXPECT_FALSE(Vm().ShowCompatibilityNotice());
    EXPECT_EQ(Vm().Selected()->Version(), "");
    EXPECT_EQ(Vm().Selected()->Changelog(), "");
    // With no release the version is empty, which leaves "Version " with nothing after it. The
    // author is Ann when the spec names none.
    EXPECT_EQ(Vm().SelectionMeta(), QString::fromUtf8("By Ann \u00b7 Version "));
}

TEST_F(AddonVmTest, AReleaseVersionThatCannotBeComparedOffersNoUpdate) {
    const auto good = Publish(AddonSpec{.Number = 1, .Name = "Maps", .Version = "1.0.0"});
    InstallDirectly(good);
    // "1.1" has only two parts, so it cannot be compared with the installed 1.0.0. It offers no
    // update and adds nothing to the update count, while uninstall stays possible.
    const auto odd = Publish(AddonSpec{.Number = 1, .Name = "Maps", .Version = "1.1"});
    ServePage("", 1, {odd});
    Await(Vm().BrowseAsync(true));

    Vm().SetSelected(Row("Maps"));
    EXPECT_FALSE(Vm().HasInstallAction());
    EXPECT_FALSE(Vm().CanInstall());
    EXPECT_TRUE(Vm().CanUninstall());
    EXPECT_EQ(Vm().UpdateCount(), 0);
    EXPECT_EQ(Vm().UpdateAllLabel(), "Update all (0)");
}

// The window binds by name: every property is a Qt property with a change signal (or constant).
TEST_F(AddonVmTest, EveryPropertyAnnouncesItsChanges) {
    const QMetaObject* meta = Vm().metaObject();
    int count = 0;
    // Starting at propertyOffset counts only the view model's own properties and skips those
    // inherited from QObject.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i, ++count) {
        const QMetaProperty property = meta->property(i);
        EXPECT_TRUE(property.hasNotifySignal() || property.isConstant()) << property.name();
    }
    // The view model has 33 properties of its own; adding a property means raising this count.
    EXPECT_EQ(count, 33);
    // These six properties must be writable, since the window sets them by name.
    for (const char* writable : {"Busy", "Query", "Selected", "AcceptWarning", "HasError", "Status"}) {
        EXPECT_TRUE(meta->property(meta->indexOfProperty(writable)).isWritable()) << writable;
    }
}

TEST_F(AddonVmTest, RefreshStateAnnouncesTheComputedPropertiesInOrder) {
    using Vm = launcher::AddonManagerViewModel;
    const std::vector<std::pair<std::string, void (Vm::*)()>> notifiers = {
        {"Busy", &Vm::BusyChanged},
        {"Query", &Vm::QueryChanged},
        {"Selected", &Vm::SelectedChanged},
        {"AcceptWarning", &Vm::AcceptWarningChanged},
        {"HasStatus", &Vm::HasStatusChanged},
        {"HasError", &Vm::HasErrorChanged},
        {"Status", &Vm::StatusChanged},
        {"SelectedTab", &Vm::SelectedTabChanged},
        {"IsBrowse", &Vm::IsBrowseChanged},
        {"IsInstalled", &Vm::IsInstalledChanged},
        {"IsEmpty", &Vm::IsEmptyChanged},
        {"HasSelection", &Vm::HasSelectionChanged},
        {"HasReleaseNotes", &Vm::HasReleaseNotesChanged},
        {"HasInstallAction", &Vm::HasInstallActionChanged},
        {"HasUninstallAction", &Vm::HasUninstallActionChanged},
        {"CanInstall", &Vm::CanInstallChanged},
        {"CanUninstall", &Vm::CanUninstallChanged},
        {"RequiresConfirmation", &Vm::RequiresConfirmationChanged},
        {"ShowCompatibilityNotice", &Vm::ShowCompatibilityNoticeChanged},
        {"ShowCompatibilityInfo", &Vm::ShowCompatibilityInfoChanged},
        {"CompatibilityText", &Vm::CompatibilityTextChanged},
        {"InstallLabel", &Vm::InstallLabelChanged},
        {"SelectionMeta", &Vm::SelectionMetaChanged},
        {"DownloadSummary", &Vm::DownloadSummaryChanged},
        {"HasDownloadMetrics", &Vm::HasDownloadMetricsChanged},
        {"ShowUpdateAll", &Vm::ShowUpdateAllChanged},
        {"UpdateAllLabel", &Vm::UpdateAllLabelChanged},
        {"ShowPagination", &Vm::ShowPaginationChanged},
        {"CanPrevious", &Vm::CanPreviousChanged},
        {"CanNext", &Vm::CanNextChanged},
        {"PageLabel", &Vm::PageLabelChanged},
        {"ResultsLabel", &Vm::ResultsLabelChanged}};
    std::vector<std::string> announced;
    for (const auto& [name, notifier] : notifiers) {
        // Each notifier appends its property's name, so the list records the order in which the
        // signals are emitted.
        QObject::connect(&this->Vm(), notifier, &this->Vm(),
                         [&announced, name = name] { announced.push_back(name); });
    }
    // Busy does not change, so only the computed properties follow.
    this->Vm().SetBusy(false);
    // The expected list has twenty-five computed properties in a fixed order. The first seven
    // entries in the notifier list emit nothing here, because their values do not change.
    const std::vector<std::string> expected = {"SelectedTab",
                                               "IsBrowse",
                                               "IsInstalled",
                                               "IsEmpty",
                                               "HasSelection",
                                               "HasReleaseNotes",
                                               "HasInstallAction",
                                               "HasUninstallAction",
                                               "CanInstall",
                                               "CanUninstall",
                                               "RequiresConfirmation",
                                               "ShowCompatibilityNotice",
                                               "ShowCompatibilityInfo",
                                               "CompatibilityText",
                                               "InstallLabel",
                                               "SelectionMeta",
                                               "DownloadSummary",
                                               "HasDownloadMetrics",
                                               "ShowUpdateAll",
                                               "UpdateAllLabel",
                                               "ShowPagination",
                                               "CanPrevious",
                                               "CanNext",
                                               "PageLabel",
                                               "ResultsLabel"};
    EXPECT_THAT(announced, ElementsAreArray(expected));
}

} // namespace
