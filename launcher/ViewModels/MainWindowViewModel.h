#pragma once

#include <QFuture>
#include <QString>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <type_traits>

#include "BuildConfig.h"
#include "Interaction.h"
#include "ViewModels/ServerList.h"
#include "ViewModels/ViewModelBase.h"
#include "ViewModels/ViewModelWork.h"
#include "client/GameClientService.h"
#include "patchserver/IPatchServerService.h"
#include "status/ServerStatus.h"
#include "status/ServerStatusService.h"
#include "support/Exceptions.h"
#include "versions/VersionIdentifier.h"

namespace twk::launcher {

class SettingsViewModel;

// The outcome of one update check: what the Play/Patch button will do.
enum class UpdateState {
    LauncherUpdate = 0, // the patch server offers a newer launcher
    ClientInstall = 1,  // no client is installed
    ClientUpdate = 2,   // the patch map has a step from the installed client version
    UpToDate = 3,       // nothing to do; the game can be started
};

// The addresses and periods the main window's view model works with; the launcher uses the
// defaults, the tests point them at a local server and shorten them.
struct MainWindowViewModelOptions {
    std::string PortalUrl = BuildConfig::PortalUrl;   // server status, unless "apiServer.txt" says otherwise
    std::string WebsiteUrl = BuildConfig::WebsiteUrl; // the news
    std::chrono::milliseconds ServerListInterval{std::chrono::seconds(15)};
    std::chrono::milliseconds PatchCheckInterval{std::chrono::seconds(300)};
    std::chrono::milliseconds RequestTimeout{
        std::chrono::seconds(15)}; // news load and each server-list refresh
};

// The main window's data context: versions and update state, the server list, the news and the
// two periodic checks.
//
// Every property lives on the thread that created the view model (the UI thread): work running on
// the view model's pool hands each read and write to that thread and waits for it, so the change
// signals always come from the UI thread. The members that run asynchronously return a QFuture
// whose failure is the original exception. Destroying the view model stops and waits for its work.
class MainWindowViewModel : public ViewModelBase {
    Q_OBJECT
    Q_PROPERTY(bool IsUiLocked READ IsUiLocked WRITE SetIsUiLocked NOTIFY IsUiLockedChanged)
    Q_PROPERTY(bool IsLauncherUpdateRequired READ IsLauncherUpdateRequired WRITE SetIsLauncherUpdateRequired
                   NOTIFY IsLauncherUpdateRequiredChanged)
    Q_PROPERTY(bool IsClientUpdateRequired READ IsClientUpdateRequired WRITE SetIsClientUpdateRequired NOTIFY
                   IsClientUpdateRequiredChanged)
    Q_PROPERTY(QString PlayPatchBtnText READ PlayPatchBtnText WRITE SetPlayPatchBtnText NOTIFY
                   PlayPatchBtnTextChanged)
    Q_PROPERTY(QString Status READ Status WRITE SetStatus NOTIFY StatusChanged)
    Q_PROPERTY(double ProgressBar READ ProgressBar WRITE SetProgressBar NOTIFY ProgressBarChanged)
    Q_PROPERTY(bool ProgressIndeterminate READ ProgressIndeterminate WRITE SetProgressIndeterminate NOTIFY
                   ProgressIndeterminateChanged)
    Q_PROPERTY(
        QString ClientDirectory READ ClientDirectory WRITE SetClientDirectory NOTIFY ClientDirectoryChanged)
    Q_PROPERTY(twk::VersionIdentifier LauncherVersion READ LauncherVersion WRITE SetLauncherVersion NOTIFY
                   LauncherVersionChanged)
    Q_PROPERTY(twk::VersionIdentifier ClientVersion READ ClientVersion WRITE SetClientVersion NOTIFY
                   ClientVersionChanged)
    Q_PROPERTY(
        QString DisplayLauncherVersion READ DisplayLauncherVersion NOTIFY DisplayLauncherVersionChanged)
    Q_PROPERTY(QString DisplayClientVersion READ DisplayClientVersion NOTIFY DisplayClientVersionChanged)
    Q_PROPERTY(QString NewsMd READ NewsMd WRITE SetNewsMd NOTIFY NewsMdChanged)
    Q_PROPERTY(twk::launcher::ServerList* Servers READ Servers CONSTANT)
    Q_PROPERTY(std::shared_ptr<twk::ServerStatus> SelectedServer READ SelectedServer WRITE SetSelectedServer
                   NOTIFY SelectedServerChanged)
    Q_PROPERTY(bool CanChangeSettings READ CanChangeSettings NOTIFY CanChangeSettingsChanged)

public:
    static constexpr const char* LauncherVersionFileName = BuildConfig::LauncherVersionFileName;

    // Input: the settings the dialog edits; output: the same object after a save, nullptr after a
    // cancel.
    using SettingsInteraction = Interaction<SettingsViewModel*, SettingsViewModel*>;

    MainWindowViewModel(std::shared_ptr<IPatchServerService> patchServer,
                        std::shared_ptr<GameClientService> gameClient,
                        MainWindowViewModelOptions options = {}, QObject* parent = nullptr);
    ~MainWindowViewModel() override;

    bool IsUiLocked() const { return Read(isUiLocked_); }
    void SetIsUiLocked(bool value) { Assign(isUiLocked_, value, &MainWindowViewModel::IsUiLockedChanged); }
    bool IsLauncherUpdateRequired() const { return Read(isLauncherUpdateRequired_); }
    void SetIsLauncherUpdateRequired(bool value) {
        Assign(isLauncherUpdateRequired_, value, &MainWindowViewModel::IsLauncherUpdateRequiredChanged);
    }
    bool IsClientUpdateRequired() const { return Read(isClientUpdateRequired_); }
    void SetIsClientUpdateRequired(bool value) {
        Assign(isClientUpdateRequired_, value, &MainWindowViewModel::IsClientUpdateRequiredChanged);
    }
    QString PlayPatchBtnText() const { return Read(playPatchBtnText_); }
    void SetPlayPatchBtnText(const QString& value) {
        Assign(playPatchBtnText_, value, &MainWindowViewModel::PlayPatchBtnTextChanged);
    }
    QString Status() const { return Read(status_); }
    void SetStatus(const QString& value) { Assign(status_, value, &MainWindowViewModel::StatusChanged); }
    double ProgressBar() const { return Read(progressBar_); }
    void SetProgressBar(double value) {
        Assign(progressBar_, value, &MainWindowViewModel::ProgressBarChanged);
    }
    bool ProgressIndeterminate() const { return Read(progressIndeterminate_); }
    void SetProgressIndeterminate(bool value) {
        Assign(progressIndeterminate_, value, &MainWindowViewModel::ProgressIndeterminateChanged);
    }
    QString ClientDirectory() const { return Read(clientDirectory_); }
    void SetClientDirectory(const QString& value) {
        Assign(clientDirectory_, value, &MainWindowViewModel::ClientDirectoryChanged);
    }
    VersionIdentifier LauncherVersion() const { return Read(launcherVersion_); }
    void SetLauncherVersion(const VersionIdentifier& value);
    VersionIdentifier ClientVersion() const { return Read(clientVersion_); }
    void SetClientVersion(const VersionIdentifier& value);
    // "Launcher: v1.2.3" and "Client: v1.2.3", computed on each read.
    QString DisplayLauncherVersion() const;
    QString DisplayClientVersion() const;
    QString NewsMd() const { return Read(newsMd_); }
    void SetNewsMd(const QString& value) { Assign(newsMd_, value, &MainWindowViewModel::NewsMdChanged); }
    // The rows of the server table, changed on the UI thread only.
    ServerList* Servers() const { return servers_; }
    std::shared_ptr<ServerStatus> SelectedServer() const { return Read(selectedServer_); }
    void SetSelectedServer(const std::shared_ptr<ServerStatus>& value) {
        Assign(selectedServer_, value, &MainWindowViewModel::SelectedServerChanged);
    }

    // The main window answers this while it is active by showing the settings dialog.
    SettingsInteraction& SettingsDialog() { return settingsDialog_; }
    // Whether the settings command can run now (it is not already running).
    bool CanChangeSettings() const { return Read(canChangeSettings_); }

    // Start-up work, run once when the window has opened: news (not waited for), client folder,
    // versions and update state, the server list, then the two periodic loops. Keeps IsUiLocked
    // set until it ends. A cancellation through the token is its failure; other failures are
    // logged and end it quietly.
    QFuture<void> InitializeAsync(std::stop_token stop);
    // Reads the client folder from the game-client service, then reloads the versions.
    QFuture<void> UpdateClientDirectory();
    // Reads both versions and runs the update check.
    QFuture<void> LoadVersions();
    // The update check that never fails: a failure shows fallback texts.
    QFuture<void> CheckForUpdates();
    QFuture<void> CheckForUpdatesCore();
    QFuture<UpdateState> DetermineUpdateState();
    // Sets the flags and texts of one outcome.
    void ApplyUpdateState(UpdateState state);
    // The launcher's own version, from "emberhold.launcher.version" in the working folder.
    static VersionIdentifier GetLauncherVersion();

    // One refresh of the server list.
    QFuture<void> UpdateServersAsync(std::stop_token stop);
    // Fills NewsMd once.
    QFuture<void> LoadNews(std::stop_token stop);
    // Loops until the token stops (the loop's future then fails with OperationCanceledException).
    QFuture<void> PeriodicUpdateCheck(std::chrono::milliseconds interval, std::stop_token stop);
    QFuture<void> PeriodicPatchCheck(std::chrono::milliseconds interval, std::stop_token stop);

public slots:
    // The Settings button: asks the dialog for a client folder, writes "LauncherSettings.json"
    // from the answer and reloads. A save that fails is told on the console, in the log and in
    // Status, which still tells it after the reload. Does nothing while it already runs.
    QFuture<void> ChangeSettingsCommand();

signals:
    void IsUiLockedChanged();
    void IsLauncherUpdateRequiredChanged();
    void IsClientUpdateRequiredChanged();
    void PlayPatchBtnTextChanged();
    void StatusChanged();
    void ProgressBarChanged();
    void ProgressIndeterminateChanged();
    void ClientDirectoryChanged();
    void LauncherVersionChanged();
    void ClientVersionChanged();
    void DisplayLauncherVersionChanged();
    void DisplayClientVersionChanged();
    void NewsMdChanged();
    void SelectedServerChanged();
    void CanChangeSettingsChanged();

private:
    // Runs fn on the UI thread and gives its result; from a pool thread the call is posted and
    // waited for. Raises OperationCanceledException when the view model is being destroyed.
    template <class F> std::invoke_result_t<F&> OnUiThread(F fn) const;

    template <class T> T Read(const T& field) const {
        return OnUiThread([&field] { return field; });
    }
    template <class T, class V>
    void Assign(T& field, const V& value, void (MainWindowViewModel::*changed)()) {
        OnUiThread([&] { SetProperty(field, value, changed); });
    }

    // Runs fn on the view model's pool; the future carries fn's result or its exception.
    template <class F> QFuture<std::invoke_result_t<F&>> Start(F fn);

    void RunInitialize(std::stop_token stop);
    void RunUpdateClientDirectory(std::stop_token stop);
    void RunLoadVersions(std::stop_token stop);
    void RunCheckForUpdates(std::stop_token stop);
    void RunCheckForUpdatesCore(std::stop_token stop);
    UpdateState RunDetermineUpdateState(std::stop_token stop);
    void RunUpdateServers(std::stop_token stop);
    void RunLoadNews(std::stop_token stop);
    void RunServerListLoop(std::chrono::milliseconds interval, std::stop_token stop);
    void RunPatchCheckLoop(std::chrono::milliseconds interval, std::stop_token stop);
    const ServerStatusService& StatusService();
    // False when the file could not be replaced; the stored settings are then as they were.
    static bool WriteSettingsFile(const QString& clientPath);

    std::shared_ptr<IPatchServerService> patchServer_;
    std::shared_ptr<GameClientService> gameClient_;
    MainWindowViewModelOptions options_;

    bool isUiLocked_ = true;
    bool isLauncherUpdateRequired_ = false;
    bool isClientUpdateRequired_ = false;
    QString playPatchBtnText_;
    QString status_;
    double progressBar_ = 0;
    bool progressIndeterminate_ = false;
    QString clientDirectory_;
    VersionIdentifier launcherVersion_;
    VersionIdentifier clientVersion_;
    QString newsMd_;
    ServerList* servers_;
    std::shared_ptr<ServerStatus> selectedServer_;
    bool canChangeSettings_ = true;
    SettingsInteraction settingsDialog_;

    std::mutex statusServiceMutex_;
    std::unique_ptr<ServerStatusService> statusService_; // made by the first refresh, then kept
    std::atomic<bool> noServersFound_ = false;           // the previous refresh found no server

    // Stopped when the view model goes, so that its work ends before it does. The pool is its own:
    // the periodic loops hold two threads for the view model's whole life.
    std::stop_source lifetime_;
    QThreadPool pool_;
};

template <class F> std::invoke_result_t<F&> MainWindowViewModel::OnUiThread(F fn) const {
    return ViewModelWork::OnThreadOf(this, lifetime_.get_token(), std::move(fn));
}

} // namespace twk::launcher

Q_DECLARE_METATYPE(twk::VersionIdentifier)
Q_DECLARE_METATYPE(std::shared_ptr<twk::ServerStatus>)
