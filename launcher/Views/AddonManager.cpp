/*
 * Builds the addon manager dialog in code through the XAML loader and ties it to an
 * AddonManagerViewModel. Populate creates every widget, records its bindings in viewBindings_ and
 * registers the named controls. InitializeComponent loads the unit and looks those controls up,
 * and SetDataContext then applies the recorded bindings and keeps the list's selection and the
 * view model's Selected in step. Buttons, tabs and Enter in the search box only forward to the
 * view model's async commands, and the screenshot gallery reloads on each selection change.
 * Closing is refused while busy, and the first close or the destructor drops the gallery and the
 * HTTP client.
 */
#include "Views/AddonManager.h"

#include "Common.h"
#include "ViewModels/AddonManagerViewModel.h"
#include "ViewModels/AddonRow.h"
#include "ViewModels/AddonRowList.h"
#include "Views/AddonScreenshotGallery.h"
#include "support/Exceptions.h"
#include "support/Http.h"
#include "support/Log.h"
#include "ui/FocusKeeper.h"
#include "ui/ResourceDictionary.h"
#include "ui/StyleExtras.h"
#include "ui/StyleRows.h"
#include "ui/Styling.h"
#include "ui/XamlDynamicSetters.h"
#include "ui/XamlLoader.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QDesktopServices>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QProgressBar>
#include <QPromise>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QVBoxLayout>

#include <climits>

namespace twk::launcher {

using namespace twk::ui;
using addons::AddonCatalogClient;
using addons::AddonListing;

namespace {

XamlNamespaceInfo namespaceInfo{[] {
    // The view's "vm" and "views" prefixes both resolve to the twk::launcher namespace, with the
    // second member of each entry left empty.
    return NamespaceTable{{QStringLiteral("vm"), {{QStringLiteral("twk::launcher"), std::nullopt}}},
                          {QStringLiteral("views"), {{QStringLiteral("twk::launcher"), std::nullopt}}}};
}};

QColor BrushColor(const QVariant& brush) {
    // Only the brush's colour is kept; a resource holding no QBrush gives the colour of a
    // default-constructed QBrush.
    return brush.value<QBrush>().color();
}

// One addon of the list: its name over its state on the left, its version on the right.
class AddonRowDelegate : public QStyledItemDelegate {
public:
    AddonRowDelegate(QColor text, QColor muted, QColor selected, QColor hovered, QColor focus,
                     QObject* parent)
        : QStyledItemDelegate(parent), text_(text), muted_(muted), selected_(selected), hovered_(hovered),
          focus_(focus) {}

    // Paints the hover or selection ground, the name, the state line beneath it and the version at
    // the right, placed by the same Measure that sizeHint uses for the row's height.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        painter->save();
        // Selection takes precedence over hover. The hover state needs the mouse tracking that
        // Populate turns on for the list.
        if (option.state & QStyle::State_Selected) {
            painter->fillRect(option.rect, selected_);
        } else if (option.state & QStyle::State_MouseOver) {
            painter->fillRect(option.rect, hovered_);
        }
        const Layout layout = Measure(option, index, option.rect.width());
        // inner is the row minus Margin on every side: for a row 300 px wide starting at x 0,
        // inner runs from x 8 to 291, because QRect::right() is left + width - 1.
        const QRect inner = option.rect.adjusted(Margin, Margin, -Margin, -Margin);
        painter->setPen(text_);
        painter->setFont(layout.nameFont);
        painter->drawText(QRect(inner.left(), inner.top(), layout.textWidth, layout.nameHeight),
                          Qt::TextWordWrap, layout.name);
        painter->setPen(muted_);
        painter->setFont(layout.smallFont);
        painter->drawText(QRect(inner.left(), inner.top() + layout.nameHeight + Spacing, layout.textWidth,
                                layout.stateHeight),
                          Qt::TextWordWrap, layout.state);
        painter->setPen(text_);
        // The +1 makes the version box end exactly at inner.right(): with x = right - width + 1,
        // the box's own right() is x + width - 1 = inner.right().
        painter->drawText(
            QRect(inner.right() - layout.versionWidth + 1, inner.top(), layout.versionWidth, inner.height()),
            Qt::AlignRight | Qt::AlignTop, layout.version);
        // The current row in the look's focus frame while keyboard focus is shown: where the arrow
        // keys start from.
        if ((option.state & QStyle::State_HasFocus) && option.widget &&
            StyleExtras::FocusVisible(option.widget)) {
            painter->setPen(QPen(focus_, 1));
            painter->setBrush(Qt::NoBrush);
            // Shrinking by one pixel keeps the 1 px frame's right and bottom lines inside the
            // row's rectangle instead of on the next row.
            painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
        }
        // Pairs with the save at the top, so the pen, font and brush set here do not carry over to
        // the next row.
        painter->restore();
    }

    // Measures against the viewport's width, so wrapped names are counted for the width the list
    // shows them at. Example: a name that wraps to two 20 px lines and a state of one 16 px line
    // ask for 8 + 40 + 4 + 16 + 8 = 76 px.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
        const int width = view ? view->viewport()->width() : option.rect.width();
        const Layout layout = Measure(option, index, width);
        return {width, Margin + layout.nameHeight + Spacing + layout.stateHeight + Margin};
    }

private:
    static constexpr int Margin = 8;
    static constexpr int Spacing = 4;
    static constexpr int ColumnGap = 12;

    struct Layout {
        QString name, state, version;
        QFont nameFont, smallFont;
        int textWidth = 0, versionWidth = 0, nameHeight = 0, stateHeight = 0;
    };

    // The version's width plus ColumnGap is reserved only when there is a version. For width 400
    // and a 50 px version, the text gets 400 - 16 - 62 = 322 px; the max keeps it at least 1 px on
    // very narrow rows.
    static Layout Measure(const QStyleOptionViewItem& option, const QModelIndex& index, int width) {
        Layout layout;
        layout.name = index.data(AddonRowList::NameRole).toString();
        layout.state = index.data(AddonRowList::StateRole).toString();
        layout.version = index.data(AddonRowList::VersionRole).toString();
        layout.nameFont = option.font;
        layout.nameFont.setWeight(QFont::DemiBold);
        layout.smallFont = option.font;
        // The state line and the version use a fixed 13 px font whatever the view's font size; the
        // name keeps the view's size in demibold.
        layout.smallFont.setPixelSize(13);
        const QFontMetrics small(layout.smallFont);
        layout.versionWidth = small.horizontalAdvance(layout.version);
        layout.textWidth = std::max(1, width - 2 * Margin -
                                           (layout.version.isEmpty() ? 0 : ColumnGap + layout.versionWidth));
        // Both heights are measured in a box of unlimited height, so they grow with each line the
        // text wraps onto.
        layout.nameHeight =
            QFontMetrics(layout.nameFont)
                .boundingRect(QRect(0, 0, layout.textWidth, INT_MAX), Qt::TextWordWrap, layout.name)
                .height();
        layout.stateHeight =
            small.boundingRect(QRect(0, 0, layout.textWidth, INT_MAX), Qt::TextWordWrap, layout.state)
                .height();
        return layout;
    }

    QColor text_, muted_, selected_, hovered_, focus_;
};

// The text of one member of the selected row, empty without a selection.
Binding::Converter SelectedMember(std::string (*member)(const AddonRow&)) {
    // The converter copies the function pointer, so it outlives this call. A value holding no row,
    // or an invalid QVariant, gives an empty optional and so an empty string.
    return [member](const QVariant& value) {
        const auto row = value.value<std::optional<AddonRow>>();
        return QVariant(row ? QString::fromStdString(member(*row)) : QString());
    };
}

} // namespace

// The view's loading routine; a friend of the window, so that it can declare the bindings and
// connect the handlers that the view names.
struct AddonManagerView {
    static void Populate(const IServiceProvider* parentServiceProvider, QObject* root);
    static const XamlUnit& Unit();
};

const XamlUnit& AddonManagerView::Unit() {
    // A function-local static registers the unit on the first call only. InitializeComponent calls
    // this before XamlLoader::Load, so the registration exists by the time the window is loaded.
    static const XamlUnit unit = XamlLoader::Registered(
        {QStringLiteral("TWK.Launcher"), QStringLiteral("/Views/AddonManager"),
         QString::fromLatin1(AddonManager::staticMetaObject.className()), &namespaceInfo, &Populate});
    return unit;
}

void AddonManagerView::Populate(const IServiceProvider* parentServiceProvider, QObject* root) {
    auto* window = static_cast<AddonManager*>(root);
    // Runs inside PopulateUnit with the loader's context. Widgets are made and laid out here, but
    // bindings are only recorded, because the view model arrives later through SetDataContext.
    PopulateUnit(Unit(), parentServiceProvider, window, [&](XamlIlContext::ContextBase& context) {
        const auto resource = [&](const char* key) {
            return FindStaticResource(context, QLatin1String(key));
        };
        using Mode = Binding::Mode;
        // Appends to the window's viewBindings_. SetDataContext turns each entry into a Binding,
        // and when an entry has a converter the mode is not used.
        const auto bind = [&](QObject* target, const char* targetProperty, const char* source,
                              Binding::Converter convert = {}, Mode mode = Mode::OneWay) {
            window->viewBindings_.push_back({target, targetProperty, source, mode, std::move(convert)});
        };
        const auto visibleWhile = [&](QWidget* target, const char* flag) { bind(target, "visible", flag); };
        const auto visibleUnless = [&](QWidget* target, const char* flag) {
            // Binding::Not inverts the flag, so the widget shows while the flag is false.
            bind(target, "visible", flag, Binding::Not());
        };
        const auto enabledUnlessBusy = [&](QWidget* target) {
            // Every control given this binding is disabled while the view model reports Busy.
            bind(target, "enabled", "Busy", Binding::Not());
        };
        const auto text = [&](const QString& content, int size = 0, int weight = 0, bool wrap = false,
                              const char* foreground = nullptr) {
            auto* label = new QLabel(content);
            // Most texts here come from the catalogue: what looks like markup is shown as written.
            label->setTextFormat(Qt::PlainText);
            // A size or weight of 0 sets nothing, leaving the inherited style's value in place.
            if (size > 0) {
                Styling::SetLocal(label, QStringLiteral("font-size"),
                                  QString::number(size) + QStringLiteral("px"));
            }
            if (weight > 0) {
                Styling::SetLocal(label, QStringLiteral("font-weight"), QString::number(weight));
            }
            if (foreground) {
                XamlDynamicSetters::TextBlock_Foreground(label, resource(foreground));
            }
            label->setWordWrap(wrap);
            return label;
        };
        const auto button = [&](const QString& caption, const QStringList& classes = {}) {
            auto* created = new QPushButton(caption);
            Styling::SetClasses(created, classes);
            // Enter belongs to the search box, not to whichever button a dialog would make default.
            created->setAutoDefault(false);
            return created;
        };
        // Margins default to none, so these nested columns add no padding of their own.
        const auto column = [](int spacing, const QMargins& margins = {}) {
            auto* layout = new QVBoxLayout;
            layout->setSpacing(spacing);
            layout->setContentsMargins(margins);
            return layout;
        };
        // Wraps a layout in a plain widget so that a visible binding can show or hide the whole
        // group at once.
        const auto panel = [](QLayout* layout) {
            auto* widget = new QWidget;
            widget->setLayout(layout);
            return widget;
        };

        window->setWindowTitle(QStringLiteral("Emberhold addons"));
        // Opens at 980 by 720 and cannot be shrunk below 680 by 600.
        window->resize(980, 720);
        window->setMinimumSize(680, 600);
        XamlDynamicSetters::TemplatedControl_Background(window, resource("Ink800Brush"));

        // The window's own styles apply below this host; the window's sheet carries its ground.
        auto* windowLayout = new QVBoxLayout(window);
        windowLayout->setContentsMargins(0, 0, 0, 0);
        auto* host = new QWidget;
        windowLayout->addWidget(host);
        // host stays the context's parent until the PopParent at the end of Populate.
        context.PushParent(host);
        auto* styles = new StyleList(window);
        // One rule for buttons with the AddonLink class: a transparent ground, no border, the sand
        // foreground from the resources, and padding. The rows become one Qt style sheet on host,
        // so they reach host's descendants only.
        PopulateStyleRows(context, *styles,
                          {{"QPushButton.AddonLink",
                            {Val("Background", QVariant::fromValue(QBrush(QColor(255, 255, 255, 0)))),
                             Val("BorderThickness", Thickness(0)), Res("Foreground", "Sand300Brush"),
                             Val("Padding", Thickness(8, 6, 8, 6))}}});
        host->setStyleSheet(styles->ToQss());

        // Four rows in turn: the header, the toolbar, the body (which takes the spare height) and
        // the status area.
        auto* rootGrid = new QVBoxLayout(host);
        rootGrid->setContentsMargins(24, 24, 24, 24);
        rootGrid->setSpacing(20);

        // Row 0: the header.
        auto* header = new QHBoxLayout;
        header->setSpacing(20);
        auto* titleStack = column(4);
        titleStack->addWidget(text(QStringLiteral("Emberhold addons"), 26, 700));
        // Stretch 1 gives the title the spare width, keeping the publish link at the right and
        // aligned to the top.
        header->addLayout(titleStack, 1);
        auto* publish = button(QStringLiteral("Publish an addon \u2197"), {QStringLiteral("AddonLink")});
        QObject::connect(publish, &QPushButton::clicked, window, &AddonManager::Publish_OnClick);
        header->addWidget(publish, 0, Qt::AlignTop);
        rootGrid->addLayout(header);

        // Row 1: the toolbar.
        auto* toolbar = new QHBoxLayout;
        toolbar->setSpacing(20);
        auto* tabs = new QTabBar;
        tabs->addTab(QStringLiteral("Browse"));
        tabs->addTab(QStringLiteral("Installed"));
        tabs->setDrawBase(false);
        tabs->setExpanding(false);
        // The tab index follows SelectedTab one way. Clicks reach the view model only through
        // View_OnChanged, which starts the listing for the chosen tab.
        bind(tabs, "currentIndex", "SelectedTab");
        enabledUnlessBusy(tabs);
        QObject::connect(tabs, &QTabBar::currentChanged, window, &AddonManager::View_OnChanged);
        RegisterName(context, QStringLiteral("ViewTabs"), tabs);
        toolbar->addWidget(tabs);

        auto* searchRow = new QHBoxLayout;
        searchRow->setContentsMargins(0, 0, 0, 0);
        searchRow->setSpacing(8);
        auto* search = new QLineEdit;
        search->setPlaceholderText(QStringLiteral("Search addons"));
        // The box refuses more characters than the catalogue client's query limit.
        search->setMaxLength(static_cast<int>(AddonCatalogClient::MaxQueryLength));
        search->setMinimumWidth(140);
        search->setAccessibleName(QStringLiteral("Search addons"));
        // Two-way, so typing updates the view model's Query before Enter or Search starts a
        // listing.
        bind(search, "text", "Query", {}, Mode::TwoWay);
        enabledUnlessBusy(search);
        // The window filters this box's key presses so that Enter runs the search; see
        // eventFilter.
        search->installEventFilter(window);
        RegisterName(context, QStringLiteral("SearchBox"), search);
        searchRow->addWidget(search, 1);
        auto* searchButton = button(QStringLiteral("Search"));
        enabledUnlessBusy(searchButton);
        QObject::connect(searchButton, &QPushButton::clicked, window, &AddonManager::Browse_OnClick);
        RegisterName(context, QStringLiteral("SearchBtn"), searchButton);
        searchRow->addWidget(searchButton);
        auto* searchPanel = panel(searchRow);
        // Shown only in the Browse view; the update panel takes over in the Installed view.
        visibleWhile(searchPanel, "IsBrowse");
        toolbar->addWidget(searchPanel, 1);

        auto* updateRow = new QHBoxLayout;
        updateRow->setContentsMargins(0, 0, 0, 0);
        updateRow->setSpacing(8);
        auto* check = button(QStringLiteral("Check for updates"), {QStringLiteral("AddonLink")});
        enabledUnlessBusy(check);
        QObject::connect(check, &QPushButton::clicked, window, &AddonManager::Installed_OnClick);
        RegisterName(context, QStringLiteral("CheckUpdatesBtn"), check);
        updateRow->addWidget(check);
        auto* updateAll = button(QString());
        bind(updateAll, "text", "UpdateAllLabel");
        visibleWhile(updateAll, "ShowUpdateAll");
        enabledUnlessBusy(updateAll);
        QObject::connect(updateAll, &QPushButton::clicked, window, &AddonManager::UpdateAll_OnClick);
        RegisterName(context, QStringLiteral("UpdateAllBtn"), updateAll);
        updateRow->addWidget(updateAll);
        auto* updatePanel = panel(updateRow);
        visibleWhile(updatePanel, "IsInstalled");
        // The middle column keeps its share of the width while the search is hidden.
        toolbar->addStretch(0);
        toolbar->addWidget(updatePanel);
        rootGrid->addLayout(toolbar);

        // Row 2: the list on the left, the details on the right.
        auto* body = new QHBoxLayout;
        body->setSpacing(24);

        auto* listSide = column(12);
        auto* results = text(QString(), 13, 0, false, "Sand300Brush");
        bind(results, "text", "ResultsLabel");
        RegisterName(context, QStringLiteral("ResultsText"), results);
        listSide->addWidget(results);

        // The one-cell grid stacks the empty-list text over the list.
        auto* listOverlay = new QGridLayout;
        listOverlay->setContentsMargins(0, 0, 0, 0);
        auto* list = new QListView;
        list->setAccessibleName(QStringLiteral("Addons"));
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->setEditTriggers(QAbstractItemView::NoEditTriggers);
        list->setResizeMode(QListView::Adjust);
        list->setWordWrap(true);
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Without mouse tracking the list would send no hover state, and the delegate would never
        // paint the hover colour.
        list->setMouseTracking(true);
        XamlDynamicSetters::TemplatedControl_Background(list, resource("Ink900Brush"));
        Styling::SetLocal(list, QStringLiteral("border"), QStringLiteral("0px"));
        // The delegate keeps copies of the colours read now, so later changes to those resources
        // do not reach it. The list is its parent and deletes it.
        list->setItemDelegate(
            new AddonRowDelegate(BrushColor(resource("Sand100Brush")), BrushColor(resource("Sand300Brush")),
                                 BrushColor(resource("Dune700Brush")), BrushColor(resource("Ink700Brush")),
                                 BrushColor(resource("SpiceBrush")), list));
        enabledUnlessBusy(list);
        RegisterName(context, QStringLiteral("AddonList"), list);
        listOverlay->addWidget(list, 0, 0);
        auto* empty = text(QStringLiteral("No addons to show"), 0, 0, true, "Sand300Brush");
        empty->setContentsMargins(20, 20, 20, 20);
        empty->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // Clicks pass through the overlaid text to the list beneath it.
        empty->setAttribute(Qt::WA_TransparentForMouseEvents);
        visibleWhile(empty, "IsEmpty");
        RegisterName(context, QStringLiteral("EmptyText"), empty);
        listOverlay->addWidget(empty, 0, 0);
        listSide->addLayout(listOverlay, 1);

        auto* pagination = new QHBoxLayout;
        pagination->setContentsMargins(0, 0, 0, 0);
        pagination->setSpacing(8);
        auto* previous = button(QStringLiteral("Previous"));
        // Previous and Next follow CanPrevious and CanNext only; they have no Busy binding of
        // their own.
        bind(previous, "enabled", "CanPrevious");
        QObject::connect(previous, &QPushButton::clicked, window, &AddonManager::Previous_OnClick);
        RegisterName(context, QStringLiteral("PreviousBtn"), previous);
        pagination->addWidget(previous);
        auto* page = text(QString());
        page->setAlignment(Qt::AlignCenter);
        bind(page, "text", "PageLabel");
        RegisterName(context, QStringLiteral("PageText"), page);
        pagination->addWidget(page, 1);
        auto* next = button(QStringLiteral("Next"));
        bind(next, "enabled", "CanNext");
        QObject::connect(next, &QPushButton::clicked, window, &AddonManager::Next_OnClick);
        RegisterName(context, QStringLiteral("NextBtn"), next);
        pagination->addWidget(next);
        auto* paginationPanel = panel(pagination);
        visibleWhile(paginationPanel, "ShowPagination");
        RegisterName(context, QStringLiteral("Pagination"), paginationPanel);
        listSide->addWidget(paginationPanel);
        // Stretch 2 against the details' 3 divides the body's width between the two sides in about
        // that ratio.
        body->addLayout(listSide, 2);

        auto* detailsOverlay = new QGridLayout;
        detailsOverlay->setContentsMargins(0, 0, 0, 0);
        auto* noSelection =
            text(QStringLiteral("Select an addon to see its details"), 0, 0, true, "Sand300Brush");
        noSelection->setAlignment(Qt::AlignCenter);
        // The hint and the details panel share one cell and bind to HasSelection in opposite
        // senses, so one of them shows at a time.
        visibleUnless(noSelection, "HasSelection");
        RegisterName(context, QStringLiteral("NoSelectionText"), noSelection);
        detailsOverlay->addWidget(noSelection, 0, 0);

        auto* detailsRows = column(20);
        auto* scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Only a holder, as the details hold nothing to read with keys but their controls, which a
        // Tab scrolls into view.
        scroll->setFocusPolicy(Qt::NoFocus);
        XamlDynamicSetters::TemplatedControl_Background(scroll, QVariant::fromValue(QBrush(Qt::transparent)));
        auto* details = column(16, QMargins(0, 0, 8, 0));
        auto* detailsContent = panel(details);
        XamlDynamicSetters::Panel_Background(detailsContent, QVariant::fromValue(QBrush(Qt::transparent)));

        auto* identity = column(6);
        auto* name = text(QString(), 24, 600, true);
        bind(name, "text", "Selected",
             SelectedMember([](const AddonRow& row) { return row.Name().value_or(""); }));
        RegisterName(context, QStringLiteral("NameText"), name);
        identity->addWidget(name);
        auto* meta = text(QString(), 0, 0, true, "Sand300Brush");
        bind(meta, "text", "SelectionMeta");
        RegisterName(context, QStringLiteral("MetaText"), meta);
        identity->addWidget(meta);
        auto* downloads = text(QString(), 13, 0, true, "Sand300Brush");
        bind(downloads, "text", "DownloadSummary");
        visibleWhile(downloads, "HasDownloadMetrics");
        RegisterName(context, QStringLiteral("DownloadsText"), downloads);
        identity->addWidget(downloads);
        details->addLayout(identity);

        auto* description = text(QString(), 0, 0, true);
        bind(description, "text", "Selected",
             SelectedMember([](const AddonRow& row) { return row.Description(); }));
        RegisterName(context, QStringLiteral("DescriptionText"), description);
        details->addWidget(description);

        // The gallery has no bindings; BindGallery and Model_OnChanged load it whenever the
        // selected listing changes.
        auto* gallery = new AddonScreenshotGallery;
        RegisterName(context, QStringLiteral("Gallery"), gallery);
        details->addWidget(gallery);

        auto* notes = column(8);
        notes->addWidget(text(QStringLiteral("Release notes"), 0, 600));
        auto* changelog = text(QString(), 0, 0, true);
        bind(changelog, "text", "Selected",
             SelectedMember([](const AddonRow& row) { return row.Changelog(); }));
        RegisterName(context, QStringLiteral("ChangelogText"), changelog);
        notes->addWidget(changelog);
        auto* notesPanel = panel(notes);
        visibleWhile(notesPanel, "HasReleaseNotes");
        RegisterName(context, QStringLiteral("ReleaseNotes"), notesPanel);
        details->addWidget(notesPanel);

        auto* notice = new QFrame;
        XamlDynamicSetters::Border_Background(notice, resource("Dune700Brush"));
        auto* noticeStack = column(10, QMargins(16, 16, 16, 16));
        noticeStack->addWidget(text(QStringLiteral("Check compatibility"), 0, 600, false, "SpiceBrush"));
        auto* noticeText = text(QString(), 0, 0, true);
        // The notice and the smaller info line below both show CompatibilityText, each under its
        // own flag.
        bind(noticeText, "text", "CompatibilityText");
        noticeStack->addWidget(noticeText);
        auto* accept = new QCheckBox(QStringLiteral("Install anyway"));
        // Two-way, so ticking the box writes AcceptWarning back to the view model.
        bind(accept, "checked", "AcceptWarning", {}, Mode::TwoWay);
        visibleWhile(accept, "RequiresConfirmation");
        enabledUnlessBusy(accept);
        RegisterName(context, QStringLiteral("AcceptWarningBox"), accept);
        noticeStack->addWidget(accept);
        notice->setLayout(noticeStack);
        visibleWhile(notice, "ShowCompatibilityNotice");
        RegisterName(context, QStringLiteral("CompatibilityNotice"), notice);
        details->addWidget(notice);

        auto* info = text(QString(), 13, 0, true, "Sand300Brush");
        bind(info, "text", "CompatibilityText");
        visibleWhile(info, "ShowCompatibilityInfo");
        RegisterName(context, QStringLiteral("CompatibilityInfo"), info);
        details->addWidget(info);
        details->addStretch(1);
        scroll->setWidget(detailsContent);
        detailsRows->addWidget(scroll, 1);

        auto* actions = new QHBoxLayout;
        actions->setSpacing(12);
        auto* install = button(QString(), {QStringLiteral("Accent")});
        bind(install, "text", "InstallLabel");
        // The install button's caption, visibility and enabled state all come from the view model.
        visibleWhile(install, "HasInstallAction");
        bind(install, "enabled", "CanInstall");
        QObject::connect(install, &QPushButton::clicked, window, &AddonManager::Install_OnClick);
        RegisterName(context, QStringLiteral("InstallBtn"), install);
        actions->addWidget(install);
        auto* uninstall = button(QStringLiteral("Uninstall"), {QStringLiteral("AddonLink")});
        visibleWhile(uninstall, "HasUninstallAction");
        bind(uninstall, "enabled", "CanUninstall");
        uninstall->setToolTip(QStringLiteral("Remove addon files and keep saved data"));
        QObject::connect(uninstall, &QPushButton::clicked, window, &AddonManager::Uninstall_OnClick);
        RegisterName(context, QStringLiteral("UninstallBtn"), uninstall);
        actions->addWidget(uninstall);
        actions->addStretch(1);
        detailsRows->addLayout(actions);
        auto* detailsPanel = panel(detailsRows);
        detailsPanel->layout()->setContentsMargins(0, 0, 0, 0);
        visibleWhile(detailsPanel, "HasSelection");
        RegisterName(context, QStringLiteral("Details"), detailsPanel);
        detailsOverlay->addWidget(detailsPanel, 0, 0);
        body->addLayout(detailsOverlay, 3);
        rootGrid->addLayout(body, 1);

        // Row 3: the status area.
        auto* statusStack = column(10);
        auto* progress = new QProgressBar;
        // A range of 0 to 0 turns the bar into a busy indicator with no value. It is 2 px high and
        // shows only while Busy.
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        Styling::SetLocal(progress, QStringLiteral("min-height"), QStringLiteral("2px"));
        Styling::SetLocal(progress, QStringLiteral("max-height"), QStringLiteral("2px"));
        visibleWhile(progress, "Busy");
        RegisterName(context, QStringLiteral("BusyBar"), progress);
        statusStack->addWidget(progress);

        auto* errorBox = new QFrame;
        XamlDynamicSetters::Border_Background(errorBox, resource("ErrorGroundBrush"));
        XamlDynamicSetters::Border_BorderBrush(errorBox, resource("ErrorTextBrush"));
        Styling::SetLocal(errorBox, QStringLiteral("border-width"), QStringLiteral("0px 0px 0px 3px"));
        auto* errorStack = column(4, QMargins(16, 12, 16, 12));
        errorStack->addWidget(
            text(QStringLiteral("The operation could not be completed"), 0, 600, false, "ErrorTextBrush"));
        auto* errorText = text(QString(), 0, 0, true);
        // Status appears in one of two labels: inside the error box while HasError, in the plain
        // line otherwise. The whole area shows only while HasStatus.
        bind(errorText, "text", "Status");
        RegisterName(context, QStringLiteral("ErrorText"), errorText);
        errorStack->addWidget(errorText);
        errorBox->setLayout(errorStack);
        visibleWhile(errorBox, "HasError");
        RegisterName(context, QStringLiteral("ErrorBox"), errorBox);
        statusStack->addWidget(errorBox);

        auto* status = text(QString(), 0, 0, true, "Sand300Brush");
        bind(status, "text", "Status");
        visibleUnless(status, "HasError");
        RegisterName(context, QStringLiteral("StatusText"), status);
        statusStack->addWidget(status);
        auto* statusPanel = panel(statusStack);
        statusStack->setContentsMargins(0, 0, 0, 0);
        visibleWhile(statusPanel, "HasStatus");
        RegisterName(context, QStringLiteral("StatusArea"), statusPanel);
        rootGrid->addWidget(statusPanel);
        // Pairs with the PushParent of host near the top.
        context.PopParent();
    });
}

AddonManager::AddonManager(const QString& clientFolder, const QUrl& portalAddress,
                           std::shared_ptr<const AddonCatalogClient> catalog, QWidget* parent)
    : QDialog(parent) {
    const std::string portal = portalAddress.toString(QUrl::FullyEncoded).toStdString();
    std::shared_ptr<const AddonCatalogClient> ownCatalog;
    // With a catalogue given, the dialog still makes its own HTTP client but reads through the
    // caller's catalogue.
    if (catalog) {
        http_ = std::make_shared<HttpClient>();
    } else {
        // The catalogue client reads through the dialog's HTTP client, so both live as long as the
        // last holder of the catalogue (the view model, a gallery read still ending).
        struct Access {
            // http is declared before catalog, so it is built first and the catalogue gets a
            // client that is already constructed; destruction runs in reverse, catalogue first.
            explicit Access(const std::string& portal) : catalog(http, portal, RequestTimeout) {}
            HttpClient http;
            AddonCatalogClient catalog;
        };
        auto access = std::make_shared<Access>(portal);
        // Aliasing shared_ptrs: http_ and the catalogue each point at a member but share ownership
        // of the whole Access object, so the client lasts until both are released.
        http_ = std::shared_ptr<HttpClient>(access, &access->http);
        ownCatalog = std::shared_ptr<const AddonCatalogClient>(access, &access->catalog);
    }
    // Must come before SetDataContext: it fills viewBindings_ and finds addonList_, and
    // SetDataContext uses both.
    InitializeComponent();
    focusKeeper_ = new ui::FocusKeeper(this);
    portalAddress_ = portalAddress;
    catalog_ = catalog ? std::move(catalog) : std::move(ownCatalog);
    // Connected before the data context is set, so BindGallery runs for the first view model too.
    connect(this, &AddonManager::DataContextChanged, this, &AddonManager::BindGallery);
    // The view model has the dialog as its QObject parent and shares catalog_ with the gallery.
    SetDataContext(new AddonManagerViewModel(Common::ToPath(clientFolder), catalog_, {}, this));
    // The window opens in the search: typing there only searches. Left to Qt, the focus would go
    // to the first control still enabled while the first listing runs, the link to the publishing
    // page, where a Space opens it.
    searchBox_->setFocus(Qt::OtherFocusReason);
}

AddonManager::~AddonManager() {
    // Closing and destruction share one cleanup, and closed_ limits it to a single run whichever
    // comes first.
    if (!closed_) {
        OnClosed();
    }
}

void AddonManager::InitializeComponent() {
    AddonManagerView::Unit();
    XamlLoader::Load(this);
    const NameScope* names = NameScope::Of(this);
    Gallery = names->Find<AddonScreenshotGallery>(QStringLiteral("Gallery"));
    viewTabs_ = names->Find<QTabBar>(QStringLiteral("ViewTabs"));
    searchBox_ = names->Find<QLineEdit>(QStringLiteral("SearchBox"));
    addonList_ = names->Find<QListView>(QStringLiteral("AddonList"));
}

AddonManagerViewModel* AddonManager::ViewModel() const {
    // Gives nullptr when there is no data context or it is not an AddonManagerViewModel; every
    // handler checks for that.
    return qobject_cast<AddonManagerViewModel*>(dataContext_.data());
}

void AddonManager::SetDataContext(QObject* dataContext) {
    // The old context's binding link objects are deleted and its connections dropped first, so no
    // view keeps following a previous view model.
    for (const QPointer<QObject>& link : bindingLinks_) {
        delete link.data();
    }
    bindingLinks_.clear();
    for (const QMetaObject::Connection& connection : listConnections_) {
        disconnect(connection);
    }
    listConnections_.clear();
    dataContext_ = dataContext;
    if (auto* viewModel = ViewModel()) {
        // Ahead of the bindings, which disable the controls as the view model turns busy.
        listConnections_.push_back(connect(viewModel, &AddonManagerViewModel::BusyChanged, this, [this] {
            // Busy is read again at each signal rather than captured, so the handler follows
            // whatever context is current.
            if (auto* busy = ViewModel(); busy && busy->Busy()) {
                focusKeeper_->Lock();
            } else {
                focusKeeper_->Unlock();
            }
        }));
        for (const ViewBinding& binding : viewBindings_) {
            // A null target is skipped instead of being bound.
            if (!binding.target) {
                continue;
            }
            const Binding made = binding.convert ? Binding(viewModel, binding.sourceProperty, binding.convert)
                                                 : Binding(viewModel, binding.sourceProperty, binding.mode);
            // bindingLinks_ keeps the objects ApplyTo returns; the next SetDataContext deletes
            // them.
            bindingLinks_.emplace_back(made.ApplyTo(binding.target, binding.targetProperty));
        }
        addonList_->setModel(viewModel->Rows());
        // setModel gives the list a new selection model, so the selection connection is made after
        // it, once for each context.
        listConnections_.push_back(connect(addonList_->selectionModel(),
                                           &QItemSelectionModel::selectionChanged, this,
                                           &AddonManager::ListToSelected));
        listConnections_.push_back(
            connect(viewModel, &AddonManagerViewModel::SelectedChanged, this, &AddonManager::SelectedToList));
        // Pushes the view model's current selection into the new list at once.
        SelectedToList();
    } else {
        addonList_->setModel(nullptr);
    }
    emit DataContextChanged();
}

void AddonManager::SelectedToList() {
    auto* viewModel = ViewModel();
    if (!viewModel || syncingSelection_) {
        return;
    }
    // The guard stops the selection change made here from calling ListToSelected, which would
    // write it back to the view model.
    syncingSelection_ = true;
    // -1 when nothing is selected or the selected row is not among the current rows; either case
    // clears the list's selection.
    const int row = viewModel->Selected() ? viewModel->Rows()->IndexOf(*viewModel->Selected()) : -1;
    if (row < 0) {
        addonList_->selectionModel()->clearSelection();
    } else {
        addonList_->selectionModel()->setCurrentIndex(viewModel->Rows()->index(row),
                                                      QItemSelectionModel::ClearAndSelect);
    }
    syncingSelection_ = false;
}

void AddonManager::ListToSelected() {
    auto* viewModel = ViewModel();
    if (!viewModel || syncingSelection_) {
        return;
    }
    const QModelIndexList selected = addonList_->selectionModel()->selectedIndexes();
    const std::optional<AddonRow> row =
        selected.isEmpty() ? std::nullopt : viewModel->Rows()->At(selected.front().row());
    // An unchanged selection is not written again, so selecting the same row does not make this
    // method set Selected.
    if (row == viewModel->Selected()) {
        return;
    }
    syncingSelection_ = true;
    viewModel->SetSelected(row);
    syncingSelection_ = false;
}

std::optional<AddonListing> AddonManager::SelectedListing() const {
    // Reads followed_, not the data context, so after OnClosed it gives no listing.
    if (!followed_ || !followed_->Selected()) {
        return std::nullopt;
    }
    return followed_->Selected()->Listing();
}

void AddonManager::BindGallery() {
    // Moves the SelectedChanged connection from the previously followed view model to the current
    // one, then loads the gallery for the current selection.
    if (followed_) {
        disconnect(followed_, &AddonManagerViewModel::SelectedChanged, this, &AddonManager::Model_OnChanged);
    }
    followed_ = ViewModel();
    if (followed_) {
        connect(followed_, &AddonManagerViewModel::SelectedChanged, this, &AddonManager::Model_OnChanged);
    }
    Gallery->LoadAsync(catalog_, SelectedListing());
}

void AddonManager::Model_OnChanged() {
    Gallery->LoadAsync(catalog_, SelectedListing());
}

QFuture<void> AddonManager::ShowDialogAsync(QWidget* owner) {
    // setParent resets the window flags, so Qt::Dialog is passed again to keep a separate window
    // over the owner rather than a child widget.
    setParent(owner, windowFlags() | Qt::Dialog);
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(this, &QDialog::finished, this, [promise, connection](int) {
        disconnect(*connection);
        promise->finish();
    });
    // open() shows the dialog window-modal and returns at once; callers wait on the returned
    // future.
    open();
    return promise->future();
}

void AddonManager::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Only the first show that does not come from the window system starts the listing; a
    // spontaneous show, such as a restore from minimized, does not start it.
    if (!opened_ && !event->spontaneous()) {
        opened_ = true;
        if (auto* viewModel = ViewModel()) {
            viewModel->BrowseAsync(true);
        }
    }
}

void AddonManager::done(int result) {
    // Nothing closes while the view model is busy, including Escape and the close button, which
    // both go through done.
    if (auto* viewModel = ViewModel(); viewModel && viewModel->Busy()) {
        return;
    }
    QDialog::done(result);
    if (!closed_) {
        OnClosed();
    }
}

void AddonManager::OnClosed() {
    closed_ = true;
    if (followed_) {
        disconnect(followed_, &AddonManagerViewModel::SelectedChanged, this, &AddonManager::Model_OnChanged);
        followed_ = nullptr;
    }
    Gallery->Clear();
    // Releases the window's share of the HTTP client only; with its own catalogue the client lives
    // on until the view model and any gallery read also let the catalogue go.
    http_.reset();
}

bool AddonManager::eventFilter(QObject* watched, QEvent* event) {
    if (watched == searchBox_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Both Return and the keypad Enter search; returning true keeps the key from reaching the
        // box and the dialog.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            event->accept();
            if (auto* viewModel = ViewModel()) {
                viewModel->BrowseAsync(true);
            }
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void AddonManager::View_OnChanged() {
    auto* viewModel = ViewModel();
    // Acts only as the tab bar's slot; a direct call has no sender and does nothing.
    if (!viewModel || sender() != viewTabs_) {
        return;
    }
    // Index 0 is Browse and 1 Installed, in the order the tabs were added in Populate.
    switch (viewTabs_->currentIndex()) {
    case 0:
        viewModel->BrowseAsync(true);
        break;
    case 1:
        viewModel->InstalledAsync();
        break;
    default:
        break;
    }
}

void AddonManager::Browse_OnClick() {
    // Like the other click handlers, this forwards to one view model command, does nothing without
    // a view model and does not keep the returned future.
    if (auto* viewModel = ViewModel()) {
        viewModel->BrowseAsync(true);
    }
}

void AddonManager::Installed_OnClick() {
    if (auto* viewModel = ViewModel()) {
        viewModel->InstalledAsync();
    }
}

void AddonManager::Previous_OnClick() {
    if (auto* viewModel = ViewModel()) {
        viewModel->PreviousAsync();
    }
}

void AddonManager::Next_OnClick() {
    if (auto* viewModel = ViewModel()) {
        viewModel->NextAsync();
    }
}

void AddonManager::Install_OnClick() {
    if (auto* viewModel = ViewModel()) {
        viewModel->InstallAsync();
    }
}

void AddonManager::Uninstall_OnClick() {
    if (auto* viewModel = ViewModel()) {
        viewModel->UninstallAsync();
    }
}

void AddonManager::UpdateAll_OnClick() {
    if (auto* viewModel = ViewModel()) {
        viewModel->UpdateAllAsync();
    }
}

void AddonManager::Publish_OnClick() {
    try {
        // The publishing page is resolved against the portal's address. Any std::exception from
        // resolving or opening it ends only in a log warning, with nothing shown in the dialog.
        const std::string address =
            ResolveAbsolutePath(portalAddress_.toString(QUrl::FullyEncoded).toStdString(), "/Addons/Manage");
        if (!QDesktopServices::openUrl(QUrl(QString::fromStdString(address)))) {
            throw IOException("No program could open the address.");
        }
    } catch (const std::exception& ex) {
        Log::Warning(ex, "Could not open addon publishing page");
    }
}

} // namespace twk::launcher
