/*
 * Drives the launcher's main window: it reads the launcher and client versions, asks the patch
 * server which update the window should offer, fills the server list and the news pane, and runs
 * two endless loops that refresh the servers and repeat the update check. Work runs on the view
 * model's own pool through Start, and property changes go to the UI thread through OnUiThread.
 * RunInitialize links the caller's stop token with the view model's lifetime and hands that link
 * to the news load and both loops, so either stop ends them. Destruction stops the lifetime, then
 * waits for the pool to drain.
 */
#include "ViewModels/MainWindowViewModel.h"

#include <QPromise>
#include <QtConcurrent/QtConcurrent>

#include <cstdint>
#include <filesystem>
#include <iostream>

#ifdef _WIN32
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

#include "Common.h"
#include "LinkedStopSource.h"
#include "ViewModels/SettingsViewModel.h"
#include "client/SettingsModel.h"
#include "news/WebpageNewsService.h"
#include "support/Http.h"
#include "support/Json.h"
#include "support/Log.h"
#include "support/Text.h"
#include "support/TextFile.h"
#include "support/Wait.h"

namespace twk::launcher {

namespace fs = std::filesystem;

namespace {

// Texts shown until a load replaces them; the constructor starts the button, status line, client
// folder and news pane on LoadingText.
const QString LoadingText = QStringLiteral("Loading...");
const QString NewsUnavailableText = QStringLiteral("Unable to load the latest news");
const QString SettingsNotSavedText =
    QStringLiteral("Settings were not saved: LauncherSettings.json could not be written");

// The login address's bytes in order, read as a little-endian signed 32-bit number (the first
// four bytes of an IPv6 address), as the server list's log line shows it. A host name has no
// such number; the line then says so in a form no one reads as an address, and the refresh goes
// on, since this number is only ever logged.
std::string AddressAsInt32Text(const std::optional<std::string>& address) {
    // Sixteen zeroed bytes hold either address family; inet_pton returns 1 only when the text
    // parses as that family.
    unsigned char bytes[16] = {};
    if (!address || (inet_pton(AF_INET, address->c_str(), bytes) != 1 &&
                     inet_pton(AF_INET6, address->c_str(), bytes) != 1)) {
        return "n/a";
    }
    const std::uint32_t value =
        static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
        (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
    return std::to_string(static_cast<std::int32_t>(value));
}

} // namespace

MainWindowViewModel::MainWindowViewModel(std::shared_ptr<IPatchServerService> patchServer,
                                         std::shared_ptr<GameClientService> gameClient,
                                         MainWindowViewModelOptions options, QObject* parent)
    : ViewModelBase(parent), patchServer_(std::move(patchServer)), gameClient_(std::move(gameClient)),
      options_(std::move(options)), playPatchBtnText_(LoadingText), status_(LoadingText),
      clientDirectory_(LoadingText), newsMd_(LoadingText), servers_(new ServerList(this)) {
    // Both services are used by every load, so a null one fails construction at once rather than
    // later on the pool.
    if (!patchServer_) {
        throw ArgumentNullException("patchServer");
    }
    if (!gameClient_) {
        throw ArgumentNullException("gameClient");
    }
    // Start-up work, news, two loops and the odd reload: room for all of them at once.
    pool_.setMaxThreadCount(8);
}

MainWindowViewModel::~MainWindowViewModel() {
    // The stop comes first: the two loops only end on a stop, so waiting for the pool without it
    // would never return.
    lifetime_.request_stop();
    pool_.waitForDone();
}

template <class F> QFuture<std::invoke_result_t<F&>> MainWindowViewModel::Start(F fn) {
    // Forwards to ViewModelWork::Start on this view model's pool; the future carries whatever fn
    // returns, as DetermineUpdateState needs.
    return ViewModelWork::Start(pool_, std::move(fn));
}

// ---- versions and update state

void MainWindowViewModel::SetLauncherVersion(const VersionIdentifier& value) {
    // DisplayLauncherVersion is computed from the stored version, so its signal is emitted beside
    // the stored property's, on the UI thread.
    OnUiThread([&] {
        SetProperty(launcherVersion_, value, &MainWindowViewModel::LauncherVersionChanged);
        emit DisplayLauncherVersionChanged();
    });
}

void MainWindowViewModel::SetClientVersion(const VersionIdentifier& value) {
    OnUiThread([&] {
        SetProperty(clientVersion_, value, &MainWindowViewModel::ClientVersionChanged);
        emit DisplayClientVersionChanged();
    });
}

QString MainWindowViewModel::DisplayLauncherVersion() const {
    return QStringLiteral("Launcher: v") + QString::fromStdString(LauncherVersion().ToString());
}

QString MainWindowViewModel::DisplayClientVersion() const {
    return QStringLiteral("Client: v") + QString::fromStdString(ClientVersion().ToString());
}

QFuture<void> MainWindowViewModel::InitializeAsync(std::stop_token stop) {
    return Start([this, stop] { RunInitialize(stop); });
}

void MainWindowViewModel::RunInitialize(std::stop_token stop) {
    Log::Information("Loading data for {0}", "MainWindowViewModel");
    // Shared with the loops, which outlive this call.
    auto link = std::make_shared<LinkedStopSource>(
        std::initializer_list<std::stop_token>{stop, lifetime_.get_token()});
    // The client folder and server loads below run on this worker with this token; the background
    // work takes its token from the shared link instead.
    const std::stop_token token = link->Token();

    // Used on the cancel path as well as the normal one, so a cancellation still unlocks the
    // window before the exception goes on.
    const auto unlock = [this] {
        try {
            SetIsUiLocked(false);
        } catch (const OperationCanceledException&) {
            // The view model is going away; nothing is left to unlock.
        }
    };

    // The window stays locked while the client folder, versions, update state and first server
    // list load; the news load is started first so it runs alongside them.
    SetIsUiLocked(true);
    try {
        Start([this, link] { RunLoadNews(link->Token()); });
        RunUpdateClientDirectory(token);
        RunUpdateServers(token);
        // The loops are started only after the first server load returns; a failure logged below
        // leaves them unstarted.
        Start([this, link, interval = options_.ServerListInterval] {
            RunServerListLoop(interval, link->Token());
        });
        Start([this, link, interval = options_.PatchCheckInterval] {
            RunPatchCheckLoop(interval, link->Token());
        });
    } catch (const OperationCanceledException&) {
        unlock();
        throw;
    } catch (const std::exception& ex) {
        Log::Error(ex, "Launcher initialization failed");
    }
    unlock();
}

QFuture<void> MainWindowViewModel::UpdateClientDirectory() {
    // The parameterless wrappers run their work on the pool with only the lifetime token as the
    // stop.
    return Start([this] { RunUpdateClientDirectory(lifetime_.get_token()); });
}

void MainWindowViewModel::RunUpdateClientDirectory(std::stop_token stop) {
    // Sets the folder text, then rereads both versions and repeats the update check with the same
    // token.
    SetClientDirectory(QString::fromStdString(gameClient_->GetClientFolderPath()));
    RunLoadVersions(stop);
}

QFuture<void> MainWindowViewModel::LoadVersions() {
    return Start([this] { RunLoadVersions(lifetime_.get_token()); });
}

void MainWindowViewModel::RunLoadVersions(std::stop_token stop) {
    SetLauncherVersion(GetLauncherVersion());
    SetClientVersion(gameClient_->GetClientVersion());
    RunCheckForUpdates(stop);
}

VersionIdentifier MainWindowViewModel::GetLauncherVersion() {
    // The version file is resolved against the current working directory and its text trimmed
    // before parsing.
    const fs::path file = fs::absolute(LauncherVersionFileName);
    const std::string text(Text::Trim(TextFile::ReadAll(file)));
    Log::Information("Launcher version {Version} read from {FilePath}", text, file);
    return VersionIdentifier::Parse(text);
}

QFuture<void> MainWindowViewModel::CheckForUpdates() {
    return Start([this] { RunCheckForUpdates(lifetime_.get_token()); });
}

void MainWindowViewModel::RunCheckForUpdates(std::stop_token stop) {
    // Any failure not caused by the stop becomes fallback texts: the launcher flag is cleared, and
    // the button offers Install when no client version is known, else Play.
    try {
        RunCheckForUpdatesCore(stop);
    } catch (const std::exception& ex) {
        if (stop.stop_requested()) {
            throw; // stopped, not failed: no fallback texts on the way out
        }
        Log::Error(ex, "Failed to check for updates");
        OnUiThread([this] {
            // A default-constructed version counts as no installed client, as in
            // RunDetermineUpdateState.
            const bool noClient = clientVersion_ == VersionIdentifier();
            SetIsLauncherUpdateRequired(false);
            SetIsClientUpdateRequired(noClient);
            SetPlayPatchBtnText(noClient ? QStringLiteral("Install") : QStringLiteral("Play"));
            SetStatus(QStringLiteral("Unable to check for updates"));
        });
    }
}

QFuture<void> MainWindowViewModel::CheckForUpdatesCore() {
    return Start([this] { RunCheckForUpdatesCore(lifetime_.get_token()); });
}

void MainWindowViewModel::RunCheckForUpdatesCore(std::stop_token stop) {
    ApplyUpdateState(RunDetermineUpdateState(stop));
}

QFuture<UpdateState> MainWindowViewModel::DetermineUpdateState() {
    return Start([this] { return RunDetermineUpdateState(lifetime_.get_token()); });
}

UpdateState MainWindowViewModel::RunDetermineUpdateState(std::stop_token stop) {
    // The versions are updated first; a failure here, unlike the launcher check below, ends the
    // determination with an exception.
    patchServer_->UpdateVersions(stop);

    bool launcherUpdate = false;
    // A failed launcher check is only a warning: launcherUpdate stays false and the client check
    // still decides the state.
    try {
        launcherUpdate = patchServer_->IsLauncherUpdateAvailable(LauncherVersion(), stop);
    } catch (const std::exception& ex) {
        if (stop.stop_requested()) {
            throw;
        }
        Log::Warning(
            ex, "Unable to determine the latest launcher version; continuing with the client update check");
    }
    // A launcher update outranks any client state.
    if (launcherUpdate) {
        return UpdateState::LauncherUpdate;
    }

    const VersionIdentifier client = ClientVersion();
    // No client version means an install, decided without asking the patch server about the
    // client.
    if (client == VersionIdentifier()) {
        return UpdateState::ClientInstall;
    }
    return patchServer_->IsClientUpdateAvailable(client) ? UpdateState::ClientUpdate : UpdateState::UpToDate;
}

void MainWindowViewModel::ApplyUpdateState(UpdateState state) {
    // One outcome reaches the window whole.
    OnUiThread([this, state] {
        // Only UpToDate clears both flags; each other case sets one flag and leaves the other as
        // it was.
        switch (state) {
        case UpdateState::LauncherUpdate:
            SetIsLauncherUpdateRequired(true);
            SetPlayPatchBtnText(QStringLiteral("Patch"));
            SetStatus(QStringLiteral("Launcher update required"));
            break;
        case UpdateState::ClientInstall:
            SetIsClientUpdateRequired(true);
            SetPlayPatchBtnText(QStringLiteral("Install"));
            SetStatus(QStringLiteral("Client installation required"));
            break;
        case UpdateState::ClientUpdate:
            SetIsClientUpdateRequired(true);
            SetPlayPatchBtnText(QStringLiteral("Patch"));
            SetStatus(QStringLiteral("Client update required"));
            break;
        case UpdateState::UpToDate:
        default:
            SetIsLauncherUpdateRequired(false);
            SetIsClientUpdateRequired(false);
            SetPlayPatchBtnText(QStringLiteral("Play"));
            SetStatus(QStringLiteral("Ready to play!"));
            break;
        }
    });
}

// ---- settings

QFuture<void> MainWindowViewModel::ChangeSettingsCommand() {
    // While the dialog is open the command is off, and a second call returns a finished future
    // without opening another dialog.
    if (!canChangeSettings_) {
        return QtFuture::makeReadyFuture();
    }
    SetProperty(canChangeSettings_, false, &MainWindowViewModel::CanChangeSettingsChanged);
    // Re-enables the command; the last continuation calls it however the dialog and the reload
    // end.
    const auto done = [this] {
        SetProperty(canChangeSettings_, true, &MainWindowViewModel::CanChangeSettingsChanged);
    };

    // Held by the continuation's capture, so the dialog's view model lives until its answer is
    // handled.
    auto settings = std::make_shared<SettingsViewModel>();
    settings->SetVyClientPath(clientDirectory_);

    // Handle yields the saved view model or null; the inner continuation returns a future, which
    // unwrap flattens so the last step waits for the reload too.
    return settingsDialog_.Handle(settings.get())
        .then(this,
              [this, settings](SettingsViewModel* saved) {
                  if (saved == nullptr) {
                      return QtFuture::makeReadyFuture(); // cancelled: nothing written, nothing reloaded
                  }
                  if (WriteSettingsFile(saved->VyClientPath())) {
                      return UpdateClientDirectory();
                  }
                  // The folder and versions are read back from whatever the file holds; the reload's
                  // update check sets the status line, so the failure is put back after it.
                  SetStatus(SettingsNotSavedText);
                  return UpdateClientDirectory().then(this, [this](QFuture<void> reloaded) {
                      SetStatus(SettingsNotSavedText);
                      reloaded.waitForFinished(); // a failed reload is the command's failure
                  });
              })
        .unwrap()
        .then(this, [done](QFuture<void> finished) {
            // done runs before the result is checked, so a thrown failure still re-enables the
            // command.
            done();
            try {
                finished.waitForFinished();
            } catch (const std::exception& ex) {
                // No dialog to answer, or a settings or version file that cannot be read after the
                // save: the launcher goes on with what it shows.
                Log::Error(ex, "Unable to change settings");
            }
        });
}

bool MainWindowViewModel::WriteSettingsFile(const QString& clientPath) {
    // Returns false rather than throwing, so the caller can put the failure on the status line and
    // still reload.
    try {
        const SettingsModel settings(clientPath.toStdString());
        // Written beside and moved over the old file: a failed save leaves the old settings whole.
        TextFile::WriteAllAtomic(GameClientService::SettingsFileName, Json::Write(settings.ToJson()));
        return true;
    } catch (const std::exception& ex) {
        // The console line is for whoever started the launcher from a terminal; the log line
        // keeps the failure whole.
        std::cout << "Unable to write LauncherSettings.json - " << ex.what() << std::endl;
        Log::Error(ex, "Unable to write LauncherSettings.json");
        return false;
    }
}

// ---- server list

const ServerStatusService& MainWindowViewModel::StatusService() {
    // Called from pool threads, so the first use creates the service under the lock; later calls
    // return that same instance.
    std::lock_guard lock(statusServiceMutex_);
    if (!statusService_) {
        statusService_ = std::make_unique<ServerStatusService>(options_.PortalUrl);
    }
    return *statusService_;
}

QFuture<void> MainWindowViewModel::UpdateServersAsync(std::stop_token stop) {
    return Start([this, stop] {
        // The caller's token and the lifetime are joined, so either stop ends the refresh.
        LinkedStopSource link({stop, lifetime_.get_token()});
        RunUpdateServers(link.Token());
    });
}

void MainWindowViewModel::RunUpdateServers(std::stop_token stop) {
    // The selection is taken before the request so it can be restored by name once the rows have
    // changed.
    const std::shared_ptr<ServerStatus> previous = SelectedServer();
    // The request is bounded by RequestTimeout as well as by the stop.
    LinkedStopSource link({stop}, options_.RequestTimeout);

    Log::Information("Updating server list");
    const auto statuses = StatusService().GetServerStatuses(link.Token());

    if (statuses.empty()) {
        Log::Information("No servers found");
        // One empty answer may be a hiccup; the rows stay until the next one is empty too.
        if (noServersFound_) {
            Log::Information("Still unable to find servers. Clearing server list.");
            OnUiThread([this] { servers_->Clear(); });
        }
        noServersFound_ = true;
        return;
    }
    noServersFound_ = false;
    Log::Information("Found {Count} server(s):", statuses.size());

    for (const auto& entry : statuses) {
        Log::Information("{ServerName} - {Ip}:{Port} (IA {Ia} IP {Port}) - {Count} players",
                         entry->ServerName(), entry->LoginIp(), entry->LoginPort(),
                         AddressAsInt32Text(entry->LoginIp()), entry->LoginPort(), entry->Count());
        // Rows are matched by server name: a known one has its port, count and address updated in
        // place, a new one is appended.
        OnUiThread([this, &entry] {
            if (auto row = servers_->FindByName(entry->ServerName().value_or(std::string()))) {
                row->SetLoginPort(entry->LoginPort());
                row->SetCount(entry->Count());
                row->SetLoginIp(entry->LoginIp());
            } else {
                servers_->Append(entry);
            }
        });
    }

    OnUiThread([this, &statuses, &previous] {
        // auto takes a copy, so removing rows inside the loop does not disturb the iteration.
        const auto rows = servers_->Items();
        // A row is kept only while the latest answer still names it.
        for (const auto& row : rows) {
            const bool answered = std::any_of(statuses.begin(), statuses.end(), [&row](const auto& entry) {
                return entry->ServerName() == row->ServerName();
            });
            if (!answered) {
                servers_->Remove(row.get());
            }
        }

        // The earlier selection wins when a row of the same name survives; otherwise the first row
        // is chosen, but only if nothing is selected.
        if (previous && previous->ServerName()) {
            if (auto same = servers_->FindByName(*previous->ServerName())) {
                SetSelectedServer(same);
                return;
            }
        }
        if (!selectedServer_ && !servers_->IsEmpty()) {
            SetSelectedServer(servers_->At(0));
        }
    });
}

// ---- news

QFuture<void> MainWindowViewModel::LoadNews(std::stop_token stop) {
    return Start([this, stop] {
        LinkedStopSource link({stop, lifetime_.get_token()});
        RunLoadNews(link.Token());
    });
}

void MainWindowViewModel::RunLoadNews(std::stop_token stop) {
    // Starts as the fallback text and is replaced only when the fetch returns an item, so
    // SetNewsMd below always has a text.
    QString text = NewsUnavailableText;
    try {
        // The fetch is bounded by RequestTimeout and uses an HTTP client made for this call alone.
        LinkedStopSource link({stop}, options_.RequestTimeout);
        const HttpClient http;
        WebpageNewsService news(http, options_.WebsiteUrl);
        if (const auto item = news.GetLatestNews(link.Token())) {
            text = QString::fromStdString(item->MarkdownBody);
        }
    } catch (const std::exception&) {
        // No news, a failed fetch and the time-out all read the same in the pane.
    }
    SetNewsMd(text);
}

// ---- periodic checks

QFuture<void> MainWindowViewModel::PeriodicUpdateCheck(std::chrono::milliseconds interval,
                                                       std::stop_token stop) {
    return Start([this, interval, stop] {
        LinkedStopSource link({stop, lifetime_.get_token()});
        RunServerListLoop(interval, link.Token());
    });
}

void MainWindowViewModel::RunServerListLoop(std::chrono::milliseconds interval, std::stop_token stop) {
    // Each pass waits first, so the first periodic refresh comes one interval after start-up's own
    // load.
    while (true) {
        Wait::For(interval, stop); // a stop ends the loop here
        try {
            // Each pass gets its own time-out on top of the loop's stop.
            LinkedStopSource pass({stop}, options_.RequestTimeout);
            RunUpdateServers(pass.Token());
        } catch (const std::exception& ex) {
            // A stop rethrows and ends the loop; any other failure is logged and the next pass
            // follows.
            if (stop.stop_requested()) {
                throw;
            }
            Log::Warning(ex, "Periodic server list refresh failed");
        }
    }
}

QFuture<void> MainWindowViewModel::PeriodicPatchCheck(std::chrono::milliseconds interval,
                                                      std::stop_token stop) {
    return Start([this, interval, stop] {
        LinkedStopSource link({stop, lifetime_.get_token()});
        RunPatchCheckLoop(interval, link.Token());
    });
}

void MainWindowViewModel::RunPatchCheckLoop(std::chrono::milliseconds interval, std::stop_token stop) {
    while (true) {
        Wait::For(interval, stop);
        // A patching run or an open dialog owns the texts; this pass has nothing to add.
        if (IsUiLocked()) {
            continue;
        }
        Log::Information("Periodic check for updates");
        UpdateState state;
        try {
            // A failed check is logged and skipped; the window keeps its texts until a later pass
            // succeeds.
            state = RunDetermineUpdateState(stop);
        } catch (const std::exception& ex) {
            if (stop.stop_requested()) {
                throw;
            }
            Log::Warning(ex, "Periodic check for updates failed");
            continue;
        }
        // The window may have been locked while the check ran: a patching run's texts win.
        OnUiThread([this, state] {
            if (!isUiLocked_) {
                ApplyUpdateState(state);
            }
        });
    }
}

} // namespace twk::launcher
