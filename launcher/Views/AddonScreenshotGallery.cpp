/*
 * Builds the gallery's widgets from a registered XAML unit, then loads the listing's thumbnails
 * strictly one after another on a private thread pool, and a larger preview for whichever
 * thumbnail is selected. LoadAsync starts a ThumbnailLoad that NextThumbnail walks index by index;
 * each read continues on the UI thread, which appends the decoded picture to the preview list. A
 * selection change starts a PreviewLoad that ShowPreview lands. Each load carries its own
 * stop_source and the generation it began under; Clear moves the generation on and stops both, and
 * every continuation checks both before it touches a widget.
 */
#include "Views/AddonScreenshotGallery.h"

#include "ViewModels/ViewModelWork.h"
#include "support/Exceptions.h"
#include "support/Log.h"
#include "ui/ResourceDictionary.h"
#include "ui/StyleRows.h"
#include "ui/Styling.h"
#include "ui/XamlDynamicSetters.h"
#include "ui/XamlLoader.h"

#include <QApplication>
#include <QDesktopServices>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPromise>
#include <QPushButton>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QThreadPool>
#include <QUrl>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrent>

namespace twk::launcher {

using namespace twk::ui;
using addons::AddonCatalogClient;
using addons::AddonListing;
using addons::AddonScreenshot;

namespace {

// An image drawn whole inside its area, its aspect ratio kept, centred.
class UniformImage : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QPixmap Source READ Source WRITE SetSource)
public:
    using QWidget::QWidget;

    const QPixmap& Source() const { return source_; }
    // The size hint follows the picture, so updateGeometry lets the layout ask again, and update
    // repaints.
    void SetSource(const QPixmap& source) {
        source_ = source;
        updateGeometry();
        update();
    }

    // An empty image asks for no room; otherwise it asks for its own pixel size, which the layout
    // may shrink.
    QSize sizeHint() const override { return source_.isNull() ? QSize(0, 0) : source_.size(); }

protected:
    void paintEvent(QPaintEvent*) override {
        if (source_.isNull()) {
            return;
        }
        // For example, a 400x200 picture in a 300x240 widget scales to 300x150 and is centred with
        // 45 pixels above and below.
        const QSize fitted = source_.size().scaled(size(), Qt::KeepAspectRatio);
        QRect target(QPoint(), fitted);
        target.moveCenter(rect().center());
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawPixmap(target, source_);
    }

private:
    QPixmap source_;
};

// One thumbnail of the strip: its picture fitted whole into a fixed box, aspect ratio kept and
// centred, with a margin around the box.
class ThumbnailDelegate : public QStyledItemDelegate {
public:
    // Every item reports the same size (see sizeHint), which is what setUniformItemSizes in
    // Populate relies on.
    static constexpr QSize Box{96, 60};
    static constexpr int Margin = 4;

    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        // 96 + 8 wide and 60 + 8 tall, that is 104x68 per item.
        return Box + QSize(2 * Margin, 2 * Margin);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The item's own ground (selection, hover, focus) without its picture or text.
        QStyleOptionViewItem ground(option);
        initStyleOption(&ground, index);
        // With these features cleared the style draws only the background, so it never paints the
        // thumbnail at its own size.
        ground.features &= ~(QStyleOptionViewItem::HasDecoration | QStyleOptionViewItem::HasDisplay);
        ground.icon = QIcon();
        ground.text.clear();
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &ground, painter, widget);

        const QPixmap source = index.data(Qt::DecorationRole).value<QPixmap>();
        if (source.isNull()) {
            return;
        }
        const QRect box(option.rect.topLeft() + QPoint(Margin, Margin), Box);
        // The picture is scaled in device pixels and then marked with the device ratio: at ratio 2
        // the box is 192x120 device pixels but draws as 96x60, which keeps it sharp. At ratio 1 a
        // 1920x1080 picture becomes 96x54 and is centred with 3 pixels above and below.
        const qreal ratio = painter->device()->devicePixelRatioF();
        QPixmap fitted = source.scaled(box.size() * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        fitted.setDevicePixelRatio(ratio);
        // Converting back to logical size means the centring below is done in the painter's own
        // coordinates.
        QRect target(QPoint(), fitted.deviceIndependentSize().toSize());
        target.moveCenter(box.center());
        painter->drawPixmap(target.topLeft(), fitted);
    }
};

XamlNamespaceInfo namespaceInfo{[] {
    return NamespaceTable{{QStringLiteral("local"), {{QStringLiteral("twk::launcher"), std::nullopt}}}};
}};

// Declared ahead because GalleryUnit names Populate while Populate calls GalleryUnit.
void Populate(const IServiceProvider* parentServiceProvider, QObject* root);

const XamlUnit& GalleryUnit() {
    // A function-local static registers the unit only on the first call; InitializeComponent calls
    // this before XamlLoader::Load, so the registration exists by the time the load happens.
    static const XamlUnit unit = XamlLoader::Registered(
        {QStringLiteral("TWK.Launcher"), QStringLiteral("/Views/AddonScreenshotGallery"),
         QString::fromLatin1(AddonScreenshotGallery::staticMetaObject.className()), &namespaceInfo,
         &Populate});
    return unit;
}

void Populate(const IServiceProvider* parentServiceProvider, QObject* root) {
    auto* gallery = static_cast<AddonScreenshotGallery*>(root);
    // The names registered here are the ones InitializeComponent looks up through NameScope, so a
    // name changed here must be changed there as well.
    PopulateUnit(GalleryUnit(), parentServiceProvider, gallery, [&](XamlIlContext::ContextBase& context) {
        RegisterName(context, QStringLiteral("GalleryRoot"), gallery);
        // Hidden until LoadAsync has screenshots to show; Clear hides it again.
        gallery->setVisible(false);

        // The control's own styles. The status text takes the look's ordinary text colour from
        // the application's label style rather than a colour of its own, which would outrank
        // the error class.
        auto* styles = new StyleList(gallery);
        PopulateStyleRows(context, *styles,
                          {{"QLabel.ScreenshotError", {Res("Foreground", "ErrorTextBrush")}},
                           {"QPushButton.ScreenshotLink",
                            {Val("Background", QVariant::fromValue(QBrush(QColor(255, 255, 255, 0)))),
                             Val("BorderThickness", Thickness(0)), Val("Padding", Thickness(0))}}});
        // Setting the sheet on the gallery means the class selectors reach every child that
        // carries those classes.
        gallery->setStyleSheet(styles->ToQss());

        auto* stack = new QVBoxLayout(gallery);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(8);

        auto* heading = new QLabel(QStringLiteral("Screenshots"));
        Styling::SetLocal(heading, QStringLiteral("font-weight"), QStringLiteral("600"));
        stack->addWidget(heading);

        // The preview sits inside a flat button so that a click anywhere on it opens the image; it
        // stays disabled until ShowPreview has an image and its address.
        auto* open = new QPushButton;
        Styling::SetClasses(open, {QStringLiteral("ScreenshotLink")});
        open->setFixedHeight(240);
        open->setEnabled(false);
        open->setAccessibleName(QStringLiteral("Open screenshot"));
        open->setToolTip(QStringLiteral("Open screenshot"));
        RegisterName(context, QStringLiteral("OpenScreenshot"), open);
        auto* openLayout = new QVBoxLayout(open);
        openLayout->setContentsMargins(0, 0, 0, 0);
        // PreviewImage is held only as a QWidget, so the rest of the file sets the picture through
        // the Source property that UniformImage declares.
        auto* image = new UniformImage;
        image->setMaximumHeight(240);
        image->setCursor(Qt::PointingHandCursor);
        RegisterName(context, QStringLiteral("PreviewImage"), image);
        openLayout->addWidget(image);
        stack->addWidget(open);

        auto* thumbnails = new QListView;
        // The strip shows the gallery's own list model, the same object the Images property hands
        // out.
        thumbnails->setModel(gallery->Images());
        XamlDynamicSetters::TemplatedControl_Background(thumbnails,
                                                        QVariant::fromValue(QBrush(Qt::transparent)));
        Styling::SetLocal(thumbnails, QStringLiteral("border"), QStringLiteral("0px"));
        thumbnails->setMaximumHeight(104);
        thumbnails->setAccessibleName(QStringLiteral("Screenshots"));
        thumbnails->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        thumbnails->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Icon mode keeps each item at its own size; a list-mode row would stretch it to the
        // strip's height.
        thumbnails->setViewMode(QListView::IconMode);
        thumbnails->setMovement(QListView::Static);
        thumbnails->setFlow(QListView::LeftToRight);
        thumbnails->setWrapping(false);
        thumbnails->setItemDelegate(new ThumbnailDelegate(thumbnails));
        thumbnails->setUniformItemSizes(true);
        // Thumbnail_OnChanged reads only the first selected index, so one selection at a time is
        // all it handles.
        thumbnails->setSelectionMode(QAbstractItemView::SingleSelection);
        thumbnails->setEditTriggers(QAbstractItemView::NoEditTriggers);
        RegisterName(context, QStringLiteral("Thumbnails"), thumbnails);
        stack->addWidget(thumbnails);

        auto* status = new QLabel;
        Styling::SetLocal(status, QStringLiteral("font-size"), QStringLiteral("13px"));
        status->setWordWrap(true);
        RegisterName(context, QStringLiteral("GalleryStatus"), status);
        stack->addWidget(status);
    });
}

// Reads an image on a pool thread and decodes it there; the pixel data is handed to the UI
// thread, which turns it into something it can show. Failures travel as they were raised.
QFuture<QImage> ReadImage(QThreadPool& pool, std::shared_ptr<const AddonCatalogClient> catalog,
                          std::string address, std::int64_t maxBytes, std::stop_token stop) {
    // The lambda holds its own reference to the catalogue client, so the client outlives the read
    // even if the gallery lets go of it.
    return ViewModelWork::Start(pool, [catalog = std::move(catalog), address = std::move(address), maxBytes,
                                       stop] {
        const std::string bytes = catalog->ReadAsync(address, maxBytes, false, 0,
                                                     std::string(AddonScreenshotGallery::ImageContentType), stop);
        QImage image;
        // A body that does not decode becomes InvalidDataException, which the continuations report
        // like any other read failure.
        if (!image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()))) {
            throw InvalidDataException("The image could not be decoded.");
        }
        return image;
    });
}

// A cancellation is no failure while its own load has been cancelled.
bool IsQuietCancellation(const std::exception_ptr& failure, const std::stop_source& cancellation) {
    // If this load's own source was never stopped, any cancellation exception, such as one raised
    // inside the client, counts as a real failure.
    if (!cancellation.stop_requested()) {
        return false;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const OperationCanceledException&) {
        return true;
    } catch (...) {
        return false;
    }
}

void LogWarning(const std::exception_ptr& failure, std::string_view message) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& ex) {
        // A std::exception is logged with its details; anything else is logged with the message
        // alone.
        Log::Warning(ex, message);
    } catch (...) {
        Log::Warning(message);
    }
}

} // namespace

// One run of the thumbnail strip for one listing.
struct AddonScreenshotGallery::ThumbnailLoad {
    // The generation_ value at start; a continuation that finds a different one knows Clear has
    // run since.
    int generation = 0;
    // Shared with loadCancellation_, so EndThumbnails can tell by pointer whether this load is
    // still the gallery's current one.
    std::shared_ptr<std::stop_source> cancellation;
    std::shared_ptr<const AddonCatalogClient> catalog;
    Guid listingId;
    QString listingName;
    // A copy cut to MaxThumbnails; an empty entry makes the load fail at that index.
    std::vector<std::optional<AddonScreenshot>> screenshots;
    // Started in LoadAsync and finished by EndThumbnails on every path, so the future returned to
    // the caller always completes.
    QPromise<void> promise;
};

// One preview load for the selected thumbnail.
struct AddonScreenshotGallery::PreviewLoad {
    // Same role as in ThumbnailLoad; ShowPreview also compares the cancellation pointer, because a
    // newer selection replaces it without moving the generation on.
    int generation = 0;
    std::shared_ptr<std::stop_source> cancellation;
    std::shared_ptr<const AddonCatalogClient> catalog;
    Guid listingId;
    AddonScreenshot screenshot;
};

AddonScreenshotGallery::AddonScreenshotGallery(QWidget* parent)
    : QWidget(parent), images_(new AddonScreenshotPreviewList(this)) {
    // A thumbnail read and a preview read at a time, with room for cancelled ones still ending.
    pool_.setMaxThreadCount(4);
    InitializeComponent();
}

AddonScreenshotGallery::~AddonScreenshotGallery() {
    // Reads still running end at once; none outlives the gallery.
    if (loadCancellation_) {
        loadCancellation_->request_stop();
    }
    if (previewCancellation_) {
        previewCancellation_->request_stop();
    }
    // Blocks until every task on the pool has returned.
    pool_.waitForDone();
}

void AddonScreenshotGallery::InitializeComponent() {
    // Ensures the unit is registered before the loader looks for it.
    GalleryUnit();
    XamlLoader::Load(this);
    const NameScope* names = NameScope::Of(this);
    GalleryRoot = names->Find<QWidget>(QStringLiteral("GalleryRoot"));
    OpenScreenshot = names->Find<QPushButton>(QStringLiteral("OpenScreenshot"));
    PreviewImage = names->Find<QWidget>(QStringLiteral("PreviewImage"));
    Thumbnails = names->Find<QListView>(QStringLiteral("Thumbnails"));
    GalleryStatus = names->Find<QLabel>(QStringLiteral("GalleryStatus"));

    // The selection model exists because Populate has already given the list its model.
    connect(Thumbnails->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &AddonScreenshotGallery::Thumbnail_OnChanged);
    connect(OpenScreenshot, &QPushButton::clicked, this, &AddonScreenshotGallery::Preview_OnClick);
}

bool AddonScreenshotGallery::event(QEvent* event) {
    // Taken out of the window's tree: nothing may go on loading for a place that is gone.
    if (event->type() == QEvent::ParentAboutToChange && parentWidget()) {
        Clear();
    }
    return QWidget::event(event);
}

QFuture<void> AddonScreenshotGallery::LoadAsync(std::shared_ptr<const AddonCatalogClient> catalog,
                                                std::optional<AddonListing> listing) {
    // Clearing first stops the previous listing's loads and moves the generation on before this
    // load records it.
    Clear();
    // With no catalogue, no listing or no screenshots, the gallery stays empty and hidden and the
    // future is already finished.
    if (!catalog || !listing || !listing->Screenshots() || listing->Screenshots()->empty()) {
        return QtFuture::makeReadyFuture();
    }

    auto load = std::make_shared<ThumbnailLoad>();
    catalog_ = catalog;
    listingId_ = listing->Id();
    load->generation = generation_;
    load->cancellation = std::make_shared<std::stop_source>();
    load->catalog = std::move(catalog);
    load->listingId = listing->Id();
    load->listingName = QString::fromStdString(listing->Name().value_or(std::string()));
    const auto& all = *listing->Screenshots();
    // For example, nine screenshots keep the first six; three keep all three.
    load->screenshots.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(
                                                            all.size(), MaxThumbnails)));
    loadCancellation_ = load->cancellation;
    load->promise.start();
    QFuture<void> done = load->promise.future();

    setVisible(true);
    thumbnailsLoading_ = true;
    UpdateStatus();
    // The chain starts at index 0 and the future goes back to the caller at once, before any
    // thumbnail has arrived.
    NextThumbnail(load, 0);
    return done;
}

void AddonScreenshotGallery::NextThumbnail(const std::shared_ptr<ThumbnailLoad>& load, std::size_t index) {
    if (index >= load->screenshots.size()) {
        EndThumbnails(load);
        return;
    }
    QFuture<QImage> read;
    try {
        const std::optional<AddonScreenshot>& screenshot = load->screenshots[index];
        // A missing entry is thrown and caught below, so bad metadata reaches the same
        // continuation as a failed read.
        if (!screenshot) {
            throw InvalidDataException("The catalog returned invalid screenshot metadata.");
        }
        read =
            ReadImage(pool_, load->catalog, load->catalog->ScreenshotUri(load->listingId, *screenshot, true),
                      ThumbnailMaxBytes, load->cancellation->get_token());
    } catch (...) {
        read = QtFuture::makeExceptionalFuture<QImage>(std::current_exception());
    }
    // The continuation runs on the gallery's thread because the gallery is given as its context.
    read.then(this, [this, load, index](QFuture<QImage> done) {
        std::exception_ptr failure;
        try {
            // result() rethrows whatever the read or the address lookup raised.
            QImage image = done.result();
            // A stopped load ends quietly, with nothing appended and no message.
            if (load->cancellation->stop_requested()) {
                EndThumbnails(load);
                return;
            }
            if (load->generation != generation_) {
                EndThumbnails(load);
                return;
            }
            images_->Append(AddonScreenshotPreview(
                *load->screenshots[index], QPixmap::fromImage(std::move(image)),
                load->listingName + QStringLiteral(" screenshot ") + QString::number(images_->Count() + 1)));
            if (images_->Count() == 1) {
                // Selecting the first arrival fires Thumbnail_OnChanged, which starts its preview
                // while the other thumbnails are still loading.
                Thumbnails->setCurrentIndex(images_->index(0));
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure) {
            // Success moves to the next index; a failure ends the whole strip but keeps the
            // thumbnails already appended.
            NextThumbnail(load, index + 1);
            return;
        }
        if (!IsQuietCancellation(failure, *load->cancellation)) {
            // An outdated load still logs its failure but leaves the status line of the newer
            // listing alone.
            if (load->generation == generation_) {
                loadMessage_ = QStringLiteral("Some screenshots could not be loaded.");
                UpdateStatus();
            }
            LogWarning(failure, "Could not load addon screenshot thumbnails");
        }
        EndThumbnails(load);
    });
}

void AddonScreenshotGallery::EndThumbnails(const std::shared_ptr<ThumbnailLoad>& load) {
    // Only the current load may switch the loading state off; an older load ending late must not
    // do so for a newer one. Its promise is finished either way.
    if (loadCancellation_ == load->cancellation) {
        loadCancellation_.reset();
        thumbnailsLoading_ = false;
        UpdateStatus();
    }
    load->promise.finish();
}

void AddonScreenshotGallery::Thumbnail_OnChanged() {
    const QModelIndexList selected = Thumbnails->selectionModel()->selectedIndexes();
    // Nothing to do when the selection was cleared by a model reset, when Clear has dropped the
    // catalogue, or when the row is out of range.
    if (selected.isEmpty() || !catalog_ || selected.front().row() >= images_->Count()) {
        return;
    }
    if (previewCancellation_) {
        // The earlier preview's continuation will find its source stopped and end without showing
        // anything.
        previewCancellation_->request_stop();
    }
    auto load = std::make_shared<PreviewLoad>(PreviewLoad{generation_, std::make_shared<std::stop_source>(),
                                                          catalog_, listingId_,
                                                          images_->At(selected.front().row()).Screenshot()});
    previewCancellation_ = load->cancellation;

    // The old picture and address go before the read starts, so a click can never open the
    // previous screenshot while the new one loads.
    previewLoading_ = true;
    previewMessage_.clear();
    OpenScreenshot->setEnabled(false);
    openAddress_.reset();
    PreviewImage->setProperty("Source", QPixmap());
    previewBitmap_ = QPixmap();
    UpdateStatus();

    QFuture<QImage> read;
    try {
        read = ReadImage(pool_, load->catalog,
                         load->catalog->ScreenshotUri(load->listingId, load->screenshot, false),
                         PreviewMaxBytes, load->cancellation->get_token());
    } catch (...) {
        read = QtFuture::makeExceptionalFuture<QImage>(std::current_exception());
    }
    read.then(this, [this, load](QFuture<QImage> done) { ShowPreview(load, done); });
}

void AddonScreenshotGallery::ShowPreview(const std::shared_ptr<PreviewLoad>& load, QFuture<QImage> decoded) {
    const auto isCurrent = [&] {
        // The generation check catches a Clear; the pointer check catches a newer selection within
        // the same listing.
        return load->generation == generation_ && previewCancellation_ == load->cancellation;
    };
    try {
        QImage image = decoded.result();
        if (load->cancellation->stop_requested()) {
            EndPreview(load);
            return;
        }
        // A result that is no longer current is dropped without a message, and EndPreview then
        // leaves the newer preview's flags alone.
        if (isCurrent()) {
            previewBitmap_ = QPixmap::fromImage(std::move(image));
            PreviewImage->setProperty("Source", previewBitmap_);
            // The address of the image just shown, so that a click opens exactly that one.
            openAddress_ = load->catalog->ScreenshotUri(load->listingId, load->screenshot, false);
            OpenScreenshot->setEnabled(true);
        }
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (!IsQuietCancellation(failure, *load->cancellation)) {
            if (isCurrent()) {
                previewMessage_ = QStringLiteral("This screenshot could not be loaded.");
                UpdateStatus();
            }
            LogWarning(failure, "Could not load addon screenshot preview");
        }
    }
    // Reached on success, on failure and on a result that is no longer current; only the early
    // return for a stopped load skips it, after calling EndPreview itself.
    EndPreview(load);
}

void AddonScreenshotGallery::EndPreview(const std::shared_ptr<PreviewLoad>& load) {
    if (previewCancellation_ == load->cancellation) {
        previewCancellation_.reset();
        previewLoading_ = false;
        UpdateStatus();
    }
}

void AddonScreenshotGallery::UpdateStatus() {
    // The preview's message wins: if thumbnails and the preview both failed, the preview's text is
    // shown.
    const QString& message = previewMessage_.isEmpty() ? loadMessage_ : previewMessage_;
    if (!message.isEmpty()) {
        GalleryStatus->setText(message);
    } else if (thumbnailsLoading_ || previewLoading_) {
        GalleryStatus->setText(QStringLiteral("Loading screenshots\u2026"));
    } else {
        GalleryStatus->clear();
    }
    const QString errorClass = QStringLiteral("ScreenshotError");
    // The error class is present exactly while a message is shown, and the check keeps it from
    // being added twice.
    if (!message.isEmpty()) {
        if (!Styling::HasClass(GalleryStatus, errorClass)) {
            Styling::AddClass(GalleryStatus, errorClass);
        }
    } else {
        Styling::RemoveClass(GalleryStatus, errorClass);
    }
}

void AddonScreenshotGallery::Clear() {
    // Moving the generation on makes every continuation still pending see itself as outdated.
    ++generation_;
    for (auto* cancellation : {&loadCancellation_, &previewCancellation_}) {
        if (*cancellation) {
            (*cancellation)->request_stop();
            cancellation->reset();
        }
    }
    catalog_.reset();
    openAddress_.reset();
    OpenScreenshot->setEnabled(false);
    PreviewImage->setProperty("Source", QPixmap());
    previewBitmap_ = QPixmap();
    // The view lets go of the items first; their images go when the taken copies do.
    std::vector<AddonScreenshotPreview> taken = images_->TakeAll();
    taken.clear();
    thumbnailsLoading_ = false;
    previewLoading_ = false;
    loadMessage_.clear();
    previewMessage_.clear();
    UpdateStatus();
    setVisible(false);
}

void AddonScreenshotGallery::Preview_OnClick() {
    // Nothing has been shown yet, or Clear has removed it.
    if (!openAddress_) {
        return;
    }
    try {
        if (!QDesktopServices::openUrl(QUrl(QString::fromStdString(*openAddress_)))) {
            // A refusal from the desktop services ends up in the same warning as an exception.
            throw IOException("No program could open the address.");
        }
    } catch (const std::exception& ex) {
        Log::Warning(ex, "Could not open screenshot in browser");
    }
}

} // namespace twk::launcher

#include "AddonScreenshotGallery.moc"
#include "ViewModels/ViewModelWork.h"
