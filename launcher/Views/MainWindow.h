#pragma once

#include <QFuture>
#include <QThreadPool>
#include <QUrl>
#include <QWidget>

#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>

#include "Interaction.h"
#include "versions/VersionIdentifier.h"

class QPushButton;

namespace twk {
class GameClientService;
class IPatchServerService;
} // namespace twk

namespace twk::ui {
class FocusKeeper;
}

namespace twk::launcher {

class MainWindowViewModel;
class ServerTable;
class SettingsViewModel;

// The launcher's main window: the servers, the versions, the links, the news, the status line
// with its progress bar, and the Settings and Play/Patch buttons. The view model holds every
// value the window shows; the window runs what its buttons do: the Play/Patch press (hand-off to
// the updater, the client patching loop, or the game start), the settings dialog on the view
// model's request, and the addon manager.
//
// The window owns its view model and destroys it after its own work has ended.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* Title = "Tarnwick Launcher";

    MainWindow(std::shared_ptr<GameClientService> gameClient,
               std::shared_ptr<IPatchServerService> patchServer,
               std::unique_ptr<MainWindowViewModel> viewModel, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The data context: the view model, or nullptr when the window was given none.
    QObject* DataContext() const;
    MainWindowViewModel* ViewModel() const { return viewModel_.get(); }

    // Handlers of the view. Those that wait give the future of their whole run.
    void TopLevel_OnOpened();
    void AccountBtn_OnClick();
    void WebsiteBtn_OnClick();
    void DiscordBtn_OnClick();
    QFuture<void> AddonsBtn_OnClick();
    QFuture<void> PlayPatchBtn_OnClick();

    // Answers the settings interaction: shows the dialog over this window and gives back what it
    // returns (the edited settings, or nullptr when the user cancelled).
    QFuture<void>
    DoShowDialogAsync(std::shared_ptr<InteractionContext<SettingsViewModel*, SettingsViewModel*>> context);

    // Shows the addon manager for the client folder and the portal as a modal dialog over this
    // window; the future ends when the dialog has closed.
    QFuture<void> ShowAddonManagerAsync(const QString& clientFolder, const QUrl& portal);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // The steps of a Play/Patch press.
    void ReplaceUpdater();
    void DownloadLatestLauncher();
    QFuture<void> DownloadLatestVersion();
    void LaunchGame();

    // The patching loop and one of its steps, on the window's pool. Both give false when a
    // failure they reported themselves ended the run.
    bool RunPatchingLoop(MainWindowViewModel* viewModel, std::stop_token stop);
    bool RunPatchStep(MainWindowViewModel* viewModel, const VersionIdentifier& next,
                      const std::filesystem::path& clientFolder, std::stop_token stop);

    void ApplyUiLock();

    std::shared_ptr<GameClientService> gameClient_;
    std::shared_ptr<IPatchServerService> patchServer_;
    std::unique_ptr<MainWindowViewModel> viewModel_;

    ServerTable* ServerGrid = nullptr;
    QPushButton* AccountBtn = nullptr;
    QPushButton* WebsiteBtn = nullptr;
    QPushButton* DiscordBtn = nullptr;
    QPushButton* SettingsBtn = nullptr;
    QPushButton* PlayPatchBtn = nullptr;
    QPushButton* addonsBtn_ = nullptr;
    ui::FocusKeeper* focusKeeper_ = nullptr;

    Interaction<SettingsViewModel*, SettingsViewModel*>::Registration settingsHandler_;
    bool opened_ = false;
    // Nothing cancels the start-up work while the window lives; the view model's own end stops it.
    std::stop_source startup_;
    // Ends a patch download when the window goes.
    std::stop_source lifetime_;
    QThreadPool pool_;
};

} // namespace twk::launcher
