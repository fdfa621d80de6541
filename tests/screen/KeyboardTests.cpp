#include <QAbstractScrollArea>
#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPointer>

#include <functional>
#include <string>
#include <vector>

#include "MainWindowFixture.h"
#include "OpenedUrls.h"
#include "TabRound.h"
#include "ViewModels/AddonManagerViewModel.h"
#include "Views/AddonManager.h"
#include "Views/ServerTable.h"
#include "Views/Settings.h"

using namespace twk;
using namespace twk::test;

namespace {

// The main window used with the keyboard only, on a real X server: the focus moves between the
// window and its dialogs as the window system moves it.
class KeyboardOnScreen : public MainWindowTest {
protected:
    void OpenActive() {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run through on-x-server.sh";
        ServeVersions("1.0.0", "");
        Open();
        Window().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Window()));
    }
};

TEST_F(KeyboardOnScreen, TabLeavesTheServerTableWhileTheArrowsMoveBetweenItsRows) {
    OpenActive();
    auto* grid = Named<launcher::ServerTable>("ServerGrid");
    struct Case {
        const char* keys;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool staysInTable;
        const char* server;
    };
    for (const Case& c : {Case{"Tab", Qt::Key_Tab, Qt::NoModifier, false, "Alpha"},
                          Case{"Shift+Tab", Qt::Key_Backtab, Qt::ShiftModifier, false, "Alpha"},
                          Case{"Down", Qt::Key_Down, Qt::NoModifier, true, "Beta"}}) {
        SCOPED_TRACE(c.keys);
        // The last cell of the first row: a Tab that walked the cells would choose the next server.
        grid->selectRow(0);
        grid->setCurrentIndex(grid->model()->index(0, 1));
        grid->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(grid->hasFocus());

        PressKey(c.key, c.modifiers);

        EXPECT_EQ(grid->hasFocus(), c.staysInTable) << "focus on " << NameOf(QApplication::focusWidget());
        ASSERT_NE(Vm().SelectedServer(), nullptr);
        EXPECT_EQ(Vm().SelectedServer()->ServerName().value_or(""), c.server);
    }
}

// A press that locks the window disables the focused button. While the lock lasts no other control
// takes the focus over (a second key would press it), and when the lock ends the button has the
// focus again: after the settings dialog or the addon manager closed by Escape, after the game
// start.
TEST_F(KeyboardOnScreen, TheButtonThatLockedTheWindowHasTheFocusBackWhenTheLockEnds) {
    OpenActive();
    server.ServeText("/api/addons?query=&page=1", "[]", 200, "application/json");
    TextFile::WriteAll("apiServer.txt", server.BaseUrl());
    Named<launcher::ServerTable>("ServerGrid")->selectRow(0);

    const auto closeByEscape = [&]<class Dialog>(Dialog*, auto ready) {
        Dialog* dialog = nullptr;
        ASSERT_TRUE(WaitFor([&] {
            dialog = Window().findChild<Dialog*>();
            return dialog && dialog->isVisible() && dialog->isActiveWindow() && ready(dialog);
        })) << "the dialog did not come up active";
        const QPointer<Dialog> shown(dialog); // deleted once closed
        PressKey(Qt::Key_Escape);
        ASSERT_TRUE(WaitFor([&] { return !shown || !shown->isVisible(); }))
            << "Escape did not close the dialog";
        // This X server runs without a window manager, which would activate the owner again.
        Window().activateWindow();
    };
    struct Case {
        const char* button;
        Qt::Key key;
        std::function<void()> endLock;
    };
    const std::vector<Case> cases = {
        {"SettingsBtn", Qt::Key_Return,
         [&] { closeByEscape(static_cast<launcher::Settings*>(nullptr), [](auto*) { return true; }); }},
        {"AddonsBtn", Qt::Key_Space,
         [&] {
             closeByEscape(static_cast<launcher::AddonManager*>(nullptr),
                           [](launcher::AddonManager* manager) { return !manager->ViewModel()->Busy(); });
         }},
        // No client program is installed: the start fails at once and the press ends.
        {"PlayPatchBtn", Qt::Key_Enter, [] {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        QPushButton* button = c.button == std::string("AddonsBtn") ? AddonsButton() : Named(c.button);
        ASSERT_TRUE(WaitFor([&] { return button->isEnabled(); }));
        button->setFocus(Qt::TabFocusReason);
        const std::string statusBefore = Vm().Status().toStdString();

        PressKey(c.key);
        ASSERT_TRUE(WaitFor([&] {
            return Vm().IsUiLocked() || !button->isEnabled() || Vm().Status() != statusBefore.c_str();
        })) << "the key did not press the button";
        c.endLock();

        ASSERT_TRUE(
            WaitFor([&] { return !Vm().IsUiLocked() && button->isEnabled() && Window().isActiveWindow(); }));
        EXPECT_TRUE(WaitFor([&] { return QApplication::focusWidget() == button; }))
            << "focus on " << NameOf(QApplication::focusWidget());
    }
}

// Every control that Tab stops on shows that it has the focus: the panes that scroll show the
// look's focus frame while focus is being shown, and a pane with nothing to do with keys is no stop.
TEST_F(KeyboardOnScreen, EveryTabStopShowsItsFocus) {
    OpenActive();
    const auto stops = TabRound(Named<launcher::ServerTable>("ServerGrid"), 30);
    std::string chain;
    for (const std::string& stop : stops) {
        chain += stop + "; ";
    }
    SCOPED_TRACE(chain);
    EXPECT_GE(stops.size(), 6u);
}

// A window opens with the focus where a keyboard user starts, on a control where a key does
// nothing the user did not choose: a Space or Enter right after opening opens no web page, starts
// nothing and opens no picker, also while the addon manager's first listing runs, and typed text
// goes to the addon search once that listing is in.
TEST_F(KeyboardOnScreen, AWindowOpensWithTheFocusWhereTheUserStarts) {
    const std::string firstListing = "/api/addons?query=&page=1";
    server.ServeText(firstListing, "[]", 200, "application/json");
    TextFile::WriteAll("apiServer.txt", server.BaseUrl());
    OpenActive();
    Named<launcher::ServerTable>("ServerGrid")->selectRow(0);
    OpenedUrls opened;

    // Opens the dialog by its button and waits until it is the active window.
    const auto openDialog = [&]<class Dialog>(QPushButton* button, Dialog*) -> QWidget* {
        button->click();
        Dialog* dialog = nullptr;
        EXPECT_TRUE(WaitFor([&] {
            dialog = Window().findChild<Dialog*>();
            return dialog && dialog->isVisible() && dialog->isActiveWindow();
        })) << "the dialog did not come up active";
        return dialog;
    };
    const auto busy = [&] {
        auto* manager = Window().findChild<launcher::AddonManager*>();
        return manager && manager->ViewModel()->Busy();
    };
    struct Case {
        const char* window;
        std::function<QWidget*()> open;
        std::vector<Qt::Key> keys;
        const char* start;
    };
    const std::vector<Case> cases = {
        {"main window", [&] { return &Window(); }, {Qt::Key_Space, Qt::Key_Return}, "ServerGrid"},
        // Enter there saves, as pressing Save does.
        {"settings dialog",
         [&] { return openDialog(Named("SettingsBtn"), static_cast<launcher::Settings*>(nullptr)); },
         {Qt::Key_Space},
         "qt_tabwidget_tabbar"},
        {"addon manager",
         [&]() -> QWidget* {
             server.AddFault(firstListing, Fault::StallBefore(std::chrono::milliseconds(800)));
             QWidget* manager = openDialog(AddonsButton(), static_cast<launcher::AddonManager*>(nullptr));
             EXPECT_TRUE(busy()) << "the first listing was in before the keys";
             return manager;
         },
         {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter},
         "SearchBox"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        const QString statusBefore = Vm().Status();
        QWidget* window = c.open();
        ASSERT_NE(window, nullptr);

        for (const Qt::Key key : c.keys) {
            PressKey(key);
        }
        EXPECT_TRUE(opened.urls.isEmpty()) << "opened " << opened.urls.value(0).toString().toStdString();
        EXPECT_EQ(QApplication::activeWindow(), window)
            << "another window opened: " << NameOf(QApplication::activeWindow());
        EXPECT_EQ(Vm().Status(), statusBefore) << "something started";

        ASSERT_TRUE(WaitFor([&] { return !busy(); }));
        EXPECT_TRUE(WaitFor([&] {
            return QApplication::focusWidget() &&
                   QApplication::focusWidget()->objectName() == QLatin1String(c.start);
        })) << "focus on "
            << NameOf(QApplication::focusWidget());
        if (auto* box = qobject_cast<QLineEdit*>(QApplication::focusWidget())) {
            QTest::keyClicks(static_cast<QWidget*>(nullptr), QStringLiteral("ab"));
            EXPECT_EQ(box->text(), QStringLiteral("ab"));
        }

        if (window != &Window()) {
            const QPointer<QWidget> shown(window); // deleted once closed
            PressKey(Qt::Key_Escape);
            ASSERT_TRUE(WaitFor([&] { return !shown || !shown->isVisible(); }))
                << "Escape did not close the dialog";
            // This X server runs without a window manager, which would activate the owner again.
            Window().activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&Window()));
        }
    }
}

} // namespace
