/*
 * Drives the addon manager's two tabs, a paged catalogue search and the list of installed addons,
 * and installs, uninstalls and updates addons. Each public ...Async method hands its work to
 * RunAsync, which claims the busy flag inside OnUiThread and runs the operation on pool_. The
 * Load, Install and Update steps fetch from catalog_ and installer_ on the pool and apply results
 * to rows_ and the stored fields inside OnUiThread calls. Setters go through SetProperty, and
 * RefreshState re-announces every computed property so the view rereads them all.
 */
#include "ViewModels/AddonManagerViewModel.h"

#include <QFuture>

#include <algorithm>
#include <utility>
#include <vector>

#include "addons/AddonCompatibility.h"
#include "support/Exceptions.h"
#include "support/Log.h"
#include "support/Text.h"
#include "support/TextFile.h"

namespace twk::launcher {

namespace fs = std::filesystem;
using addons::AddonCompatibility;
using addons::AddonListing;
using addons::AddonPackage;
using addons::AddonRelease;
using addons::InstalledAddon;

namespace {

const QString LoadingText = QStringLiteral("Loading\u2026");
const char* const CouldNotCheckText = "Could not check for updates";
// Shown as the compatibility text for each of the three read or parse failures that
// UpdateCompatibility catches.
const char* const MissingApiText = "Update Emberhold first; addon API metadata is missing or invalid.";

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// Absent text becomes an empty string, so concatenations need no check.
std::string Or(const addons::OptionalText& text) {
    return text.value_or(std::string());
}

// A release with no package list is treated as having an empty one.
std::vector<std::optional<AddonPackage>> PackagesOf(const AddonRelease& release) {
    return release.Packages().value_or(std::vector<std::optional<AddonPackage>>());
}

// Whether the release is newer than the receipt; no value when either version is not a strict
// one. The view's bindings read this, so it must not raise.
std::optional<bool> ReleaseIsNewer(const AddonRelease& release, const InstalledAddon& receipt) {
    try {
        // Strictly less: equal versions are not newer, so an up-to-date row gives false.
        return AddonCompatibility::ParseVersion(receipt.Version()) <
               AddonCompatibility::ParseVersion(release.Version());
    } catch (const InvalidDataException&) {
        return std::nullopt;
    }
}

// A row that has a receipt and a catalogue release newer than it.
bool HasUpdate(const AddonRow& row) {
    // Catalogue-only rows with no receipt and unmanaged rows with no listing never count as
    // updates.
    if (!row.Installed() || !row.Listing() || !row.Listing()->LatestRelease()) {
        return false;
    }
    // An unparsable version counts as no update.
    return ReleaseIsNewer(*row.Listing()->LatestRelease(), *row.Installed()).value_or(false);
}

} // namespace

AddonManagerViewModel::AddonManagerViewModel(const fs::path& clientFolder,
                                             std::shared_ptr<const addons::AddonCatalogClient> catalog,
                                             addons::AddonInstallation::RunningCheck isClientRunning,
                                             QObject* parent)
    : ViewModelBase(parent), clientFolder_(clientFolder), catalog_(std::move(catalog)),
      installer_(clientFolder, std::move(isClientRunning)), rows_(new AddonRowList(this)) {
    // Every load, install and update dereferences catalog_, so a null one is refused here.
    if (!catalog_) {
        throw ArgumentNullException("catalog");
    }
    // One operation runs at a time; a second thread only lets a dropped operation's caller see
    // its future finish without waiting behind the running one.
    pool_.setMaxThreadCount(2);
}

AddonManagerViewModel::~AddonManagerViewModel() {
    // Stop is requested first, so running operations see cancellation and rethrow. Then the wait
    // keeps any pool task from outliving the members it uses.
    lifetime_.request_stop();
    pool_.waitForDone();
}

// ---- stored state

void AddonManagerViewModel::SetQuery(const QString& value) {
    OnUiThread([&] { SetProperty(query_, value, &AddonManagerViewModel::QueryChanged); });
}

void AddonManagerViewModel::SetStatus(const QString& value) {
    OnUiThread([&] {
        SetProperty(status_, value, &AddonManagerViewModel::StatusChanged);
        // HasStatus is derived from status_, so its signal goes out with every status change.
        emit HasStatusChanged();
    });
}

void AddonManagerViewModel::SetBusy(bool value) {
    OnUiThread([&] {
        SetProperty(busy_, value, &AddonManagerViewModel::BusyChanged);
        // Busy feeds CanInstall and other computed properties, so all of them are re-announced.
        RefreshState();
    });
}

void AddonManagerViewModel::SetAcceptWarning(bool value) {
    OnUiThread([&] {
        SetProperty(acceptWarning_, value, &AddonManagerViewModel::AcceptWarningChanged);
        // CanInstall reads acceptWarning_ whenever confirmation is required.
        emit CanInstallChanged();
    });
}

void AddonManagerViewModel::SetHasError(bool value) {
    OnUiThread([&] { SetProperty(hasError_, value, &AddonManagerViewModel::HasErrorChanged); });
}

void AddonManagerViewModel::SetSelected(const std::optional<AddonRow>& value) {
    OnUiThread([&] {
        SetProperty(selected_, value, &AddonManagerViewModel::SelectedChanged);
        // A new selection clears the confirmation, so a warning accepted for one addon never
        // carries over to another. The compatibility text is then recomputed before the view
        // rereads it.
        SetAcceptWarning(false);
        UpdateCompatibility();
        RefreshState();
    });
}

// ---- computed state

const AddonRelease* AddonManagerViewModel::SelectedRelease() const {
    // Null unless the selection has a catalogue listing with a latest release. Unmanaged rows and
    // unlisted receipts give null.
    if (!selected_ || !selected_->Listing() || !selected_->Listing()->LatestRelease()) {
        return nullptr;
    }
    return &*selected_->Listing()->LatestRelease();
}

bool AddonManagerViewModel::HasReleaseNotes() const {
    return selected_ && !Text::IsBlank(selected_->Changelog());
}

bool AddonManagerViewModel::HasInstallAction() const {
    const AddonRelease* release = SelectedRelease();
    if (release == nullptr) {
        return false;
    }
    // A release whose version cannot be compared with the receipt's offers nothing: the installer
    // would refuse it.
    return !selected_->Installed() || ReleaseIsNewer(*release, *selected_->Installed()).value_or(false);
}

bool AddonManagerViewModel::CanInstall() const {
    // All four conditions must hold: not busy, something to install, a client API read
    // successfully, and the warning accepted where RequiresConfirmation asks for it. For example,
    // an unreadable API file leaves clientApiKnown_ false, so Install stays disabled even when no
    // warning applies.
    return !busy_ && HasInstallAction() && clientApiKnown_ && (!RequiresConfirmation() || acceptWarning_);
}

bool AddonManagerViewModel::ShowCompatibilityNotice() const {
    // An unknown client API always shows the notice, because compatibilityText_ then holds the
    // missing-API message.
    return HasInstallAction() && (clientApiKnown_ ? selectionNeedsWarning_ : true);
}

QString AddonManagerViewModel::InstallLabel() const {
    return selected_ && selected_->Installed() ? QStringLiteral("Update") : QStringLiteral("Install");
}

QString AddonManagerViewModel::SelectionMeta() const {
    // A receipt takes priority over the listing. A row with neither, or no selection at all, gets
    // the unmanaged wording.
    if (selected_ && selected_->Installed()) {
        return QStringLiteral("Installed version ") + Q(Or(selected_->Installed()->Version()));
    }
    if (!selected_ || !selected_->Listing()) {
        return QStringLiteral("Manually installed package");
    }
    return QStringLiteral("By ") + Q(Or(selected_->Listing()->Author())) +
           QStringLiteral(" \u00b7 Version ") + Q(selected_->Version());
}

QString AddonManagerViewModel::DownloadSummary() const {
    if (!selected_ || !selected_->Listing()) {
        return {};
    }
    const AddonListing& listing = *selected_->Listing();
    // Both counts are converted to double and formatted with no decimals.
    return Q(Text::FormatNumber(static_cast<double>(listing.Downloads()), 0)) +
           QStringLiteral(" downloads \u00b7 ") +
           Q(Text::FormatNumber(static_cast<double>(listing.DownloadsLast7Days()), 0)) +
           QStringLiteral(" in the last 7 days");
}

// Counted over whichever tab is loaded. Browse rows matched to a receipt also count.
int AddonManagerViewModel::UpdateCount() const {
    int count = 0;
    for (const AddonRow& row : rows_->Items()) {
        count += HasUpdate(row) ? 1 : 0;
    }
    return count;
}

QString AddonManagerViewModel::UpdateAllLabel() const {
    return QStringLiteral("Update all (") + QString::number(UpdateCount()) + QStringLiteral(")");
}

QString AddonManagerViewModel::PageLabel() const {
    return QStringLiteral("Page ") + QString::number(currentPage_);
}

QString AddonManagerViewModel::ResultsLabel() const {
    // For example, one row on the installed tab gives "1 installed addon", and three browse rows
    // give "3 addons on this page".
    const int count = rows_->Count();
    const QString noun = count == 1 ? QStringLiteral("addon") : QStringLiteral("addons");
    if (isInstalled_) {
        return QString::number(count) + QStringLiteral(" installed ") + noun;
    }
    return QString::number(count) + QStringLiteral(" ") + noun + QStringLiteral(" on this page");
}

bool AddonManagerViewModel::HasStatus() const {
    // Blank text, such as the empty string set after a successful load, counts as having no
    // status.
    return !Text::IsBlank(status_.toStdString());
}

// Emits every derived property's signal rather than tracking which ones changed. Callers invoke it
// after changes to the selection, the busy flag, the tab or the rows.
void AddonManagerViewModel::RefreshState() {
    emit SelectedTabChanged();
    emit IsBrowseChanged();
    emit IsInstalledChanged();
    emit IsEmptyChanged();
    emit HasSelectionChanged();
    emit HasReleaseNotesChanged();
    emit HasInstallActionChanged();
    emit HasUninstallActionChanged();
    emit CanInstallChanged();
    emit CanUninstallChanged();
    emit RequiresConfirmationChanged();
    emit ShowCompatibilityNoticeChanged();
    emit ShowCompatibilityInfoChanged();
    emit CompatibilityTextChanged();
    emit InstallLabelChanged();
    emit SelectionMetaChanged();
    emit DownloadSummaryChanged();
    emit HasDownloadMetricsChanged();
    emit ShowUpdateAllChanged();
    emit UpdateAllLabelChanged();
    emit ShowPaginationChanged();
    emit CanPreviousChanged();
    emit CanNextChanged();
    emit PageLabelChanged();
    emit ResultsLabelChanged();
}

// ---- compatibility

std::string AddonManagerViewModel::ClientApi() const {
    // Read failures are not caught here. They reach the caller as exceptions, which
    // UpdateCompatibility catches and Install and UpdateAll let propagate.
    return std::string(
        Text::Trim(TextFile::ReadAll(clientFolder_ / addons::AddonInstallation::ApiVersionFileName)));
}

void AddonManagerViewModel::UpdateCompatibility() {
    // Reset first, so an early return or a failed read leaves no stale text and marks the API as
    // unknown.
    compatibilityText_.clear();
    selectionNeedsWarning_ = false;
    clientApiKnown_ = false;
    const AddonRelease* release = SelectedRelease();
    if (release == nullptr) {
        return;
    }
    try {
        const std::string api = ClientApi();
        const auto packages = PackagesOf(*release);
        const bool needsWarning = AddonCompatibility::NeedsWarning(api, packages);
        if (needsWarning) {
            // Collects each distinct API version named by the release's packages, in first-seen
            // order. For example, packages targeting A, B and A give "A, B".
            std::vector<std::string> targets;
            for (const auto& package : packages) {
                if (package && package->ApiVersion() &&
                    std::find(targets.begin(), targets.end(), *package->ApiVersion()) == targets.end()) {
                    targets.push_back(*package->ApiVersion());
                }
            }
            std::string joined;
            for (std::size_t i = 0; i < targets.size(); ++i) {
                joined += (i == 0 ? "" : ", ") + targets[i];
            }
            compatibilityText_ = Q("Targets API " + joined + "; your client provides " + api +
                                   ". Compatibility is not guaranteed.");
        } else {
            compatibilityText_ = Q("Compatible with client addon API " + api + ".");
        }
        // Set only after the text is built, so a throw from ClientApi or NeedsWarning leaves the
        // API marked unknown.
        selectionNeedsWarning_ = needsWarning;
        clientApiKnown_ = true;
    } catch (const IOException&) {
        // Each caught failure leaves clientApiKnown_ false, which keeps CanInstall false.
        compatibilityText_ = QString::fromUtf8(MissingApiText);
    } catch (const InvalidDataException&) {
        compatibilityText_ = QString::fromUtf8(MissingApiText);
    } catch (const UnauthorizedAccessException&) {
        compatibilityText_ = QString::fromUtf8(MissingApiText);
    }
}

// ---- operations

QFuture<void> AddonManagerViewModel::RunAsync(std::function<void()> operation) {
    // Checking and setting busy_ in one UI-thread step turns away a second request while one is
    // running.
    const bool started = OnUiThread([this] {
        if (busy_) {
            return false;
        }
        SetBusy(true);
        SetHasError(false);
        SetStatus(LoadingText);
        return true;
    });
    if (!started) {
        // A refused request still returns a finished future, so callers can await it either way.
        return QtFuture::makeReadyFuture();
    }
    // Runs the operation on the pool. Busy is cleared afterwards, whether it succeeded or its
    // error was reported.
    return ViewModelWork::Start(pool_, [this, operation = std::move(operation)] {
        try {
            operation();
        } catch (const std::exception& ex) {
            if (lifetime_.stop_requested()) {
                throw; // going away: nobody is left to tell
            }
            Log::Error(ex, "Addon manager operation failed");
            // The exception's text becomes the status shown to the user.
            const QString message = QString::fromUtf8(ex.what());
            OnUiThread([this, &message] {
                SetHasError(true);
                SetStatus(message);
            });
        }
        OnUiThread([this] { SetBusy(false); });
    });
}

QFuture<void> AddonManagerViewModel::BrowseAsync(bool reset) {
    // Reset starts at page 1 with the query box's current text. Otherwise the page and query last
    // shown are reloaded, so edits not yet searched are ignored.
    const auto [page, query] = OnUiThread([this, reset] {
        return reset ? std::pair(std::int32_t{1}, query_.toStdString())
                     : std::pair(currentPage_, shownQuery_);
    });
    return RunAsync([this, page, query] { LoadBrowse(page, query); });
}

QFuture<void> AddonManagerViewModel::InstalledAsync() {
    return RunAsync([this] { LoadInstalled(); });
}

QFuture<void> AddonManagerViewModel::PreviousAsync() {
    return TurnPage(-1);
}

QFuture<void> AddonManagerViewModel::NextAsync() {
    return TurnPage(+1);
}

QFuture<void> AddonManagerViewModel::TurnPage(int step) {
    using Target = std::optional<std::pair<std::int32_t, std::string>>;
    // For example, on page 3 NextAsync asks for page 4 with the shown query. A move that
    // CanPrevious or CanNext refuses returns a finished future without touching busy.
    const Target target = OnUiThread([this, step]() -> Target {
        if (step < 0 ? !CanPrevious() : !CanNext()) {
            return std::nullopt;
        }
        return std::pair(currentPage_ + step, shownQuery_);
    });
    if (!target) {
        return QtFuture::makeReadyFuture();
    }
    return RunAsync([this, page = target->first, query = target->second] { LoadBrowse(page, query); });
}

QFuture<void> AddonManagerViewModel::InstallAsync() {
    return RunAsync([this] { Install(); });
}

QFuture<void> AddonManagerViewModel::UninstallAsync() {
    return RunAsync([this] { Uninstall(); });
}

QFuture<void> AddonManagerViewModel::UpdateAllAsync() {
    return RunAsync([this] { UpdateAll(); });
}

void AddonManagerViewModel::LoadBrowse(std::int32_t page, const std::string& query) {
    // Both requests first: a failure leaves the list, the page and the tab as they were.
    const addons::AddonCatalogPage result = catalog_->SearchPageAsync(query, page, Lifetime());
    const std::vector<InstalledAddon> receipts = installer_.Installed();
    // Only now, with both results in hand, is the visible state replaced in a single UI-thread
    // step.
    OnUiThread([&] {
        isInstalled_ = false;
        currentPage_ = page;
        shownQuery_ = query;
        hasMore_ = result.HasMore();
        rows_->Clear();
        for (const auto& listing : result.Items()) {
            if (!listing) {
                continue; // a null entry in the catalogue's array names no addon
            }
            std::optional<InstalledAddon> receipt;
            // A listing is matched to a receipt by listing id, and the first match wins.
            for (const auto& r : receipts) {
                if (r.ListingId() == listing->Id()) {
                    receipt = r;
                    break;
                }
            }
            // Rows with a receipt say "Installed". Other rows show the author, with nothing after
            // "By " when the author is absent.
            std::string state = receipt ? std::string("Installed") : "By " + Or(listing->Author());
            rows_->Append(AddonRow(listing->Id(), listing->Name(), std::move(state), listing,
                                   std::move(receipt), std::nullopt));
        }
        // Clearing the selection also re-announces the computed state for the new rows.
        SetSelected(std::nullopt);
        SetStatus(rows_->IsEmpty() ? QStringLiteral("No addons found. Try another search.") : QString());
    });
}

std::string AddonManagerViewModel::InstalledState(const InstalledAddon& receipt,
                                                  const std::optional<AddonListing>& listing) {
    if (!listing || !listing->LatestRelease()) {
        return "Unavailable in catalog";
    }
    const AddonRelease& release = *listing->LatestRelease();
    // ParseVersion throws InvalidDataException for a non-strict version. LoadInstalled does not
    // catch it, so it ends the operation and RunAsync reports it.
    const auto installed = AddonCompatibility::ParseVersion(receipt.Version());
    const auto latest = AddonCompatibility::ParseVersion(release.Version());
    // For example, an installed version 1.2.0 against a catalogue version 1.3.0 gives "Update
    // available: 1.3.0".
    if (installed < latest) {
        return "Update available: " + Or(release.Version());
    }
    if (installed == latest) {
        return "Up to date";
    }
    return "Installed version newer than catalog (" + Or(release.Version()) + ")";
}

void AddonManagerViewModel::LoadInstalled() {
    const std::vector<InstalledAddon> receipts = installer_.Installed();
    // The tab is switched and the list cleared first. Rows are then appended one by one as each
    // lookup finishes.
    OnUiThread([this] {
        isInstalled_ = true;
        rows_->Clear();
        SetSelected(std::nullopt);
    });
    bool lookupFailed = false;
    for (const InstalledAddon& receipt : receipts) {
        std::optional<AddonListing> listing;
        std::string state = CouldNotCheckText;
        // After the first failed lookup no more requests are made. The remaining receipts show
        // CouldNotCheckText and carry no listing.
        if (!lookupFailed) {
            try {
                listing = catalog_->GetAsync(receipt.ListingId(), Lifetime());
            } catch (const HttpRequestException&) {
                lookupFailed = true;
            } catch (const OperationCanceledException&) {
                // Cancellation during shutdown is rethrown. Any other cancellation counts as a
                // failed lookup.
                if (lifetime_.stop_requested()) {
                    throw;
                }
                lookupFailed = true;
            }
            if (!lookupFailed) {
                state = InstalledState(receipt, listing);
            }
        }
        OnUiThread([&] {
            rows_->Append(
                AddonRow(receipt.ListingId(), receipt.Name(), state, listing, receipt, std::nullopt));
        });
    }
    const std::vector<std::string> unmanaged = installer_.UnmanagedDirectories();
    OnUiThread([&] {
        for (const std::string& path : unmanaged) {
            // Unmanaged folders become rows named by their last path component. They carry the
            // path instead of a listing or receipt.
            rows_->Append(AddonRow(Guid(), fs::path(path).filename().string(),
                                   std::string("Manually installed \u2014 unmanaged"), std::nullopt,
                                   std::nullopt, path));
        }
        // Status priority: an empty list first, then a failed check, otherwise the status is
        // cleared.
        if (rows_->IsEmpty()) {
            SetStatus(QStringLiteral("No addons installed. Browse the catalog to find one."));
        } else if (lookupFailed) {
            SetStatus(QStringLiteral("Installed addons are shown, but updates could not be checked."));
        } else {
            SetStatus(QString());
        }
        RefreshState();
    });
}

void AddonManagerViewModel::Install() {
    std::optional<AddonListing> listing;
    bool accept = false;
    // Snapshots the selection and the acceptance on the UI thread, so the rest can run on the
    // pool.
    OnUiThread([&] {
        listing = selected_ ? selected_->Listing() : std::nullopt;
        accept = acceptWarning_;
    });
    if (!listing || !listing->LatestRelease()) {
        return;
    }
    const AddonRelease& release = *listing->LatestRelease();
    const std::string name = Or(listing->Name());
    // Checked again with a fresh read of the API file. An unreadable file throws here, before
    // anything is downloaded.
    if (AddonCompatibility::NeedsWarning(ClientApi(), PackagesOf(release)) && !accept) {
        throw InvalidOperationException("Confirm the addon API compatibility warning before installing.");
    }
    SetStatus(Q("Downloading " + name + "\u2026"));
    {
        // A failed download or install throws out to RunAsync before the list is reloaded.
        const std::string archive = catalog_->DownloadAsync(*listing, Lifetime());
        SetStatus(Q("Installing " + name + "\u2026"));
        installer_.Install(*listing, archive, accept);
    }
    // Reloads the installed tab, then reselects the new row by listing id so its details stay in
    // view.
    LoadInstalled();
    OnUiThread([&] {
        std::optional<AddonRow> installed;
        for (const AddonRow& row : rows_->Items()) {
            if (row.Id() == listing->Id()) {
                installed = row;
                break;
            }
        }
        SetSelected(installed);
        // Set after LoadInstalled, so it replaces the status that the reload set.
        SetStatus(Q("Installed " + name + " " + Or(release.Version()) + "."));
    });
}

void AddonManagerViewModel::Uninstall() {
    // Only rows with a receipt can be uninstalled. Unmanaged and catalogue-only rows return
    // without doing anything.
    const auto receipt = OnUiThread([this] { return selected_ ? selected_->Installed() : std::nullopt; });
    if (!receipt) {
        return;
    }
    installer_.Uninstall(receipt->ListingId());
    LoadInstalled();
    // Set after the reload, so it replaces the status that LoadInstalled set.
    SetStatus(Q("Uninstalled " + Or(receipt->Name()) + ". Saved data has been kept."));
}

void AddonManagerViewModel::UpdateAll() {
    // Loads the installed list first, so the rows carry current receipts and listings.
    LoadInstalled();
    // Read once for the whole loop and outside the try, so an unreadable file throws before any
    // install.
    const std::string api = ClientApi();
    int updated = 0;
    int needingConfirmation = 0;
    std::exception_ptr failure;
    try {
        // A copy of the rows, so the loop never walks rows_ while later reloads change it.
        const std::vector<AddonRow> rows = OnUiThread([this] { return rows_->Items(); });
        for (const AddonRow& row : rows) {
            if (!row.Installed() || !row.Listing() || !row.Listing()->LatestRelease()) {
                continue;
            }
            const AddonRelease& release = *row.Listing()->LatestRelease();
            // Only strictly newer releases are installed. An unparsable version throws and ends
            // the loop like any other failure.
            if (!(AddonCompatibility::ParseVersion(release.Version()) >
                  AddonCompatibility::ParseVersion(row.Installed()->Version()))) {
                continue;
            }
            // Updates that need a warning are counted and skipped, because this path always passes
            // false for acceptance.
            if (AddonCompatibility::NeedsWarning(api, PackagesOf(release))) {
                ++needingConfirmation;
                continue;
            }
            const std::string archive = catalog_->DownloadAsync(*row.Listing(), Lifetime());
            installer_.Install(*row.Listing(), archive, false);
            ++updated;
        }
    } catch (const std::exception&) {
        // During shutdown the failure is rethrown at once. Otherwise it is held until the list has
        // been reloaded.
        if (lifetime_.stop_requested()) {
            throw;
        }
        failure = std::current_exception();
    }
    // The updates made before a failure stay installed; the list shows them either way.
    LoadInstalled();
    if (failure) {
        std::rethrow_exception(failure);
    }
    // For example, two updates and one skipped give "Updated 2 addons. 1 require individual
    // compatibility confirmation."
    SetStatus(Q("Updated " + std::to_string(updated) + " addons. " + std::to_string(needingConfirmation) +
                " require individual compatibility confirmation."));
}

} // namespace twk::launcher
