#pragma once

#include <QDialog>
#include <QFuture>
#include <QPointer>
#include <QUrl>

#include <memory>
#include <optional>
#include <vector>

#include "addons/AddonCatalogClient.h"
#include "addons/AddonListing.h"
#include "ui/Binding.h"

class QLineEdit;
class QListView;
class QTabBar;

namespace twk {
class HttpClient;
}

namespace twk::ui {
class FocusKeeper;
}

namespace twk::launcher {

class AddonManagerViewModel;
class AddonScreenshotGallery;
struct AddonManagerView;

// The addon manager dialog for one client folder and one portal: the Browse and Installed lists
// with search and paging, the selected addon's details with its screenshots, and the actions. It
// holds no addon logic: every control hands over to one operation of its AddonManagerViewModel.
// Its own decisions are when the first listing loads, when the gallery reloads, that it cannot be
// closed while an operation runs, and what it lets go of when it closes.
class AddonManager : public QDialog {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds RequestTimeout{120};

    // A dialog for the client folder and the portal (an absolute http or https address). Without a
    // catalogue client of the caller's, it makes its own over the dialog's HTTP client, whose
    // requests time out after 120 seconds each. Creates the view model and makes it the data
    // context.
    AddonManager(const QString& clientFolder, const QUrl& portalAddress,
                 std::shared_ptr<const addons::AddonCatalogClient> catalog = nullptr,
                 QWidget* parent = nullptr);
    ~AddonManager() override;

    // Shows the dialog modally over the owner and returns at once; the future finishes when the
    // dialog has closed. A dialog made with Qt::WA_DeleteOnClose still finishes it.
    QFuture<void> ShowDialogAsync(QWidget* owner);

    void SetDataContext(QObject* dataContext);
    QObject* DataContext() const { return dataContext_; }
    AddonManagerViewModel* ViewModel() const;

    const QUrl& PortalAddress() const { return portalAddress_; }
    const std::shared_ptr<const addons::AddonCatalogClient>& Catalog() const { return catalog_; }
    // The dialog's own HTTP client; none once the dialog has closed.
    const HttpClient* OwnHttpClient() const { return http_.get(); }

    // Refused while the view model is busy: the dialog then stays open.
    void done(int result) override;

signals:
    void DataContextChanged();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void BindGallery();
    void Model_OnChanged();
    void View_OnChanged();
    void Browse_OnClick();
    void Installed_OnClick();
    void Previous_OnClick();
    void Next_OnClick();
    void Install_OnClick();
    void Uninstall_OnClick();
    void UpdateAll_OnClick();
    void Publish_OnClick();

private:
    friend struct AddonManagerView;

    // A binding the view declares, made against each new data context.
    struct ViewBinding {
        QPointer<QObject> target;
        const char* targetProperty;
        QByteArray sourceProperty;
        ui::Binding::Mode mode = ui::Binding::Mode::OneWay;
        ui::Binding::Converter convert;
    };

    void InitializeComponent();
    std::optional<addons::AddonListing> SelectedListing() const;
    // The list and the view model's Selected follow each other.
    void SelectedToList();
    void ListToSelected();
    void OnClosed();

    std::shared_ptr<HttpClient> http_;
    QUrl portalAddress_;
    std::shared_ptr<const addons::AddonCatalogClient> catalog_;
    QPointer<QObject> dataContext_;
    QPointer<AddonManagerViewModel> followed_;
    std::vector<ViewBinding> viewBindings_;
    std::vector<QPointer<QObject>> bindingLinks_;
    std::vector<QMetaObject::Connection> listConnections_;
    bool opened_ = false;
    bool closed_ = false;
    bool syncingSelection_ = false;

    AddonScreenshotGallery* Gallery = nullptr;
    QTabBar* viewTabs_ = nullptr;
    QLineEdit* searchBox_ = nullptr;
    QListView* addonList_ = nullptr;
    ui::FocusKeeper* focusKeeper_ = nullptr;
};

} // namespace twk::launcher
