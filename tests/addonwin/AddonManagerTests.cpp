/*
 * Drives the addon manager dialog end to end against a local test server. Each test publishes
 * addons through the fixture, serves catalogue pages, opens the dialog, then waits on the view
 * model's busy flag and row count before checking widgets it looks up by object name.
 * AddonManagerTest builds the dialog, reaches its view model and finds named children, and its
 * TearDown destroys the dialog before the base fixture's teardown runs. AddonManagerKeys adds an
 * activated window so that key presses reach the focused control. Loads are asynchronous, so a
 * check that follows an action is made only after WaitFor sees the expected state with the view
 * model idle.
 */
#include <QAbstractScrollArea>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "AddonWinFixture.h"
#include "TabRound.h"
#include "UiTestApp.h"
#include "ViewModels/AddonManagerViewModel.h"
#include "Views/AddonManager.h"
#include "Views/AddonScreenshotGallery.h"
#include "support/LogCapture.h"
#include "ui/NameScope.h"

using namespace twk;
using namespace twk::launcher;
using namespace twk::test;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

class AddonManagerTest : public AddonWinTest {
protected:
    // The dialog is destroyed before the base fixture's teardown, so it is never alive after the
    // environment it was opened in has been restored.
    void TearDown() override {
        dialog.reset();
        AddonWinTest::TearDown();
    }

    // Builds a fresh dialog on the fixture's client folder, replacing and destroying any earlier
    // one. An empty portal falls back to the test server's base URL. When own is given, the dialog
    // uses it as its catalogue, as the test with a caller's catalogue shows by the dialog's
    // Catalog() returning it.
    AddonManager& Open(const std::string& portal = {},
                       std::shared_ptr<const addons::AddonCatalogClient> own = nullptr) {
        dialog = std::make_unique<AddonManager>(
            QString::fromStdString(Client().string()),
            QUrl(QString::fromStdString(portal.empty() ? server.BaseUrl() : portal)), std::move(own));
        dialog->show();
        return *dialog;
    }
    AddonManagerViewModel& Vm() { return *dialog->ViewModel(); }
    // Resolves the name inside the dialog's name scope. A missing name records a non-fatal failure
    // that carries the name, and the call still returns nullptr.
    template <class T = QWidget> T* Find(const char* name) {
        T* found = ui::NameScope::Of(dialog.get())->Find<T>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    bool Idle() { return !Vm().Busy(); }
    // Inside a void helper, ASSERT_TRUE returns only from this helper, so the calling test goes on
    // after a timeout with the failure recorded.
    void WaitIdle() {
        ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    }
    // Moving the list's current index is how these tests select an addon: Select(0) makes the view
    // model's Selected() the first row.
    void Select(int row) {
        auto* list = Find<QListView>("AddonList");
        list->setCurrentIndex(list->model()->index(row, 0));
    }

    std::unique_ptr<AddonManager> dialog;
};

// Foo is published with three screenshots and a release, so selecting it fills the details, the
// install button and the gallery.
TEST_F(AddonManagerTest, OpensOnTheFirstCataloguePageOfTheBrowseTab) {
    const PublishedAddon foo = Publish({.Number = 1, .Name = "Foo", .Screenshots = 3, .HasRelease = true});
    const PublishedAddon bar = Publish({.Number = 2, .Name = "Bar"});
    ServePage("", 1, {foo, bar});
    Open();
    // The dialog loads page one by itself on opening, so both the row count and the idle state are
    // awaited before anything is checked.
    ASSERT_TRUE(WaitFor([&] { return Vm().Rows()->Count() == 2 && Idle(); }));

    // A single request shows the opening load is not repeated by the tab bar or the view model
    // settling.
    EXPECT_EQ(RequestCount(PagePath("", 1)), 1u);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Emberhold addons"));
    EXPECT_EQ(Find<QTabBar>("ViewTabs")->currentIndex(), 0);
    EXPECT_TRUE(Find<QLineEdit>("SearchBox")->isVisible());
    EXPECT_FALSE(Find("UpdateAllBtn")->isVisible());
    EXPECT_EQ(Find<QLabel>("ResultsText")->text(), QStringLiteral("2 addons on this page"));
    EXPECT_TRUE(Find("NoSelectionText")->isVisible());
    EXPECT_FALSE(Find("Details")->isVisible());
    EXPECT_FALSE(Find("StatusArea")->isVisible());

    Select(0);
    // Screenshots arrive after the selection, and three images match the Screenshots = 3 that Foo
    // was published with.
    ASSERT_TRUE(
        WaitFor([&] { return dialog->findChild<AddonScreenshotGallery*>()->Images()->Count() == 3; }));
    EXPECT_EQ(Vm().Selected()->Name(), "Foo");
    EXPECT_TRUE(Find("Details")->isVisible());
    EXPECT_EQ(Find<QLabel>("NameText")->text(), QStringLiteral("Foo"));
    EXPECT_EQ(Find<QLabel>("DescriptionText")->text(), QStringLiteral("Foo does things"));
    // The changelog text is the fixed one that the fixture's Publish gives every addon.
    EXPECT_EQ(Find<QLabel>("ChangelogText")->text(), QStringLiteral("Fixed the things"));
    EXPECT_EQ(Find<QPushButton>("InstallBtn")->text(), QStringLiteral("Install"));
    EXPECT_TRUE(Find<QPushButton>("InstallBtn")->isEnabled());
    EXPECT_TRUE(Find("CompatibilityInfo")->isVisible());
    EXPECT_FALSE(Find("UninstallBtn")->isVisible());
    auto* open = ui::NameScope::Of(Find("Gallery"))->Find<QPushButton>(QStringLiteral("OpenScreenshot"));
    // OpenScreenshot stays disabled until the first preview has arrived, so it is polled rather
    // than checked once.
    ASSERT_TRUE(WaitFor([&] { return open->isEnabled(); })) << "the preview did not come";
    Snapshot(dialog.get(), "addon-manager");
}

TEST_F(AddonManagerTest, EnterSearchesFromPageOneWhileOtherKeysOnlyEdit) {
    const PublishedAddon foo = Publish({.Number = 1, .Name = "Foo"});
    const PublishedAddon bar = Publish({.Number = 2, .Name = "Bar"});
    // The extra true goes with page one offering a next page, which the visible Pagination and the
    // working NextBtn below depend on.
    ServePage("", 1, {foo}, true);
    ServePage("", 2, {bar});
    ServePage("ba", 1, {bar});
    Open();
    ASSERT_TRUE(WaitFor([&] { return Vm().Rows()->Count() == 1 && Idle(); }));
    EXPECT_TRUE(Find("Pagination")->isVisible());
    QTest::mouseClick(Find<QPushButton>("NextBtn"), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return Vm().CurrentPage() == 2 && Idle(); }));
    EXPECT_EQ(Find<QLabel>("PageText")->text(), QStringLiteral("Page 2"));

    auto* box = Find<QLineEdit>("SearchBox");
    box->setFocus();
    // Typed characters only update the view model's query, so no request for the "ba" page has
    // been made yet.
    QTest::keyClicks(box, QStringLiteral("ba"));
    EXPECT_EQ(Vm().Query(), QStringLiteral("ba"));
    EXPECT_EQ(RequestCount(PagePath("ba", 1)), 0u);
    // Return searches from page one even though page 2 was current, which is why CurrentPage drops
    // back to 1.
    QTest::keyClick(box, Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return RequestCount(PagePath("ba", 1)) == 1 && Idle(); }));
    EXPECT_EQ(Vm().CurrentPage(), 1);
    EXPECT_EQ(Vm().Rows()->At(0)->Name(), "Bar");
    EXPECT_EQ(box->text(), QStringLiteral("ba"));

    // The search box caps its input at 128 characters, so setting 200 x's leaves 128.
    box->setText(QString(200, QLatin1Char('x')));
    EXPECT_EQ(box->text().size(), 128);
}

TEST_F(AddonManagerTest, TheTabsSwitchBetweenTheCatalogueAndTheInstalledAddons) {
    ServePage("", 1, {Publish({.Number = 1, .Name = "Foo"})});
    Open();
    ASSERT_TRUE(WaitFor([&] { return Vm().Rows()->Count() == 1 && Idle(); }));
    auto* tabs = Find<QTabBar>("ViewTabs");

    // Tab index 1 is the installed view. The client folder starts with nothing installed, so the
    // empty-state texts appear.
    tabs->setCurrentIndex(1);
    ASSERT_TRUE(WaitFor([&] { return Vm().IsInstalled() && Idle(); }));
    EXPECT_EQ(Find<QLabel>("StatusText")->text(),
              QStringLiteral("No addons installed. Browse the catalog to find one."));
    EXPECT_FALSE(Find("SearchBox")->isVisible());
    EXPECT_TRUE(Find("CheckUpdatesBtn")->isVisible());
    EXPECT_EQ(Find<QLabel>("ResultsText")->text(), QStringLiteral("0 installed addons"));
    EXPECT_TRUE(Find("EmptyText")->isVisible());

    tabs->setCurrentIndex(0);
    ASSERT_TRUE(WaitFor([&] { return Vm().IsBrowse() && Vm().Rows()->Count() == 1 && Idle(); }));
    // Going back to browse lists page one again: one request from opening and one from the return
    // makes two.
    EXPECT_EQ(RequestCount(PagePath("", 1)), 2u);
    EXPECT_TRUE(Find("SearchBox")->isVisible());
}

TEST_F(AddonManagerTest, WhileAnOperationRunsTheControlsAreOffAndTheDialogStaysOpen) {
    ServePage("", 1, {Publish({.Number = 1, .Name = "Foo"})});
    // Stalling page one for 1.5 s keeps the view model busy long enough to inspect the disabled
    // controls.
    server.AddFault(PagePath("", 1), Fault::StallBefore(std::chrono::milliseconds(1500)));
    Open();
    ASSERT_TRUE(WaitFor([&] { return Vm().Busy(); }));
    for (const char* name : {"ViewTabs", "SearchBox", "SearchBtn", "AddonList"}) {
        EXPECT_FALSE(Find(name)->isEnabled()) << name;
    }
    EXPECT_TRUE(Find<QProgressBar>("BusyBar")->isVisible());
    EXPECT_EQ(Find<QLabel>("StatusText")->text(), QStringLiteral("Loading\u2026"));
    // While busy, both close() and Escape are refused, and the dialog keeps its own HTTP client.
    EXPECT_FALSE(dialog->close());
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_NE(dialog->OwnHttpClient(), nullptr);

    WaitIdle();
    for (const char* name : {"ViewTabs", "SearchBox", "SearchBtn", "AddonList"}) {
        EXPECT_TRUE(Find(name)->isEnabled()) << name;
    }
    EXPECT_FALSE(Find("StatusArea")->isVisible());
    // Once idle, close succeeds, and the dialog's own HTTP client is released with it.
    EXPECT_TRUE(dialog->close());
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->OwnHttpClient(), nullptr);
}

TEST_F(AddonManagerTest, AFailedOperationShowsTheErrorBox) {
    // A 500 on page one makes the load fail. The error box then shows the view model's status
    // text, which carries the status code, and an error is logged.
    server.AddFault(PagePath("", 1), Fault::WithStatus(500));
    LogCapture log;
    Open();
    ASSERT_TRUE(WaitFor([&] { return Vm().HasError() && Idle(); }));
    EXPECT_TRUE(Find("ErrorBox")->isVisible());
    EXPECT_FALSE(Find("StatusText")->isVisible());
    EXPECT_EQ(Find<QLabel>("ErrorText")->text(), Vm().Status());
    EXPECT_THAT(Vm().Status().toStdString(), ::testing::HasSubstr("500"));
    EXPECT_TRUE(log.Contains(Log::Level::Error, "Addon manager operation failed"));
}

TEST_F(AddonManagerTest, TheGalleryFollowsTheSelection) {
    const PublishedAddon foo = Publish({.Number = 1, .Name = "Foo", .Screenshots = 2});
    const PublishedAddon bar = Publish({.Number = 2, .Name = "Bar"});
    const PublishedAddon baz = Publish({.Number = 3, .Name = "Baz", .Screenshots = 1});
    ServePage("", 1, {foo, bar, baz});
    Open();
    ASSERT_TRUE(WaitFor([&] { return Vm().Rows()->Count() == 3 && Idle(); }));
    auto* gallery = Find<AddonScreenshotGallery>("Gallery");
    const auto names = [&] {
        std::vector<std::string> shown;
        for (const auto& item : gallery->Images()->Items()) {
            shown.push_back(item.Name().toStdString());
        }
        return shown;
    };

    Select(0);
    ASSERT_TRUE(WaitFor([&] { return gallery->Images()->Count() == 2; }));
    EXPECT_TRUE(gallery->isVisible());
    Select(1);
    // Bar has no screenshots, so selecting it empties the gallery and hides it within the dialog.
    EXPECT_FALSE(gallery->isVisibleTo(dialog.get()));
    EXPECT_EQ(gallery->Images()->Count(), 0);
    // A change made by the view model reaches the gallery as well.
    Vm().SetSelected(Vm().Rows()->At(2));
    ASSERT_TRUE(WaitFor([&] { return gallery->Images()->Count() == 1; }));
    EXPECT_THAT(names(), ElementsAre("Baz screenshot 1"));
    EXPECT_EQ(Find<QListView>("AddonList")->currentIndex().row(), 2);
    // Clearing the selection in the view model also clears the list's selection and hides the
    // gallery.
    Vm().SetSelected(std::nullopt);
    EXPECT_FALSE(gallery->isVisibleTo(dialog.get()));
    EXPECT_TRUE(Find<QListView>("AddonList")->selectionModel()->selectedIndexes().isEmpty());
    EXPECT_EQ(RequestCount(foo.ThumbnailPaths[0]), 1u);
}

TEST_F(AddonManagerTest, ClosingWhileScreenshotsLoadClosesAtOnceAndShowsNothingMore) {
    const PublishedAddon foo = Publish({.Number = 1, .Name = "Foo", .Screenshots = 2});
    // The first thumbnail stalls for 5 s so the dialog can be closed while a screenshot read is
    // still pending.
    server.AddFault(foo.ThumbnailPaths[0], Fault::StallBefore(std::chrono::seconds(5)));
    ServePage("", 1, {foo});
    LogCapture log;
    // Passing the fixture's catalogue lets the test watch its use_count as the gallery's reads
    // take and release it.
    Open(server.BaseUrl(), catalog);
    ASSERT_TRUE(WaitFor([&] { return Vm().Rows()->Count() == 1 && Idle(); }));
    // This baseline is taken after the listing is idle and before the selection starts any
    // screenshot read.
    const long holders = catalog.use_count();
    Select(0);
    // Waiting until the stalled request reaches the server makes sure the read is in flight when
    // close is called.
    ASSERT_TRUE(WaitFor([&] { return RequestCount(foo.ThumbnailPaths[0]) == 1; }));
    auto* gallery = Find<AddonScreenshotGallery>("Gallery");
    EXPECT_TRUE(dialog->close());
    // The gallery's reads hold the catalogue until they have handed over their result: once the
    // holders are back to those before the selection, nothing more can arrive.
    ASSERT_TRUE(WaitFor([&] { return catalog.use_count() <= holders; })) << "the stalled read went on";
    EXPECT_EQ(gallery->Images()->Count(), 0);
    EXPECT_FALSE(gallery->isVisibleTo(dialog.get()));
    // The second thumbnail is never requested, and no warning is logged about the abandoned read.
    EXPECT_EQ(RequestCount(foo.ThumbnailPaths[1]), 0u);
    EXPECT_EQ(log.Count(Log::Level::Warning), 0u);
}

TEST_F(AddonManagerTest, PublishOpensTheManagePageAtThePortalsRoot) {
    ServePage("", 1, {});
    OpenedUrls opened;
    // The portal URL carries a path, a query and a fragment. The publish link drops all three and
    // opens /Addons/Manage on the server's root.
    Open(server.BaseUrl() + "/portal/home?tab=1#top");
    WaitIdle();
    const auto buttons = dialog->findChildren<QPushButton*>();
    // The publish button is found by its text, arrow included, rather than by an object name.
    const auto publish = std::find_if(buttons.begin(), buttons.end(), [](QPushButton* b) {
        return b->text() == QStringLiteral("Publish an addon \u2197");
    });
    ASSERT_NE(publish, buttons.end());
    QTest::mouseClick(*publish, Qt::LeftButton);
    ASSERT_EQ(opened.urls.size(), 1);
    EXPECT_EQ(opened.urls[0].toString().toStdString(), server.BaseUrl() + "/Addons/Manage");
}

TEST_F(AddonManagerTest, ACatalogueOfTheCallersServesEverything) {
    // A second server stands for the caller's catalogue. The fixture's server must see no request
    // at all.
    TestServer other;
    auto theirs = std::make_shared<addons::AddonCatalogClient>(http, other.BaseUrl());
    const std::string listing =
        R"([{"Id":")" + TestGuid(7).ToString() + R"(","Name":"Elsewhere","Description":"d","Author":"Eve"}])";
    other.ServeText(PagePath("", 1), listing, 200, "application/json");
    Open(server.BaseUrl(), theirs);
    ASSERT_TRUE(WaitFor([&] { return Vm().Rows()->Count() == 1 && Idle(); }));
    EXPECT_EQ(Vm().Rows()->At(0)->Name(), "Elsewhere");
    EXPECT_THAT(server.Requests(), IsEmpty());
    EXPECT_EQ(dialog->Catalog(), theirs);
    // Even with a catalogue from the caller, the dialog makes its own HTTP client while open and
    // drops it on close.
    EXPECT_NE(dialog->OwnHttpClient(), nullptr);
    EXPECT_TRUE(dialog->close());
    EXPECT_EQ(dialog->OwnHttpClient(), nullptr);
}

TEST_F(AddonManagerTest, InstallingEndsOnTheInstalledTabWithItsMessage) {
    // The API version 2.4.0 is newer than the 2.3.0 that SetUp writes into the client folder. That
    // mismatch shows the compatibility notice and keeps Install disabled until the warning is
    // accepted.
    const PublishedAddon foo = Publish({.Number = 1, .Name = "Foo", .HasRelease = true, .Api = "2.4.0"});
    ServePage("", 1, {foo});
    Open();
    ASSERT_TRUE(WaitFor([&] { return Vm().Rows()->Count() == 1 && Idle(); }));
    Select(0);
    auto* install = Find<QPushButton>("InstallBtn");
    auto* accept = Find<QCheckBox>("AcceptWarningBox");
    EXPECT_TRUE(Find("CompatibilityNotice")->isVisible());
    EXPECT_TRUE(accept->isVisible());
    EXPECT_FALSE(install->isEnabled());
    // The click lands 4 pixels in from the left at half height, on the check box's indicator.
    QTest::mouseClick(accept, Qt::LeftButton, {}, QPoint(4, accept->height() / 2));
    EXPECT_TRUE(Vm().AcceptWarning());
    EXPECT_TRUE(install->isEnabled());

    QTest::mouseClick(install, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return Vm().IsInstalled() && Idle(); }));
    // The views follow through posted events; a listing one of them started would be busy again.
    QCoreApplication::sendPostedEvents();
    WaitIdle();
    // The status names the version Foo was published with, which here is 1.0.0.
    EXPECT_EQ(Vm().Status(), QStringLiteral("Installed Foo 1.0.0."));
    EXPECT_EQ(Find<QTabBar>("ViewTabs")->currentIndex(), 1);
    EXPECT_EQ(Vm().Selected()->Name(), "Foo");
    EXPECT_EQ(Find<QListView>("AddonList")->currentIndex().row(), 0);
    EXPECT_TRUE(Find("UninstallBtn")->isVisible());
    EXPECT_FALSE(Find("InstallBtn")->isVisible());
    // The tab strip following the view model starts no second listing of its own.
    EXPECT_EQ(RequestCount(foo.Listing.Id().ToString().insert(0, "/api/addons/")), 1u);
}

TEST_F(AddonManagerTest, CatalogueTextsShowAsWrittenWithoutMarkupOrLinks) {
    // Texts of the catalogue are the publisher's: markup in them is words, never pictures,
    // tables or links.
    const char* description = "Claims <b>bold</b>, <img src=\"file:///etc/hostname\"> a picture and "
                              "<a href=\"https://example.invalid/\">a link</a> with the rest";
    const char* changelog = "<table><tr><td>cell</td></tr></table> then <font color=\"red\">more";
    const PublishedAddon foo = PublishAddon(server, {.Number = 1,
                                                     .Name = "<i>Foo</i>",
                                                     .Description = description,
                                                     .Changelog = changelog,
                                                     .HasRelease = true});
    ServePage("", 1, {foo});
    Open();
    ASSERT_TRUE(WaitFor([&] { return Vm().Rows()->Count() == 1 && Idle(); }));
    Select(0);
    // Each label is paired with the exact text it must expose, markup included, which shows it is
    // displayed as plain text.
    const struct {
        const char* label;
        const char* shown;
    } texts[] = {{"NameText", "<i>Foo</i>"}, {"DescriptionText", description}, {"ChangelogText", changelog}};
    for (const auto& text : texts) {
        SCOPED_TRACE(text.label);
        auto* label = Find<QLabel>(text.label);
        ASSERT_NE(label, nullptr);
        // The accessible name is compared with the raw string, so any rich-text interpretation or
        // link would make it differ.
        EXPECT_EQ(QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name).toStdString(),
                  text.shown);
    }
}

// --- the keyboard ---------------------------------------------------------------------------

class AddonManagerKeys : public AddonManagerTest {
protected:
    // The window is activated and awaited so that focus changes and key presses made through
    // PressKey reach the dialog's controls.
    AddonManager& OpenActive() {
        Open();
        dialog->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
        return *dialog;
    }
    // Returns the first button whose text starts with "Publish", or nullptr when there is none.
    QPushButton* PublishButton() {
        for (auto* button : dialog->findChildren<QPushButton*>()) {
            if (button->text().startsWith(QStringLiteral("Publish"))) {
                return button;
            }
        }
        return nullptr;
    }
};

// A key that starts an operation disables the control it was pressed in. While the operation runs
// the focus rests with no other control (a typed Space would open the publishing page), and when
// it ends the focus is where it was.
TEST_F(AddonManagerKeys, TheFocusRestsWhileBusyAndReturnsWhereTheKeyWasPressed) {
    const PublishedAddon foo = Publish({.Number = 1, .Name = "Foo"});
    const PublishedAddon bar = Publish({.Number = 2, .Name = "Bar"});
    ServePage("", 1, {foo, bar});
    ServePage("ba", 1, {bar});
    OpenActive();
    WaitIdle();
    OpenedUrls opened;
    // slow marks cases that wait for the server: the two searches and the switch back to browse,
    // which lists "ba" page one again.
    struct Case {
        const char* control;
        std::function<void()> keys;
        bool slow; // the operation waits for the server
    };
    // The cases run in order, and each one depends on the previous: the Right arrow moves to the
    // installed tab, and the Left arrow returns to browse with the "ba" query still set.
    const std::vector<Case> cases = {
        {"SearchBox",
         [] {
             // A null widget sends the keys to the widget that has the focus, which is the
             // SearchBox just focused.
             QTest::keyClicks(static_cast<QWidget*>(nullptr), QStringLiteral("ba"));
             PressKey(Qt::Key_Return);
         },
         true},
        {"SearchBtn", [] { PressKey(Qt::Key_Return); }, true},
        {"ViewTabs", [] { PressKey(Qt::Key_Right); }, false},
        {"ViewTabs", [] { PressKey(Qt::Key_Left); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.control) + (c.slow ? ", waiting for the server" : ""));
        // A stall is added before each case so that a slow case is still busy when the focus and
        // the Space key are checked.
        server.AddFault(PagePath("ba", 1), Fault::StallBefore(std::chrono::milliseconds(800)));
        QWidget* control = Find(c.control);
        control->setFocus(Qt::TabFocusReason);
        // The baseline lets the slow cases confirm that their key really sent a new "ba" request.
        const std::size_t requests = RequestCount(PagePath("ba", 1));

        c.keys();
        if (c.slow) {
            ASSERT_TRUE(Vm().Busy()) << "the key started nothing";
            // A Space while busy must not reach the publish button, and opened.urls stays empty.
            EXPECT_NE(QApplication::focusWidget(), PublishButton());
            PressKey(Qt::Key_Space);
            EXPECT_TRUE(opened.urls.isEmpty())
                << "a Space while busy opened " << opened.urls.value(0).toString().toStdString();
            EXPECT_TRUE(WaitFor([&] { return RequestCount(PagePath("ba", 1)) > requests; }));
        }
        WaitIdle();

        // When the operation ends, the focus returns to the control the key was pressed in.
        EXPECT_TRUE(WaitFor([&] { return QApplication::focusWidget() == control; }))
            << "focus on " << NameOf(QApplication::focusWidget());
    }
    EXPECT_TRUE(Vm().IsBrowse());
}

// Tabbing into the list shows its current row, so the user sees where Down starts; a click shows
// no frame.
TEST_F(AddonManagerKeys, TheListShowsItsCurrentRowWhileKeyboardFocusIsShown) {
    ServePage("", 1,
              {Publish({.Number = 1, .Name = "Foo"}), Publish({.Number = 2, .Name = "Bar"}),
               Publish({.Number = 3, .Name = "Baz"})});
    OpenActive();
    WaitIdle();
    auto* list = Find<QListView>("AddonList");
    // A row counts as framed when the Spice colour appears both along its top edge and along its
    // left edge in a grab of the viewport.
    const auto framed = [&](int row) {
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        const QImage shot = list->viewport()->grab().toImage();
        return HasPixel(shot, QRect(rect.left(), rect.top(), rect.width(), 1), ResourceColor("Spice")) &&
               HasPixel(shot, QRect(rect.left(), rect.top(), 1, rect.height()), ResourceColor("Spice"));
    };

    Find("SearchBtn")->setFocus(Qt::TabFocusReason);
    // Tab from the search button lands on the list, which then frames its current row 0.
    PressKey(Qt::Key_Tab);
    ASSERT_TRUE(list->hasFocus()) << "focus on " << NameOf(QApplication::focusWidget());
    ASSERT_EQ(list->currentIndex().row(), 0);
    EXPECT_TRUE(framed(0)) << "the current row is not shown";

    PressKey(Qt::Key_Down);
    ASSERT_EQ(Vm().Selected()->Name(), "Bar");
    EXPECT_TRUE(framed(1));
    EXPECT_FALSE(framed(0));

    // A mouse click selects Baz, but since focus came from a click no frame is drawn.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                      list->visualRect(list->model()->index(2, 0)).center());
    ASSERT_EQ(Vm().Selected()->Name(), "Baz");
    EXPECT_FALSE(framed(2)) << "after a click";
}

// Every control that Tab stops on shows that it has the focus: a pane that scrolls shows the look's
// focus frame while focus is being shown, and a pane with nothing to do with keys is no stop.
TEST_F(AddonManagerKeys, EveryTabStopShowsItsFocus) {
    PublishedAddon foo = Publish({.Number = 1, .Name = "Foo", .Screenshots = 2, .HasRelease = true});
    ServePage("", 1, {foo, Publish({.Number = 2, .Name = "Bar"})});
    OpenActive();
    WaitIdle();
    // Selecting Foo shows the details pane, with its gallery and release controls, so they join
    // the round of tab stops.
    Select(0);
    ASSERT_TRUE(Find("Details")->isVisible());
    TabRound(Find("SearchBox"), 40);
}

} // namespace
