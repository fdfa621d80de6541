#pragma once

#include <QFuture>
#include <QString>
#include <QThreadPool>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <type_traits>

#include "ViewModels/AddonRow.h"
#include "ViewModels/AddonRowList.h"
#include "ViewModels/ViewModelBase.h"
#include "ViewModels/ViewModelWork.h"
#include "addons/AddonCatalogClient.h"
#include "addons/AddonInstallation.h"
#include "addons/AddonListing.h"
#include "addons/InstalledAddon.h"

namespace twk::launcher {

// The state behind the addon manager dialog: one page of catalogue search results (Browse) or the
// addons of the client folder (Installed), the selected addon with its texts and flags, and the
// operations the dialog's buttons start. Every outcome ends up in one status line.
//
// Properties are read and written on the thread that created the view model (the UI thread), and
// their change signals come from there. The operations return at once with a future: their
// catalogue requests and installer calls run on the view model's own pool, one operation at a
// time, and hand every change back to the UI thread, so the future is only seen to finish while
// that thread's event loop runs. An operation started while another runs is dropped. Destroying
// the view model cancels its requests and waits for a running installer call to end.
class AddonManagerViewModel : public ViewModelBase {
    Q_OBJECT
    Q_PROPERTY(int SelectedTab READ SelectedTab NOTIFY SelectedTabChanged)
    Q_PROPERTY(bool Busy READ Busy WRITE SetBusy NOTIFY BusyChanged)
    Q_PROPERTY(bool IsBrowse READ IsBrowse NOTIFY IsBrowseChanged)
    Q_PROPERTY(QString Query READ Query WRITE SetQuery NOTIFY QueryChanged)
    Q_PROPERTY(bool IsInstalled READ IsInstalled NOTIFY IsInstalledChanged)
    Q_PROPERTY(QString UpdateAllLabel READ UpdateAllLabel NOTIFY UpdateAllLabelChanged)
    Q_PROPERTY(bool ShowUpdateAll READ ShowUpdateAll NOTIFY ShowUpdateAllChanged)
    Q_PROPERTY(QString ResultsLabel READ ResultsLabel NOTIFY ResultsLabelChanged)
    Q_PROPERTY(twk::launcher::AddonRowList* Rows READ Rows CONSTANT)
    Q_PROPERTY(std::optional<twk::launcher::AddonRow> Selected READ Selected WRITE SetSelected NOTIFY
                   SelectedChanged)
    Q_PROPERTY(bool IsEmpty READ IsEmpty NOTIFY IsEmptyChanged)
    Q_PROPERTY(bool ShowPagination READ ShowPagination NOTIFY ShowPaginationChanged)
    Q_PROPERTY(bool CanPrevious READ CanPrevious NOTIFY CanPreviousChanged)
    Q_PROPERTY(QString PageLabel READ PageLabel NOTIFY PageLabelChanged)
    Q_PROPERTY(bool CanNext READ CanNext NOTIFY CanNextChanged)
    Q_PROPERTY(bool HasSelection READ HasSelection NOTIFY HasSelectionChanged)
    Q_PROPERTY(QString SelectionMeta READ SelectionMeta NOTIFY SelectionMetaChanged)
    Q_PROPERTY(QString DownloadSummary READ DownloadSummary NOTIFY DownloadSummaryChanged)
    Q_PROPERTY(bool HasDownloadMetrics READ HasDownloadMetrics NOTIFY HasDownloadMetricsChanged)
    Q_PROPERTY(bool HasReleaseNotes READ HasReleaseNotes NOTIFY HasReleaseNotesChanged)
    Q_PROPERTY(
        bool ShowCompatibilityNotice READ ShowCompatibilityNotice NOTIFY ShowCompatibilityNoticeChanged)
    Q_PROPERTY(QString CompatibilityText READ CompatibilityText NOTIFY CompatibilityTextChanged)
    Q_PROPERTY(bool AcceptWarning READ AcceptWarning WRITE SetAcceptWarning NOTIFY AcceptWarningChanged)
    Q_PROPERTY(bool RequiresConfirmation READ RequiresConfirmation NOTIFY RequiresConfirmationChanged)
    Q_PROPERTY(bool ShowCompatibilityInfo READ ShowCompatibilityInfo NOTIFY ShowCompatibilityInfoChanged)
    Q_PROPERTY(QString InstallLabel READ InstallLabel NOTIFY InstallLabelChanged)
    Q_PROPERTY(bool HasInstallAction READ HasInstallAction NOTIFY HasInstallActionChanged)
    Q_PROPERTY(bool CanInstall READ CanInstall NOTIFY CanInstallChanged)
    Q_PROPERTY(bool HasUninstallAction READ HasUninstallAction NOTIFY HasUninstallActionChanged)
    Q_PROPERTY(bool CanUninstall READ CanUninstall NOTIFY CanUninstallChanged)
    Q_PROPERTY(bool HasStatus READ HasStatus NOTIFY HasStatusChanged)
    Q_PROPERTY(bool HasError READ HasError WRITE SetHasError NOTIFY HasErrorChanged)
    Q_PROPERTY(QString Status READ Status WRITE SetStatus NOTIFY StatusChanged)

public:
    static constexpr std::int32_t MaxPage = addons::AddonCatalogClient::MaxPage;

    // The catalogue client is shared with the dialog's screenshot gallery; the HTTP client beneath
    // it must outlive the view model. The installer is made for the client folder, with the given
    // running check (by default: whether the game client runs).
    AddonManagerViewModel(const std::filesystem::path& clientFolder,
                          std::shared_ptr<const addons::AddonCatalogClient> catalog,
                          addons::AddonInstallation::RunningCheck isClientRunning = {},
                          QObject* parent = nullptr);
    ~AddonManagerViewModel() override;

    // ---- stored state
    QString Query() const { return query_; }
    void SetQuery(const QString& value);
    QString Status() const { return status_; }
    void SetStatus(const QString& value);
    bool Busy() const { return busy_; }
    void SetBusy(bool value);
    bool AcceptWarning() const { return acceptWarning_; }
    void SetAcceptWarning(bool value);
    bool HasError() const { return hasError_; }
    void SetHasError(bool value);
    const std::optional<AddonRow>& Selected() const { return selected_; }
    // Every call, also one with the row already selected, clears AcceptWarning and recomputes the
    // compatibility notice.
    void SetSelected(const std::optional<AddonRow>& value);
    AddonRowList* Rows() const { return rows_; }
    bool IsInstalled() const { return isInstalled_; }
    QString CompatibilityText() const { return compatibilityText_; }
    // The page on display (from 1), and whether the catalogue has a page after it.
    std::int32_t CurrentPage() const { return currentPage_; }
    bool HasMore() const { return hasMore_; }

    // ---- computed state
    int SelectedTab() const { return isInstalled_ ? 1 : 0; }
    bool IsBrowse() const { return !isInstalled_; }
    bool IsEmpty() const { return !busy_ && rows_->IsEmpty(); }
    bool HasSelection() const { return selected_.has_value(); }
    bool HasReleaseNotes() const;
    bool HasInstallAction() const;
    bool HasUninstallAction() const { return selected_ && selected_->Installed().has_value(); }
    bool RequiresConfirmation() const { return HasInstallAction() && selectionNeedsWarning_; }
    bool CanInstall() const;
    bool CanUninstall() const { return !busy_ && HasUninstallAction(); }
    bool ShowCompatibilityNotice() const;
    bool ShowCompatibilityInfo() const { return !ShowCompatibilityNotice() && !compatibilityText_.isEmpty(); }
    QString InstallLabel() const;
    QString SelectionMeta() const;
    QString DownloadSummary() const;
    bool HasDownloadMetrics() const { return selected_ && selected_->Listing().has_value(); }
    // Rows whose catalogue release is newer than their installed version.
    int UpdateCount() const;
    bool ShowUpdateAll() const { return isInstalled_ && UpdateCount() > 0; }
    QString UpdateAllLabel() const;
    bool ShowPagination() const { return !isInstalled_ && (currentPage_ > 1 || hasMore_); }
    bool CanPrevious() const { return !busy_ && !isInstalled_ && currentPage_ > 1; }
    bool CanNext() const { return !busy_ && !isInstalled_ && hasMore_ && currentPage_ < MaxPage; }
    QString PageLabel() const;
    QString ResultsLabel() const;
    bool HasStatus() const;

    // The second line of an installed addon's row, from its receipt and its catalogue listing.
    // Raises the strict version rule's failure for a version it cannot compare.
    static std::string InstalledState(const addons::InstalledAddon& receipt,
                                      const std::optional<addons::AddonListing>& listing);
    // The client's addon API version: "addon-api.version.txt" in the client folder, trimmed.
    std::string ClientApi() const;

public slots:
    // Page 1 of the search for Query when reset is set (the dialog always sets it), else the page
    // on display again.
    QFuture<void> BrowseAsync(bool reset);
    // The receipts with their catalogue state, then the folders no receipt owns.
    QFuture<void> InstalledAsync();
    // The page before or after the one on display; nothing at all while CanPrevious or CanNext
    // is false.
    QFuture<void> PreviousAsync();
    QFuture<void> NextAsync();
    // Downloads and installs the selected addon's latest release, then shows the Installed tab.
    QFuture<void> InstallAsync();
    // Removes the selected installed addon (its saved data stays), then shows the Installed tab.
    QFuture<void> UninstallAsync();
    // Updates every installed addon with a newer release that needs no compatibility confirmation.
    QFuture<void> UpdateAllAsync();

signals:
    void SelectedTabChanged();
    void BusyChanged();
    void IsBrowseChanged();
    void QueryChanged();
    void IsInstalledChanged();
    void UpdateAllLabelChanged();
    void ShowUpdateAllChanged();
    void ResultsLabelChanged();
    void SelectedChanged();
    void IsEmptyChanged();
    void ShowPaginationChanged();
    void CanPreviousChanged();
    void PageLabelChanged();
    void CanNextChanged();
    void HasSelectionChanged();
    void SelectionMetaChanged();
    void DownloadSummaryChanged();
    void HasDownloadMetricsChanged();
    void HasReleaseNotesChanged();
    void ShowCompatibilityNoticeChanged();
    void CompatibilityTextChanged();
    void AcceptWarningChanged();
    void RequiresConfirmationChanged();
    void ShowCompatibilityInfoChanged();
    void InstallLabelChanged();
    void HasInstallActionChanged();
    void CanInstallChanged();
    void HasUninstallActionChanged();
    void CanUninstallChanged();
    void HasStatusChanged();
    void HasErrorChanged();
    void StatusChanged();

private:
    // Runs the operation on the pool unless one is running already; every failure ends here and
    // becomes the status line.
    QFuture<void> RunAsync(std::function<void()> operation);
    // The page before (-1) or after (+1) the one on display, when the view allows it.
    QFuture<void> TurnPage(int step);
    // The loaders, on the pool.
    void LoadBrowse(std::int32_t page, const std::string& query);
    void LoadInstalled();
    void Install();
    void Uninstall();
    void UpdateAll();
    // Recomputes the compatibility text and its two flags for the selection.
    void UpdateCompatibility();
    // Announces every computed property.
    void RefreshState();
    // The selected row's latest release, or null.
    const addons::AddonRelease* SelectedRelease() const;

    template <class F> std::invoke_result_t<F&> OnUiThread(F fn) const {
        return ViewModelWork::OnThreadOf(this, lifetime_.get_token(), std::move(fn));
    }
    std::stop_token Lifetime() const { return lifetime_.get_token(); }

    std::filesystem::path clientFolder_;
    std::shared_ptr<const addons::AddonCatalogClient> catalog_;
    addons::AddonInstallation installer_;

    QString query_;
    std::string shownQuery_;
    QString status_;
    QString compatibilityText_;
    std::optional<AddonRow> selected_;
    AddonRowList* rows_;
    std::int32_t currentPage_ = 1;
    bool busy_ = false;
    bool isInstalled_ = false;
    bool acceptWarning_ = false;
    bool hasError_ = false;
    bool hasMore_ = false;
    bool selectionNeedsWarning_ = false;
    bool clientApiKnown_ = false;

    // Stopped when the view model goes, so that its work ends before it does.
    std::stop_source lifetime_;
    QThreadPool pool_;
};

} // namespace twk::launcher

Q_DECLARE_METATYPE(std::optional<twk::launcher::AddonRow>)
