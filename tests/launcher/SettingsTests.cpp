/*
 * Tests the Settings dialog bound to a SettingsViewModel: its named elements, the two-way link of
 * the folder box, and saving with "~" expansion and folder creation. It also covers validation
 * that keeps the dialog open, the browse and patch file pickers, keyboard handling, closing and
 * self-deleting dialogs, manual patching of a client database, and opening the data folder. The
 * SettingsTest fixture runs in a working folder with HOME pointed at a temporary folder, and binds
 * a fresh dialog to viewModel. ShowDialogAsync returns a future that gives the view model on save
 * and nullptr on cancel or close.
 */
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "Common.h"
#include "EventLoopWait.h"
#include "OpenedUrls.h"
#include "UiTestApp.h"
#include "ViewModels/SettingsViewModel.h"
#include "Views/Settings.h"
#include "patching/RDBRecordType.h"
#include "support/Exceptions.h"
#include "support/LogCapture.h"
#include "support/RdbBuilder.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/TextFile.h"
#include "support/WorkingFolder.h"
#include "ui/Styling.h"

using namespace twk;
using namespace twk::launcher;
using namespace twk::test;
using ::testing::ElementsAre;

namespace fs = std::filesystem;

namespace {

// Numeric item record type, used both for the client database and for records in patches.
constexpr auto ItemType = static_cast<std::uint32_t>(RDBRecordType::RDBItem);

class SettingsTest : public InWorkingFolder {
protected:
    void SetUp() override {
        InWorkingFolder::SetUp();
        TestApp();
        // Set before binding, so the box starts at "/nowhere", where no client exists.
        viewModel.SetVyClientPath(QStringLiteral("/nowhere"));
        dialog = new Settings;
        dialog->SetDataContext(&viewModel);
    }
    void TearDown() override {
        // The dialog has no parent, so the fixture owns it and deletes it here.
        delete dialog;
        InWorkingFolder::TearDown();
    }

    QPushButton* Button(const char* name) const {
        return dialog->findChild<QPushButton*>(QLatin1String(name));
    }
    // The folder box is taken to be the dialog's first QLineEdit.
    QLineEdit* Box() const { return dialog->findChild<QLineEdit*>(); }
    // The ValidationErrors label shows validation and manual patch failures; it is dereferenced
    // unchecked, so it must exist.
    QString Errors() const { return dialog->findChild<QLabel*>(QStringLiteral("ValidationErrors"))->text(); }

    // Shows the dialog over an owner; the result arrives when it closes.
    QFuture<SettingsViewModel*> Show() {
        // Processing events lets the dialog actually appear before the test acts on it.
        auto result = dialog->ShowDialogAsync(&owner);
        QApplication::processEvents();
        return result;
    }

    // The file picker the dialog opened over itself.
    QFileDialog* Picker() const {
        QFileDialog* picker = nullptr;
        // The picker is captured inside the predicate, so the one found is returned, or nullptr if
        // WaitFor reports that none appeared.
        const bool opened = WaitFor([&] { return (picker = dialog->findChild<QFileDialog*>()) != nullptr; });
        return opened ? picker : nullptr;
    }
    void Choose(QFileDialog* picker, const fs::path& file) {
        // As a user does: go to the folder and type the file's name.
        picker->setDirectory(Common::FromPath(file.parent_path()));
        // "fileNameEdit" is the object name of the file name box in Qt's non-native file dialog.
        auto* name = picker->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(Common::FromPath(file.filename()));
        // accept is called through QDialog, where it is public; it still dispatches to the file
        // dialog's own accept, which reads the typed name.
        static_cast<QDialog*>(picker)->accept();
        // Lets the dialog react to the chosen file before the caller checks anything.
        QApplication::processEvents();
    }

    // Members are built in declaration order, so the application exists before owner and viewModel
    // are constructed.
    QApplication& app = TestApp(); // before any widget of the fixture
    TempDir home;
    // Points "~" at the temporary home, so saved folders under "~" land there.
    test::ScopedEnv homeVariable{"HOME", home.Path().string()};
    // The widget each dialog is shown over.
    QWidget owner;
    SettingsViewModel viewModel;
    Settings* dialog = nullptr;
};

TEST_F(SettingsTest, ViewHasItsNamedElementsOnTheInkGround) {
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Settings"));
    EXPECT_EQ(dialog->size(), QSize(496, 279));
    const std::vector<std::pair<const char*, const char*>> buttons = {{"BrowseBtn", "..."},
                                                                      {"ManualPatchBtn", "Manual Patch"},
                                                                      {"OpenDataBtn", "Open Data Folder"},
                                                                      {"SaveBtn", "Save"},
                                                                      {"CancelBtn", "Cancel"}};
    for (const auto& [name, caption] : buttons) {
        ASSERT_NE(Button(name), nullptr) << name;
        EXPECT_EQ(Button(name)->text(), QLatin1String(caption));
    }
    EXPECT_EQ(ui::Styling::Classes(Button("BrowseBtn")), QStringList{QStringLiteral("Compact")});
    EXPECT_TRUE(Errors().isEmpty());
    auto* tabs = dialog->findChild<QTabWidget*>();
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->count(), 1);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Launcher"));

    Show();
    const QImage picture = dialog->grab().toImage();
    // A 5x5 patch in the bottom-left corner of the shown dialog must contain the Ink800 resource
    // color, the ink ground.
    EXPECT_TRUE(HasPixel(picture, QRect(0, picture.height() - 5, 5, 5), ResourceColor("Ink800")));
}

TEST_F(SettingsTest, FolderBoxFollowsTheViewModelBothWays) {
    EXPECT_EQ(Box()->text(), QStringLiteral("/nowhere"));
    viewModel.SetVyClientPath(QStringLiteral("/games/emberhold"));
    EXPECT_EQ(Box()->text(), QStringLiteral("/games/emberhold"));
    // Typing "2" at the end of the box changes the view model, which gives the box-to-view-model
    // direction.
    QTest::keyClicks(Box(), QStringLiteral("2"));
    EXPECT_EQ(viewModel.VyClientPath(), QStringLiteral("/games/emberhold2"));

    // A new data context replaces the old one's link.
    SettingsViewModel other;
    // After rebinding, changes to the old view model must no longer reach the box.
    dialog->SetDataContext(&other);
    EXPECT_EQ(Box()->text(), other.VyClientPath());
    viewModel.SetVyClientPath(QStringLiteral("/old"));
    EXPECT_EQ(Box()->text(), other.VyClientPath());
}

TEST_F(SettingsTest, NewViewModelStartsAtClientInTheWorkingFolder) {
    EXPECT_EQ(SettingsViewModel().VyClientPath(), Common::FromPath(fs::current_path() / "client"));
}

// Name labels the case in test output, through PrintTo and the instance name generator.
struct SaveCase {
    const char* Name;
    const char* Typed;
    const char* Expected; // below the working folder unless it starts with "~"
};

void PrintTo(const SaveCase& c, std::ostream* os) {
    *os << c.Name;
}

class SaveTest : public SettingsTest, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(SaveTest, FolderIsExpandedCreatedAndReturned) {
    const QFuture<SettingsViewModel*> result = Show();
    viewModel.SetVyClientPath(QString::fromUtf8(GetParam().Typed));
    Button("SaveBtn")->click();
    Await(result);

    const std::string expected = GetParam().Expected;
    // "~/Games/client".substr(2) is "Games/client", placed under the temporary home; other cases
    // are relative to the working folder.
    const fs::path folder =
        expected.starts_with("~") ? home.Path() / expected.substr(2) : fs::current_path() / expected;
    // Save resolves the future with the bound view model itself.
    EXPECT_EQ(result.result(), &viewModel);
    EXPECT_EQ(viewModel.VyClientPath(), Common::FromPath(folder));
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_FALSE(dialog->isVisible());
}

// DotsResolved: "./a/../client3" is normalized to "client3" in the working folder.
INSTANTIATE_TEST_SUITE_P(Cases, SaveTest,
                         ::testing::Values(SaveCase{"HomeFolder", "~/Games/client", "~/Games/client"},
                                           SaveCase{"Relative", "client2", "client2"},
                                           SaveCase{"DotsResolved", "./a/../client3", "client3"}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(SaveTest, TildeInTheMiddleIsTheHomeFolderToo) {
    // The home folder is absolute, so "x~y" names a folder below the working folder's "x".
    Show();
    viewModel.SetVyClientPath(QStringLiteral("x~/y"));
    Button("SaveBtn")->click();
    // No Await is used here, so saving must rewrite the view model's path during the click itself.
    EXPECT_EQ(viewModel.VyClientPath(),
              Common::FromPath(fs::current_path() / ("x" + home.Path().string()) / "y"));
}

TEST_F(SettingsTest, FolderThatCannotBeSavedKeepsTheDialogOpen) {
    // A file named "taken" makes "taken/client" impossible to create, and "   " is blank; each is
    // rejected with an error shown.
    TextFile::WriteAll("taken", "a file, not a folder");
    const QFuture<SettingsViewModel*> result = Show();
    for (const QString& typed : {QStringLiteral("   "), QStringLiteral("taken/client")}) {
        viewModel.SetVyClientPath(typed);
        Button("SaveBtn")->click();
        QApplication::processEvents();
        EXPECT_FALSE(result.isFinished()) << typed.toStdString();
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_FALSE(Errors().isEmpty());
    }
    // Cancel after failed saves still finishes the future, with nullptr.
    Button("CancelBtn")->click();
    Await(result);
    EXPECT_EQ(result.result(), nullptr);
}

TEST_F(SettingsTest, CancelAfterBrowseReturnsNothing) {
    const fs::path chosen = fs::current_path() / "picked client";
    fs::create_directories(chosen);
    const QFuture<SettingsViewModel*> result = Show();

    Button("BrowseBtn")->click();
    QFileDialog* picker = Picker();
    ASSERT_NE(picker, nullptr);
    picker->reject(); // cancelled: the box stays as it was
    // The picker's answer, should it come as a posted event.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(viewModel.VyClientPath(), QStringLiteral("/nowhere"));

    Button("BrowseBtn")->click();
    picker = Picker();
    ASSERT_NE(picker, nullptr);
    // Accepting with a directory set and no name typed chooses that folder; the box may update
    // only later, hence WaitFor.
    picker->setDirectory(Common::FromPath(chosen));
    static_cast<QDialog*>(picker)->accept();
    EXPECT_TRUE(WaitFor([&] { return Box()->text() == Common::FromPath(chosen); }))
        << Box()->text().toStdString();

    // The box holds the chosen folder, but Cancel still gives nullptr.
    Button("CancelBtn")->click();
    Await(result);
    EXPECT_EQ(result.result(), nullptr);
}

// The keyboard in the dialog: Enter anywhere but on a focused button is Save, validation included,
// and never opens the folder picker; Enter on a focused button presses it; Escape cancels.
TEST_F(SettingsTest, EnterSavesOrPressesTheFocusedButtonAndEscapeCancels) {
    // focused names a button, or is null to leave focus on the box; saved means a folder named
    // typed appears in the working folder and the result is the view model; staysOpen means a
    // validation error keeps the dialog shown.
    struct Case {
        const char* name;
        const char* focused; // a button, or the folder box
        const char* typed;
        Qt::Key key;
        bool saved;
        bool staysOpen;
    };
    for (const Case& c : {Case{"Enter in the box", nullptr, "by-enter", Qt::Key_Return, true, false},
                          Case{"keypad Enter in the box", nullptr, "by-keypad", Qt::Key_Enter, true, false},
                          Case{"Enter in an empty box", nullptr, "  ", Qt::Key_Return, false, true},
                          Case{"Enter on Cancel", "CancelBtn", "not-saved", Qt::Key_Return, false, false},
                          Case{"Escape in the box", nullptr, "not-saved", Qt::Key_Escape, false, false}}) {
        SCOPED_TRACE(c.name);
        const QFuture<SettingsViewModel*> result = Show();
        dialog->activateWindow();
        // Key events sent to a null widget go to the focus widget, so the dialog must be the
        // active window.
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
        Box()->setFocus(Qt::TabFocusReason);
        // Selecting all makes the typed text replace the box's contents.
        Box()->selectAll();
        QTest::keyClicks(static_cast<QWidget*>(nullptr), QString::fromLatin1(c.typed));
        if (c.focused) {
            Button(c.focused)->setFocus(Qt::TabFocusReason);
        }

        QTest::keyClick(static_cast<QWidget*>(nullptr), c.key);
        QApplication::processEvents();

        EXPECT_EQ(dialog->findChild<QFileDialog*>(), nullptr) << "the folder picker opened";
        // typed is a relative path, so the check looks in the working folder; "  " and "not-saved"
        // must not be created.
        EXPECT_EQ(fs::is_directory(c.typed), c.saved);
        EXPECT_EQ(dialog->isVisible(), c.staysOpen);
        if (c.staysOpen) {
            EXPECT_FALSE(Errors().isEmpty());
        }
        // Removes a picker that did open, so the next case starts clean; deleting nullptr does
        // nothing.
        delete dialog->findChild<QFileDialog*>();
        // Only the invalid case is still open here; Cancel finishes its future so Await returns.
        if (dialog->isVisible()) {
            Button("CancelBtn")->click();
        }
        Await(result);
        EXPECT_EQ(result.result(), c.saved ? &viewModel : nullptr);
    }
}

TEST_F(SettingsTest, ClosingByTheFrameReturnsNothing) {
    const QFuture<SettingsViewModel*> result = Show();
    dialog->close();
    Await(result);
    EXPECT_EQ(result.result(), nullptr);
}

TEST_F(SettingsTest, DialogThatDeletesItselfStillGivesItsResult) {
    // The QPointer turns null once the dialog deletes itself.
    QPointer<Settings> own = new Settings;
    own->setAttribute(Qt::WA_DeleteOnClose);
    own->SetDataContext(&viewModel);
    viewModel.SetVyClientPath(QStringLiteral("saved client"));
    const QFuture<SettingsViewModel*> result = own->ShowDialogAsync(&owner);
    QApplication::processEvents();
    own->findChild<QPushButton*>(QStringLiteral("SaveBtn"))->click();
    Await(result);
    EXPECT_EQ(result.result(), &viewModel);
    // Runs the pending deferred deletion; the result was already taken, so the future outlives its
    // dialog.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(own.isNull());
}

TEST_F(SettingsTest, WithoutItsViewModelTheDialogRefusesToValidateAndDoesNotSave) {
    QObject stranger;
    // A plain QObject is not a SettingsViewModel, so validation throws and Save neither saves nor
    // finishes the future.
    dialog->SetDataContext(&stranger);
    EXPECT_THROW(dialog->ValidateSettings(), InvalidOperationException);
    EXPECT_THROW(dialog->GetValidationErrors(), InvalidOperationException);
    const QFuture<SettingsViewModel*> result = Show();
    Button("SaveBtn")->click();
    QApplication::processEvents();
    EXPECT_FALSE(result.isFinished());
}

TEST_F(SettingsTest, ManualPatchWritesTheChosenFileIntoTheFolderInTheBox) {
    const fs::path client = fs::current_path() / "unsaved client";
    // The client has a database with the item record type; its path is kept to read the patched
    // row later.
    const fs::path database = CreateClientDatabase(client, {static_cast<std::int32_t>(ItemType)});
    const fs::path patch = fs::current_path() / "my patches" / "1.0.1.rdbpatch";
    fs::create_directories(patch.parent_path());
    // One item record, id 9, with data "lantern".
    RdbPatchBuilder().Record(ItemType, 9, "lantern").Save(patch);
    // Set in the box but never saved, so the patch goes to the folder currently in the box.
    Box()->setText(Common::FromPath(client));
    Show();
    LogCapture log;

    Button("ManualPatchBtn")->click();
    QFileDialog* picker = Picker();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->windowTitle(), QStringLiteral("Select RDB patch file"));
    EXPECT_EQ(picker->nameFilters(), QStringList{QStringLiteral("Resource database patch (*.rdbpatch)")});
    Choose(picker, patch);

    // Row 9 now holds "lantern", and the patch file is removed once applied.
    EXPECT_EQ(ReadRdbRow(database, static_cast<std::int32_t>(ItemType), 9).value().Data, "lantern");
    EXPECT_FALSE(fs::exists(patch));
    EXPECT_THAT(log.Messages(Log::Level::Information),
                ElementsAre("Manual patch button was pressed",
                            "Performing manual patch with patch at " + patch.string(),
                            "Applying resource database patch found at " + patch.string() +
                                " to client installed at " + client.string(),
                            "Resource database patch applied"));
}

TEST_F(SettingsTest, ManualPatchCancelledChangesNothing) {
    Box()->setText(QStringLiteral("no client here"));
    Show();
    LogCapture log;

    Button("ManualPatchBtn")->click();
    QFileDialog* picker = Picker();
    ASSERT_NE(picker, nullptr);
    // Cancelling the picker is logged as zero files and leaves no error in the dialog.
    picker->reject();
    QApplication::processEvents();

    EXPECT_THAT(log.Messages(), ElementsAre("Manual patch button was pressed",
                                            "0 files were selected for manual patch - skipping patching"));
    EXPECT_TRUE(Errors().isEmpty());
}

TEST_F(SettingsTest, ManualPatchThatFailsIsAnErrorShownInTheDialog) {
    struct Case {
        const char* Name;
        bool WithDatabase;
        std::string Patch;
        const char* Shown;
    };
    const Case cases[] = {
        {"record cut short", true, RdbPatchBuilder().Record(ItemType, 9, "lantern").Count(2).Bytes(),
         "Manual patch failed: Unable to read beyond the end of the stream."},
        {"no database in the folder", false, RdbPatchBuilder().Record(ItemType, 9, "lantern").Bytes(),
         "Manual patch failed: Client directory "},
    };
    Show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case gets its own client folder, named after the case.
        const fs::path client = fs::current_path() / c.Name;
        fs::create_directories(client);
        if (c.WithDatabase) {
            CreateClientDatabase(client, {static_cast<std::int32_t>(ItemType)});
        }
        // Both cases reuse this patch path, rewritten by WriteAll each time.
        const fs::path patch = fs::current_path() / "1.0.1.rdbpatch";
        TextFile::WriteAll(patch, c.Patch);
        Box()->setText(Common::FromPath(client));
        LogCapture log;

        Button("ManualPatchBtn")->click();
        QFileDialog* picker = Picker();
        ASSERT_NE(picker, nullptr);
        Choose(picker, patch);

        const auto lines = log.Lines();
        const auto error = std::find_if(lines.begin(), lines.end(), [](const LogCapture::Line& l) {
            return l.Level == Log::Level::Error;
        });
        ASSERT_NE(error, lines.end());
        // rfind at position 0 returning 0 means the error text starts with this line.
        EXPECT_EQ(error->Text.rfind("Manual patch with " + patch.string() + " failed\n", 0), 0u)
            << error->Text; // the failure follows the message
        EXPECT_EQ(log.Count(Log::Level::Error), 1u);
        EXPECT_TRUE(Errors().startsWith(QString::fromUtf8(c.Shown))) << Errors().toStdString();
        EXPECT_TRUE(fs::exists(patch)) << "a patch that was not applied is kept";
        EXPECT_TRUE(dialog->isVisible());
    }

    // A patch that then goes through clears the earlier failure.
    const fs::path client = fs::current_path() / "record cut short";
    const fs::path patch = fs::current_path() / "1.0.1.rdbpatch";
    RdbPatchBuilder().Record(ItemType, 9, "lantern").Save(patch);
    Box()->setText(Common::FromPath(client));
    Button("ManualPatchBtn")->click();
    QFileDialog* picker = Picker();
    ASSERT_NE(picker, nullptr);
    Choose(picker, patch);
    EXPECT_FALSE(fs::exists(patch));
    EXPECT_TRUE(Errors().isEmpty()) << Errors().toStdString();
}

TEST_F(SettingsTest, OpenDataFolderCreatesAndOpensIt) {
    TempDir data;
    // The data folder is "Tarnwick" below XDG_DATA_HOME, here a temporary folder.
    test::ScopedEnv dataHome("XDG_DATA_HOME", data.Path().string());
    // Collects the file URLs the dialog opens; the checks read them from urls.
    OpenedUrls opened({QStringLiteral("file")});
    LogCapture log;

    Button("OpenDataBtn")->click();

    const fs::path folder = data.Path() / "Tarnwick";
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_THAT(opened.urls, ElementsAre(QUrl::fromLocalFile(Common::FromPath(folder))));
    EXPECT_THAT(log.Messages(), ElementsAre("Opening client data folder " + folder.string()));
}

TEST_F(SettingsTest, DataFolderThatCannotBeMadeIsAnErrorLine) {
    TempDir data;
    test::ScopedEnv dataHome("XDG_DATA_HOME", data.Path().string());
    // A file where the folder belongs stops it being made, so nothing opens and one error line is
    // logged.
    TextFile::WriteAll(data.Path() / "Tarnwick", "in the way");
    OpenedUrls opened({QStringLiteral("file")});
    LogCapture log;

    Button("OpenDataBtn")->click();

    EXPECT_TRUE(opened.urls.isEmpty());
    EXPECT_THAT(log.Messages(Log::Level::Error),
                ElementsAre("Could not open client data folder " + (data.Path() / "Tarnwick").string()));
}

} // namespace
