#pragma once

#include <QFuture>
#include <QPixmap>
#include <QThreadPool>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>

#include "Views/AddonScreenshotPreviewList.h"
#include "addons/AddonCatalogClient.h"
#include "addons/AddonListing.h"
#include "support/Guid.h"

class QLabel;
class QListView;
class QPushButton;

namespace twk::launcher {

// The screenshots of the selected catalogue listing: a strip of at most six thumbnails, a larger
// preview of the selected one that opens the full image in the browser, and a status line. Every
// image comes from the catalogue through size-limited reads. Runs on the UI thread; late results
// are kept out by cancellation and by a generation number that every Clear moves on, so nothing
// fetched for an earlier listing or an earlier preview is ever shown.
class AddonScreenshotGallery : public QWidget {
    Q_OBJECT
    Q_PROPERTY(twk::launcher::AddonScreenshotPreviewList* Images READ Images CONSTANT)
public:
    static constexpr int MaxThumbnails = 6;
    static constexpr std::int64_t ThumbnailMaxBytes = 2097152;
    static constexpr std::int64_t PreviewMaxBytes = 8388608;
    static constexpr const char* ImageContentType = "image/webp";

    explicit AddonScreenshotGallery(QWidget* parent = nullptr);
    ~AddonScreenshotGallery() override;

    AddonScreenshotPreviewList* Images() const { return images_; }

    // Replaces the gallery's content with the screenshots of the listing (none: empty and hidden).
    // The future finishes when the thumbnails have loaded or the load has ended otherwise; read,
    // address and decoding failures are shown in the status line, never passed on. The client
    // is kept alive by the gallery's reads for as long as they run.
    QFuture<void> LoadAsync(std::shared_ptr<const addons::AddonCatalogClient> catalog,
                            std::optional<addons::AddonListing> listing);

    // Empties and hides the gallery and cancels whatever is loading.
    void Clear();

protected:
    bool event(QEvent* event) override;

private slots:
    void Thumbnail_OnChanged();
    void Preview_OnClick();

private:
    struct ThumbnailLoad;
    struct PreviewLoad;

    void InitializeComponent();
    void UpdateStatus();
    void NextThumbnail(const std::shared_ptr<ThumbnailLoad>& load, std::size_t index);
    void EndThumbnails(const std::shared_ptr<ThumbnailLoad>& load);
    void ShowPreview(const std::shared_ptr<PreviewLoad>& load, QFuture<QImage> decoded);
    void EndPreview(const std::shared_ptr<PreviewLoad>& load);

    QThreadPool pool_;
    AddonScreenshotPreviewList* images_;
    int generation_ = 0;
    std::shared_ptr<std::stop_source> loadCancellation_;
    std::shared_ptr<std::stop_source> previewCancellation_;
    std::shared_ptr<const addons::AddonCatalogClient> catalog_;
    Guid listingId_;
    QPixmap previewBitmap_;
    std::optional<std::string> openAddress_;
    QString loadMessage_;
    QString previewMessage_;
    bool thumbnailsLoading_ = false;
    bool previewLoading_ = false;

    QWidget* GalleryRoot = nullptr;
    QPushButton* OpenScreenshot = nullptr;
    QWidget* PreviewImage = nullptr;
    QListView* Thumbnails = nullptr;
    QLabel* GalleryStatus = nullptr;
};

} // namespace twk::launcher
