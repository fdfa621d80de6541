/*
 * Builds the launcher's main window in code registered as a XAML unit, connects its buttons to
 * handlers and to the view model's lock flags, and runs the Play/Patch flow. The constructor
 * registers the unit, has the loader call Populate to build the widget tree with named controls,
 * then finds those controls by name and connects them. A Play/Patch press locks the UI, then
 * updates the launcher, starts a patching loop on a thread pool, or launches the game. The loop
 * walks the server's version map one step at a time, downloading, extracting and applying each
 * patch and writing the version file, and reports to the view model through PatchReport. The
 * destructor stops the loop and waits for the pool before destroying the view model, because the
 * loop holds a raw pointer to it.
 */
#include "Views/MainWindow.h"

#include "BuildConfig.h"
#include "Common.h"
#include "ViewModels/MainWindowViewModel.h"
#include "ViewModels/SettingsViewModel.h"
#include "ViewModels/ViewModelWork.h"
#include "Views/AddonManager.h"
#include "Views/ServerTable.h"
#include "Views/Settings.h"
#include "Views/TrimmedTextBlock.h"
#include "Views/ValueProgressBar.h"
#include "client/GameClientService.h"
#include "downloads/DownloadStatusText.h"
#include "downloads/LauncherTempDirectory.h"
#include "patching/DeletionHandler.h"
#include "patching/PatchArchive.h"
#include "patchserver/IPatchServerService.h"
#include "support/Exceptions.h"
#include "support/Log.h"
#include "support/TextFile.h"
#include "support/ZipArchive.h"
#include "ui/Binding.h"
#include "ui/FocusKeeper.h"
#include "ui/MarkdownView.h"
#include "ui/NameScope.h"
#include "ui/ResourceDictionary.h"
#include "ui/Styling.h"
#include "ui/XamlDynamicSetters.h"
#include "ui/XamlLoader.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QIcon>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPromise>
#include <QPushButton>
#include <QRadialGradient>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrent>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace twk::launcher {

namespace fs = std::filesystem;
using namespace twk::ui;

namespace {

// Maps each XAML prefix used by the unit to a C++ namespace and, for some, an assembly-style name.
// MainWindowUnit passes it by address, which this namespace-scope object keeps valid for the
// program's lifetime.
XamlNamespaceInfo namespaceInfo{[] {
    return NamespaceTable{
        {QStringLiteral("vm"), {{QStringLiteral("twk::launcher"), std::nullopt}}},
        {QStringLiteral("d"), {}},
        {QStringLiteral("mc"), {}},
        {QStringLiteral("local"), {{QStringLiteral("twk::launcher"), QStringLiteral("TWK.Launcher")}}},
        {QStringLiteral("mdxaml"), {{QStringLiteral("twk::ui"), QStringLiteral("twk_ui")}}},
    };
}};

// The ground picture, filling the panel while keeping its proportions (the overflow is cropped).
class CoverImage : public QWidget {
public:
    // Transparent for mouse events so that clicks pass through to the content stacked above it in
    // the same grid cell.
    CoverImage(const QString& source, double opacity) : picture_(source), opacity_(opacity) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    // Covers the panel. For example, a 1920x1080 picture in a 450x717 panel scales to 1274x717,
    // the smallest size that covers both sides, and is drawn from x = -412. The overflow is then
    // cropped equally on left and right.
    void paintEvent(QPaintEvent*) override {
        // A picture that failed to load draws nothing, so the ground brush beneath shows
        // unchanged.
        if (picture_.isNull()) {
            return;
        }
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The opacity given by Populate blends the picture with the ground colour painted under
        // it.
        painter.setOpacity(opacity_);
        const QSize scaled = picture_.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
        // Offsets centre the scaled picture. They are negative on any side where it overflows, so
        // both edges lose the same amount.
        const QRect target(QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled);
        painter.drawPixmap(target, picture_);
    }

private:
    QPixmap picture_;
    double opacity_;
};

// A panel filled with a gradient given in coordinates relative to the panel (0 to 1 each way).
class GradientPanel : public QWidget {
public:
    explicit GradientPanel(const QGradient& gradient) : gradient_(gradient) {
        // Bounding mode reads the gradient's points as fractions of the filled rect, so the
        // gradients built in Populate stretch with the window when it is resized.
        gradient_.setCoordinateMode(QGradient::ObjectBoundingMode);
        // Only paints; clicks go through to the content layer above.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), QBrush(gradient_));
    }

private:
    QGradient gradient_;
};

// The label has no parent until a layout takes it, which then hands its ownership to the layout's
// widget.
QLabel* Label(const QString& text, const QStringList& classes = {}) {
    auto* label = new QLabel(text);
    Styling::SetClasses(label, classes);
    return label;
}

QFrame* MainBox() {
    auto* box = new QFrame;
    box->setFrameShape(QFrame::StyledPanel);
    Styling::SetClasses(box, {QStringLiteral("MainBox")});
    return box;
}

// Registers the button in the context's name scope so that the constructor can find it by this
// name after loading. The name and the constructor's lookup must match.
QPushButton* NamedButton(XamlIlContext::ContextBase& context, const QString& name, const QString& caption,
                         const QStringList& classes = {}) {
    auto* button = new QPushButton(caption);
    Styling::SetClasses(button, classes);
    RegisterName(context, name, button);
    return button;
}

// A binding to the window's data context, or nothing when the window has none.
QVariant Bound(QObject* dataContext, const char* property, Binding::Mode mode = Binding::Mode::OneWay) {
    // An empty variant when there is no data context, so each binding site handles a window
    // without a view model through this one check.
    return dataContext ? QVariant::fromValue(Binding(dataContext, property, mode)) : QVariant();
}

// Declared ahead because MainWindowUnit registers it as the unit's populate function before its
// definition.
void Populate(const IServiceProvider* parentServiceProvider, QObject* root);

const XamlUnit& MainWindowUnit() {
    // Registered once, on the first call. The constructor calls this before XamlLoader::Load so
    // that the unit is known when the window is loaded.
    static const XamlUnit unit = XamlLoader::Registered(
        {QStringLiteral("TWK.Launcher"), QStringLiteral("/Views/MainWindow"),
         QString::fromLatin1(MainWindow::staticMetaObject.className()), &namespaceInfo, &Populate});
    return unit;
}

// The top box, fixed at 215 pixels high: a heading above, then the server table with the two
// version labels to its right.
QWidget* BuildServerBox(XamlIlContext::ContextBase& context, QObject* dataContext) {
    auto* box = MainBox();
    box->setFixedHeight(215);
    auto* rows = new QGridLayout(box);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);

    auto* heading = new QVBoxLayout;
    heading->setSpacing(2);
    heading->setContentsMargins(0, 0, 0, 8);
    heading->addWidget(Label(QStringLiteral("Tarnwick"), {QStringLiteral("H2")}));
    heading->addWidget(Label(QStringLiteral("LAUNCHER"), {QStringLiteral("Kicker")}));
    rows->addLayout(heading, 0, 0);

    auto* columns = new QGridLayout;
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);
    auto* grid = new ServerTable;
    grid->setMaximumWidth(300);
    grid->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    RegisterName(context, QStringLiteral("ServerGrid"), grid);
    // The servers are set only when the data context is a MainWindowViewModel; otherwise the table
    // stays empty. The selection binding is two-way, so picking a row writes SelectedServer back.
    if (auto* viewModel = qobject_cast<MainWindowViewModel*>(dataContext)) {
        grid->SetItems(viewModel->Servers());
    }
    XamlDynamicSetters::DataGrid_SelectedItem(grid,
                                              Bound(dataContext, "SelectedServer", Binding::Mode::TwoWay));
    columns->addWidget(grid, 0, 0);
    // Only the table's column stretches, so the version labels keep their natural width at the
    // right.
    columns->setColumnStretch(0, 1);

    auto* versions = new QVBoxLayout;
    versions->setContentsMargins(24, 5, 5, 5);
    versions->setSpacing(0);
    versions->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Version labels get object names but are not registered in the name scope, so only a child
    // search by name finds them.
    auto* clientVersion = Label(QString());
    clientVersion->setObjectName(QStringLiteral("ClientVersionLabel"));
    XamlDynamicSetters::ContentControl_Content(clientVersion, Bound(dataContext, "DisplayClientVersion"));
    auto* launcherVersion = Label(QString());
    launcherVersion->setObjectName(QStringLiteral("LauncherVersionLabel"));
    XamlDynamicSetters::ContentControl_Content(launcherVersion, Bound(dataContext, "DisplayLauncherVersion"));
    versions->addWidget(clientVersion);
    versions->addWidget(launcherVersion);
    columns->addLayout(versions, 0, 1, Qt::AlignLeft | Qt::AlignTop);
    rows->addLayout(columns, 1, 0);
    rows->setRowStretch(1, 1);
    return box;
}

// The box below the server box: a scrollable stack of the link buttons, the addons button and the
// news.
QWidget* BuildLinksBox(XamlIlContext::ContextBase& context, QObject* dataContext) {
    auto* box = MainBox();
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    auto* scroller = new QScrollArea;
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidgetResizable(true);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The viewport paints no ground of its own, so the box's translucent ground stays visible
    // under the scrolled content.
    scroller->viewport()->setAutoFillBackground(false);
    // Only a holder: the keys that scroll belong to the news inside, and a Tab into a control out
    // of sight scrolls it into view all the same.
    scroller->setFocusPolicy(Qt::NoFocus);
    boxLayout->addWidget(scroller);

    auto* stack = new QWidget;
    auto* items = new QVBoxLayout(stack);
    items->setContentsMargins(0, 0, 0, 0);
    items->setSpacing(10);
    items->addWidget(Label(QStringLiteral("LINKS"), {QStringLiteral("Kicker")}));

    auto* links = new QHBoxLayout;
    links->setSpacing(10);
    links->addWidget(NamedButton(context, QStringLiteral("AccountBtn"), QStringLiteral("Account")), 0,
                     Qt::AlignVCenter);
    links->addWidget(NamedButton(context, QStringLiteral("WebsiteBtn"), QStringLiteral("Website")), 0,
                     Qt::AlignVCenter);
    links->addWidget(NamedButton(context, QStringLiteral("DiscordBtn"), QStringLiteral("Discord")), 0,
                     Qt::AlignVCenter);
    links->addStretch(1);
    items->addLayout(links);

    // Not registered in the name scope. The constructor finds it by object name through findChild
    // instead, so this object name must stay as it is.
    auto* addons = new QPushButton(QStringLiteral("Emberhold addons"));
    addons->setObjectName(QStringLiteral("AddonsBtn"));
    items->addWidget(addons, 0, Qt::AlignLeft);

    items->addWidget(Label(QStringLiteral("RECENT CHANGES"), {QStringLiteral("Kicker")}));
    auto* news = new MarkdownView;
    // Without a data context the news stays empty and nothing is bound.
    if (dataContext) {
        Binding(dataContext, "NewsMd").ApplyTo(news, "Markdown");
    }
    // Stretch 1 gives the news all the height left after the headings and buttons.
    items->addWidget(news, 1);
    scroller->setWidget(stack);
    // The scroll area fills the ground of what it holds, so Qt takes that widget for opaque and
    // repaints nothing beneath it: the news, scrolled over the box's translucent ground, would be
    // drawn over the lines it showed before. The box's ground shows through instead.
    stack->setAutoFillBackground(false);
    return box;
}

// The bottom row, fixed at 72 pixels: a status box that stretches, and an actions box at its
// natural width.
QWidget* BuildStatusRow(XamlIlContext::ContextBase& context, QObject* dataContext) {
    auto* row = new QWidget;
    row->setFixedHeight(72);
    auto* columns = new QHBoxLayout(row);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);

    auto* statusBox = MainBox();
    auto* panel = new QGridLayout(statusBox);
    panel->setContentsMargins(0, 0, 0, 0);
    auto* status = new TrimmedTextBlock;
    status->setObjectName(QStringLiteral("StatusText"));
    auto* progress = new ValueProgressBar;
    if (dataContext) {
        Binding(dataContext, "Status").ApplyTo(status, "Text");
        Binding(dataContext, "ProgressBar").ApplyTo(progress, "Value");
        Binding(dataContext, "ProgressIndeterminate").ApplyTo(progress, "IsIndeterminate");
    }
    XamlDynamicSetters::ToolTip_Tip(status, Bound(dataContext, "Status"));
    // Text and bar share grid cell (0,0). The text is centred vertically and the bar is aligned to
    // the bottom, so the bar runs along the foot of the status box under the text.
    panel->addWidget(status, 0, 0, Qt::AlignVCenter);
    panel->addWidget(progress, 0, 0, Qt::AlignBottom);
    columns->addWidget(statusBox, 1);

    auto* actionsBox = MainBox();
    auto* actions = new QHBoxLayout(actionsBox);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(10);
    actions->setAlignment(Qt::AlignCenter);
    actions->addWidget(NamedButton(context, QStringLiteral("SettingsBtn"), QStringLiteral("Settings"),
                                   {QStringLiteral("Compact")}));
    auto* playPatch = NamedButton(context, QStringLiteral("PlayPatchBtn"), QString(),
                                  {QStringLiteral("Accent"), QStringLiteral("Compact")});
    // The fixed width keeps the button the same size whatever caption the binding gives it.
    playPatch->setFixedWidth(75);
    XamlDynamicSetters::ContentControl_Content(playPatch, Bound(dataContext, "PlayPatchBtnText"));
    actions->addWidget(playPatch);
    columns->addWidget(actionsBox, 0);
    return row;
}

// The loader calls this with the MainWindow as root, which the static_cast relies on. Border and
// ground are pushed as parents on the context, and a static resource looked up in between runs
// with them pushed. The two PopParent calls at the end undo them in reverse order.
void Populate(const IServiceProvider* parentServiceProvider, QObject* root) {
    auto* window = static_cast<MainWindow*>(root);
    QObject* dataContext = window->DataContext();
    PopulateUnit(MainWindowUnit(), parentServiceProvider, window, [&](XamlIlContext::ContextBase& context) {
        window->setWindowTitle(QString::fromLatin1(MainWindow::Title));
        window->setWindowIcon(QIcon(QStringLiteral(":/Assets/icon.ico")));
        // Minimum 400x580, opening at 450x717.
        window->setMinimumSize(400, 580);
        window->resize(450, 717);

        auto* windowLayout = new QVBoxLayout(window);
        windowLayout->setContentsMargins(0, 0, 0, 0);

        auto* border = new QFrame;
        context.PushParent(border);
        XamlDynamicSetters::Border_BorderBrush(border,
                                               FindStaticResource(context, QStringLiteral("Ink900Brush")));
        Styling::SetLocal(border, QStringLiteral("border-width"), QStringLiteral("1px"));
        windowLayout->addWidget(border);
        auto* borderLayout = new QVBoxLayout(border);
        borderLayout->setContentsMargins(0, 0, 0, 0);

        // The ground: every child fills it, later ones on top of earlier ones.
        auto* ground = new QWidget;
        context.PushParent(ground);
        XamlDynamicSetters::Panel_Background(ground,
                                             FindStaticResource(context, QStringLiteral("Ink800Brush")));
        borderLayout->addWidget(ground);
        // Every layer goes into cell (0,0), so they stack in the order they are added: picture,
        // shade, glow, then the content last and on top. The painted layers let mouse events
        // through, so the content receives the clicks.
        auto* layers = new QGridLayout(ground);
        layers->setContentsMargins(0, 0, 0, 0);

        layers->addWidget(new CoverImage(QStringLiteral(":/Assets/ground.jpg"), 0.5), 0, 0);
        // From (0,0) to (0,1) in bounding mode: a top-to-bottom shade across the full panel
        // height.
        QLinearGradient shade(0, 0, 0, 1);
        shade.setStops({{0, QColor(QStringLiteral("#8C2A2017"))},
                        {0.48, QColor(QStringLiteral("#E0100E0C"))},
                        {0.88, QColor(QStringLiteral("#FF100E0C"))},
                        {1, QColor(QStringLiteral("#FF100E0C"))}});
        layers->addWidget(new GradientPanel(shade), 0, 0);
        // Centre and focal point lie three quarters across and just above the top edge. The radius
        // is 1.2 panel sizes, with the stops fading out at 0.55 of it.
        QRadialGradient glow(QPointF(0.76, -0.05), 1.2, QPointF(0.76, -0.05));
        glow.setStops(
            {{0, QColor(QStringLiteral("#57D6975C"))}, {0.55, QColor(QStringLiteral("#00100E0C"))}});
        layers->addWidget(new GradientPanel(glow), 0, 0);

        auto* content = new QWidget;
        auto* grid = new QGridLayout(content);
        grid->setContentsMargins(10, 10, 10, 10);
        grid->setSpacing(0);
        // Both children span all five equal columns, so each takes the full width.
        for (int column = 0; column < 5; ++column) {
            grid->setColumnStretch(column, 1);
        }
        // Only the upper row stretches; the status row keeps its fixed 72 pixels.
        grid->setRowStretch(0, 1);

        auto* upper = new QWidget;
        auto* upperRows = new QVBoxLayout(upper);
        upperRows->setContentsMargins(0, 0, 0, 0);
        upperRows->setSpacing(0);
        upperRows->addWidget(BuildServerBox(context, dataContext));
        upperRows->addWidget(BuildLinksBox(context, dataContext), 1);
        grid->addWidget(upper, 0, 0, 1, 5);
        grid->addWidget(BuildStatusRow(context, dataContext), 1, 0, 1, 5);
        layers->addWidget(content, 0, 0);

        // Pops the ground, then the border, matching the two pushes above.
        context.PopParent();
        context.PopParent();
    });
}

// What the patching loop shows, in the order it says it. A status or a change of the bar's mode is
// on the window before the loop goes on, as if the loop ran there; download progress is only
// posted, so the download never waits for the window. A wait ends when the window goes.
class PatchReport {
public:
    // Keeps a raw view model pointer. The window's destructor stops the loop and waits for the
    // pool before the view model is destroyed, so the pointer does not outlive it during a run.
    PatchReport(MainWindowViewModel* viewModel, std::stop_token stop)
        : viewModel_(viewModel), stop_(std::move(stop)) {}

    // Blocks the calling pool thread until the text is set on the view model's thread. If the stop
    // token fires first, it throws OperationCanceledException instead.
    void Status(const QString& text) const {
        Call([text](MainWindowViewModel& vm) { vm.SetStatus(text); });
    }
    void Indeterminate(bool value) const {
        Call([value](MainWindowViewModel& vm) { vm.SetProgressIndeterminate(value); });
    }
    // Posted without waiting. The progress and label are copied into the lambda because the
    // caller's values may change or go before it runs.
    void Progress(const DownloadProgress& progress, const std::string& label) const {
        MainWindowViewModel* vm = viewModel_;
        QMetaObject::invokeMethod(
            vm,
            [vm, progress, label] {
                // When the progress has no percentage, the bar keeps its last value and only the
                // status text changes.
                if (const auto percent = progress.Percent()) {
                    vm->SetProgressBar(*percent);
                }
                vm->SetStatus(QString::fromStdString(DownloadStatusText::Describe(label, progress)));
            },
            Qt::QueuedConnection);
    }

private:
    // Runs fn on the view model's thread and waits for it. Done is shared so that, if the wait
    // ends on a stop, the queued lambda still finds valid state whenever it runs later.
    template <class F> void Call(F fn) const {
        struct Done {
            std::mutex Mutex;
            std::condition_variable_any Signal;
            bool Finished = false;
        };
        auto done = std::make_shared<Done>();
        MainWindowViewModel* vm = viewModel_;
        QMetaObject::invokeMethod(
            vm,
            [vm, done, fn = std::move(fn)] {
                fn(*vm);
                std::lock_guard lock(done->Mutex);
                done->Finished = true;
                done->Signal.notify_all();
            },
            Qt::QueuedConnection);
        // The lock is taken after posting, and the lambda sets Finished under the same lock. A
        // lambda that finishes before the wait begins is still seen by the predicate check.
        std::unique_lock lock(done->Mutex);
        // The stop-aware wait returns the predicate's value. A false result means the stop came
        // before the call finished.
        if (!done->Signal.wait(lock, stop_, [&done] { return done->Finished; })) {
            throw OperationCanceledException();
        }
    }

    MainWindowViewModel* viewModel_;
    std::stop_token stop_;
};

// Converts the standard strings from the services into Qt text.
QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

// The steps the patch map has from a version.
std::vector<const VersionMapPatch*> StepsFrom(const VersionMap& map, const VersionIdentifier& version) {
    // Returns pointers into the map's own patch list, which stay valid only while the map lives.
    // For a map with 1→2 and 2→3, the steps from 1 are just the patch to 2.
    std::vector<const VersionMapPatch*> steps;
    for (const VersionMapPatch& patch : map.Patches()) {
        if (patch.FromVersion == version) {
            steps.push_back(&patch);
        }
    }
    return steps;
}

// Whether following the map's steps from one version arrives at another.
bool MapLeadsTo(const VersionMap& map, VersionIdentifier at, const VersionIdentifier& target) {
    // Bounded by the number of patches, so a cycle that never meets the target still ends. For 1→2
    // and 2→3, starting at 1 with target 3, the first hop reaches 2 and the second reaches 3,
    // giving true. A version with no step, or with two, stops the walk with false.
    for (std::size_t hops = 0; hops < map.Patches().size(); ++hops) {
        const auto steps = StepsFrom(map, at);
        if (steps.size() != 1) {
            return false;
        }
        at = steps.front()->ToVersion;
        if (at == target) {
            return true;
        }
    }
    return false;
}

// A step that can only go round in circles: to a version this run has already reached (its own
// version among them), or back to an older version from which the map leads here again. Taking
// it would undo finished work and download the same patches on every press.
bool LeadsBack(const VersionMap& map, const VersionIdentifier& installed, const VersionIdentifier& next,
               const std::vector<VersionIdentifier>& reached) {
    // With 2→3 and 3→2, a run from 2 reaches 3 (reached {2,3}), then sees 2 in reached and stops.
    // A fresh run at 3 has reached {3}, but 2 is older than 3 and the map leads from 2 back to 3,
    // so it stops as well.
    if (std::find(reached.begin(), reached.end(), next) != reached.end()) {
        return true;
    }
    return next.CompareTo(installed) < 0 && MapLeadsTo(map, next, installed);
}

} // namespace

// Null services throw before any widget is built. A null view model is accepted: ViewModel() is
// checked wherever the handlers below use it.
MainWindow::MainWindow(std::shared_ptr<GameClientService> gameClient,
                       std::shared_ptr<IPatchServerService> patchServer,
                       std::unique_ptr<MainWindowViewModel> viewModel, QWidget* parent)
    : QWidget(parent), viewModel_(std::move(viewModel)) {
    if (!gameClient) {
        throw ArgumentNullException("gameClient");
    }
    if (!patchServer) {
        throw ArgumentNullException("patchServer");
    }
    Log::Information("Initializing MainWindow");
    // Called only for its side effect, registering the unit before XamlLoader::Load needs it.
    MainWindowUnit();
    XamlLoader::Load(this);
    // These lookups depend on the names NamedButton and BuildServerBox registered in Populate;
    // renaming either side breaks the match.
    const NameScope* names = NameScope::Of(this);
    ServerGrid = names->Find<ServerTable>(QStringLiteral("ServerGrid"));
    AccountBtn = names->Find<QPushButton>(QStringLiteral("AccountBtn"));
    WebsiteBtn = names->Find<QPushButton>(QStringLiteral("WebsiteBtn"));
    DiscordBtn = names->Find<QPushButton>(QStringLiteral("DiscordBtn"));
    SettingsBtn = names->Find<QPushButton>(QStringLiteral("SettingsBtn"));
    PlayPatchBtn = names->Find<QPushButton>(QStringLiteral("PlayPatchBtn"));
    addonsBtn_ = findChild<QPushButton*>(QStringLiteral("AddonsBtn"));
    // Created before ApplyUiLock below, which uses it.
    focusKeeper_ = new FocusKeeper(this);

    connect(AccountBtn, &QPushButton::clicked, this, &MainWindow::AccountBtn_OnClick);
    connect(WebsiteBtn, &QPushButton::clicked, this, &MainWindow::WebsiteBtn_OnClick);
    connect(DiscordBtn, &QPushButton::clicked, this, &MainWindow::DiscordBtn_OnClick);
    connect(addonsBtn_, &QPushButton::clicked, this, [this] { AddonsBtn_OnClick(); });
    connect(PlayPatchBtn, &QPushButton::clicked, this, [this] { PlayPatchBtn_OnClick(); });
    if (auto* vm = ViewModel()) {
        // Settings is connected only when there is a view model. Without one, ApplyUiLock keeps
        // the button disabled.
        connect(SettingsBtn, &QPushButton::clicked, vm, [vm] { vm->ChangeSettingsCommand(); });
        connect(vm, &MainWindowViewModel::IsUiLockedChanged, this, &MainWindow::ApplyUiLock);
        connect(vm, &MainWindowViewModel::CanChangeSettingsChanged, this, &MainWindow::ApplyUiLock);
    }
    // Sets the initial enabled states. Without a view model, all three actions start and stay
    // disabled.
    ApplyUiLock();

    gameClient_ = std::move(gameClient);
    patchServer_ = std::move(patchServer);
    Log::Information("Initialized MainWindow");
}

MainWindow::~MainWindow() {
    // The order matters. Disposing the handler first stops the view model opening settings on this
    // window. The stop request ends any PatchReport wait with OperationCanceledException, and
    // waitForDone lets the loop finish before the view model it reports to is destroyed.
    settingsHandler_.Dispose();
    // The patching loop reports to the view model: it ends before the view model goes.
    lifetime_.request_stop();
    pool_.waitForDone();
    viewModel_.reset();
}

QObject* MainWindow::DataContext() const {
    return viewModel_.get();
}

// Settings can be free only when the UI is unlocked and the view model allows it. For example,
// IsUiLocked true disables all three buttons.
void MainWindow::ApplyUiLock() {
    auto* vm = ViewModel();
    // Without a view model nothing would unlock the actions again.
    const bool unlocked = vm && !vm->IsUiLocked();
    const bool settingsFree = unlocked && vm->CanChangeSettings();
    // The keeper is locked before any button is disabled, and unlocked only after the buttons are
    // enabled again.
    if (!settingsFree) {
        focusKeeper_->Lock();
    }
    addonsBtn_->setEnabled(unlocked);
    PlayPatchBtn->setEnabled(unlocked);
    SettingsBtn->setEnabled(settingsFree);
    if (settingsFree) {
        focusKeeper_->Unlock();
    }
}

void MainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, as on a restore, and are skipped. Only
    // a show from the program registers the handler or counts as opening.
    if (event->spontaneous()) {
        return; // restored from the task bar: still the same activation
    }
    if (auto* vm = ViewModel()) {
        // Registered on each programmatic show and disposed on each programmatic hide, so settings
        // requests are served only while the window is shown.
        settingsHandler_ = vm->SettingsDialog().RegisterHandler(
            [this](std::shared_ptr<InteractionContext<SettingsViewModel*, SettingsViewModel*>> context) {
                return DoShowDialogAsync(std::move(context));
            });
    }
    // opened_ makes the startup run happen once, however often the window is shown again.
    if (!opened_) {
        opened_ = true;
        TopLevel_OnOpened();
    }
}

void MainWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous()) {
        settingsHandler_.Dispose();
    }
}

void MainWindow::TopLevel_OnOpened() {
    auto* vm = ViewModel();
    if (!vm) {
        return;
    }
    // Uses the startup token. The failure handler runs in the window's context and logs anything
    // other than a cancellation.
    vm->InitializeAsync(startup_.get_token()).onFailed(this, [](const std::exception& ex) {
        // A stop is how the view model ends its work when it goes; only real failures count.
        if (dynamic_cast<const OperationCanceledException*>(&ex) == nullptr) {
            Log::Error(ex, "Launcher startup task faulted");
        }
    });
}

void MainWindow::AccountBtn_OnClick() {
    try {
        // Getting the portal address can throw. Its message then becomes the status text, not an
        // unhandled error.
        const QString address = Common::GetPortalAddress().toString();
        Log::Information("Account button clicked");
        if (!QDesktopServices::openUrl(QUrl(address))) {
            Log::Warning("No program could open {Url}", address.toStdString());
        }
    } catch (const std::exception& ex) {
        Log::Error(ex, "Could not open the account page");
        if (auto* vm = ViewModel()) {
            vm->SetStatus(QString::fromUtf8(ex.what()));
        }
    }
}

void MainWindow::WebsiteBtn_OnClick() {
    Log::Information("Website button clicked");
    if (!QDesktopServices::openUrl(QUrl(QString::fromLatin1(BuildConfig::WebsiteUrl)))) {
        Log::Warning("No program could open {Url}", BuildConfig::WebsiteUrl);
    }
}

void MainWindow::DiscordBtn_OnClick() {
    Log::Information("Discord button clicked");
    if (!QDesktopServices::openUrl(QUrl(QString::fromLatin1(BuildConfig::ChatUrl)))) {
        Log::Warning("No program could open {Url}", BuildConfig::ChatUrl);
    }
}

// Locks the UI for as long as the addon manager is open. A synchronous throw is turned into a
// failed future so that the same continuation logs it and unlocks again.
QFuture<void> MainWindow::AddonsBtn_OnClick() {
    auto* vm = ViewModel();
    if (!vm) {
        return QtFuture::makeReadyFuture();
    }
    vm->SetIsUiLocked(true);
    QFuture<void> shown;
    try {
        const QString clientFolder = Text(gameClient_->GetClientFolderPath());
        const QUrl portal = Common::GetPortalAddress();
        shown = ShowAddonManagerAsync(clientFolder, portal);
    } catch (...) {
        shown = QtFuture::makeExceptionalFuture(std::current_exception());
    }
    return shown.then(this, [vm](QFuture<void> finished) {
        try {
            // waitForFinished rethrows the stored exception, which is how a failure reaches the
            // catch below. The unlock after the catch runs in both cases.
            finished.waitForFinished();
        } catch (const std::exception& ex) {
            Log::Error(ex, "Could not open addon manager");
            vm->SetStatus(QString::fromUtf8(ex.what()));
        }
        vm->SetIsUiLocked(false);
    });
}

QFuture<void> MainWindow::ShowAddonManagerAsync(const QString& clientFolder, const QUrl& portal) {
    // Deleted on close; the returned future completes as the dialog's ShowDialogAsync decides.
    auto* dialog = new AddonManager(clientFolder, portal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    return dialog->ShowDialogAsync(this);
}

QFuture<void> MainWindow::DoShowDialogAsync(
    std::shared_ptr<InteractionContext<SettingsViewModel*, SettingsViewModel*>> context) {
    Log::Information("Opening Settings window");
    // Parented to the window and given the interaction's input view model. The output is set only
    // after the dialog closes, from its result.
    auto* dialog = new Settings(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->SetDataContext(context->Input());
    return dialog->ShowDialogAsync(this).then(this, [context](SettingsViewModel* result) {
        Log::Information("Closed Settings window");
        context->SetOutput(result);
    });
}

// Every press first swaps in a pending updater. A required launcher update comes before a client
// update, and the game is launched only when neither is needed. Only the client update returns a
// pending future; the other branches finish here and pass a ready one.
QFuture<void> MainWindow::PlayPatchBtn_OnClick() {
    Log::Information("Play/Patch button was pressed");
    auto* vm = ViewModel();
    if (!vm) {
        return QtFuture::makeReadyFuture();
    }
    vm->SetIsUiLocked(true);
    QFuture<void> run;
    try {
        ReplaceUpdater();
        if (vm->IsLauncherUpdateRequired()) {
            DownloadLatestLauncher();
            run = QtFuture::makeReadyFuture();
        } else if (vm->IsClientUpdateRequired()) {
            run = DownloadLatestVersion();
        } else {
            LaunchGame();
            run = QtFuture::makeReadyFuture();
        }
    } catch (...) {
        run = QtFuture::makeExceptionalFuture(std::current_exception());
    }
    return run.then(this, [vm](QFuture<void> finished) {
        try {
            finished.waitForFinished();
        } catch (const std::exception& ex) {
            Log::Error(ex, "Unhandled exception in Play/Patch handler");
            // Any failure, from a synchronous throw or from the patch run's future, ends in this
            // generic status, and the UI is unlocked after it.
            vm->SetStatus(QStringLiteral("Error checking for updates, contact support"));
        }
        vm->SetIsUiLocked(false);
    });
}

void MainWindow::ReplaceUpdater() {
    // Both paths resolve against the current working directory: the updater's process name and the
    // same name with ".tmp" appended.
    const std::string name = Common::GetProcessName(Common::UpdaterName);
    const fs::path target = fs::absolute(name);
    const fs::path replacement = fs::absolute(name + ".tmp");
    if (!fs::exists(replacement)) {
        return;
    }
    Log::Information("Found a new updater at {TempPath}, renaming to {NewPath}", replacement, target);
    if (fs::exists(target)) {
        Log::Information("Deleting old updater {File}", target);
        fs::remove(target);
    }
    // symlink_status does not follow links, so a dangling link, which exists() above misses, or
    // anything the removal left behind, stops the rename with IOException.
    if (fs::exists(fs::symlink_status(target))) {
        throw IOException("Cannot create '" + target.string() +
                          "' because a file with that name already exists.");
    }
    fs::rename(replacement, target);
}

void MainWindow::DownloadLatestLauncher() {
    Log::Information("Updating to latest launcher");
    if (ViewModel()) {
        // Passes the launcher's own process id; nothing runs without a view model.
        Common::UpdateLauncher(static_cast<int>(QCoreApplication::applicationPid()));
    }
}

void MainWindow::LaunchGame() {
    Log::Information("Launching game");
    auto* vm = ViewModel();
    if (!vm) {
        return;
    }
    vm->SetStatus(QStringLiteral("Launching game..."));
    // The selection comes straight from the table, so it is the row the user last picked.
    const std::shared_ptr<ServerStatus> server = ServerGrid->SelectedItem();
    if (!server) {
        // Nothing was started, so nothing may claim it was.
        Log::Warning("No server selected; the game was not launched");
        vm->SetStatus(QStringLiteral("Select a server to play on"));
        return;
    }
    try {
        std::optional<std::string_view> serverName;
        if (server->ServerName()) {
            serverName = *server->ServerName();
        }
        // A server without a login IP is launched with an empty address. Only IOException is
        // handled here; any other exception reaches the Play/Patch continuation and its generic
        // status.
        gameClient_->Launch(server->LoginIp().value_or(std::string()), server->LoginPort(), serverName);
    } catch (const IOException& ex) {
        Log::Error(ex, "Could not launch the client");
        vm->SetStatus(QStringLiteral("Could not launch: ") + QString::fromUtf8(ex.what()));
        return;
    }
    vm->SetStatus(QStringLiteral("Game launched!"));
}

QFuture<void> MainWindow::DownloadLatestVersion() {
    Log::Information("Updating to latest client");
    auto* vm = ViewModel();
    if (!vm) {
        return QtFuture::makeReadyFuture();
    }
    // Checked before anything starts, so a running client is never patched underneath.
    if (GameClientService::IsClientRunning()) {
        Log::Warning("Not patching while {Client} is running", GameClientService::ClientExecutableName);
        vm->SetStatus(QStringLiteral("Close the game before updating"));
        return QtFuture::makeReadyFuture();
    }
    // The loop waits for the network and the disk on the pool; the window stays responsive.
    return ViewModelWork::Start(
               pool_, [this, vm, stop = lifetime_.get_token()] { return RunPatchingLoop(vm, stop); })
        .then(this,
              [vm](bool completed) {
                  // A run that ended in a failure keeps the flags and texts it has, so the next press
                  // runs the loop again.
                  return completed ? vm->LoadVersions() : QtFuture::makeReadyFuture();
              })
        .unwrap();
}

// Runs on a pool thread. Returns true once no step leads on from the installed version, and false
// when a step fails or the map circles back. It throws when the map branches.
bool MainWindow::RunPatchingLoop(MainWindowViewModel* viewModel, std::stop_token stop) {
    VersionIdentifier installed = gameClient_->GetClientVersion();
    const std::shared_ptr<const VersionMap> map = patchServer_->GetVersionMap(stop);
    const fs::path clientFolder = gameClient_->GetClientFolderPath();
    Log::Information("Current version: v{Version}, client directory: {Directory}", installed, clientFolder);

    // Holds every version reached in this run, starting with the one found installed.
    std::vector<VersionIdentifier> reached{installed};
    while (true) {
        const auto steps = StepsFrom(*map, installed);
        if (steps.empty()) {
            return true;
        }
        if (steps.size() > 1) {
            throw InvalidOperationException("The patch map has more than one step from v" +
                                            installed.ToString() + ".");
        }
        const VersionIdentifier next = steps.front()->ToVersion;
        // Refused before anything is downloaded: the client stays at the last version it reached.
        if (LeadsBack(*map, installed, next, reached)) {
            Log::Error("Patch map leads from v{Version} back to v{NextVersion}, not patching", installed,
                       next);
            PatchReport(viewModel, stop).Status(QStringLiteral("Patch map is broken, contact support"));
            return false;
        }
        if (!RunPatchStep(viewModel, next, clientFolder, stop)) {
            return false;
        }
        // Re-reads the version from the client, not from next, because the step's last action is
        // writing the version file. For 1→2 and 2→3, the loop steps to 2, then 3, then finds no
        // step from 3 and returns true.
        installed = gameClient_->GetClientVersion();
        reached.push_back(installed);
    }
}

// Download, extract, apply any RDB patch, remove the archive, process any deletion list, then
// write the version file. Failures in the first three return false before the version file is
// written, so the next press retries this step. Failures in the last two are reported, but the
// step still completes.
bool MainWindow::RunPatchStep(MainWindowViewModel* viewModel, const VersionIdentifier& next,
                              const fs::path& clientFolder, std::stop_token stop) {
    const PatchReport report(viewModel, stop);
    const std::string version = next.ToString();
    const QString versionText = Text(version);
    Log::Information("Located patch map to v{NextVersion}", next);

    fs::path archive;
    try {
        const std::string label = "v" + version;
        // The callback refers to report by reference, which stays valid because the download
        // returns its path before this function goes on. The exception types are caught from most
        // specific to most general.
        archive = patchServer_->DownloadPatchAsync(
            next, [&report, label](const DownloadProgress& progress) { report.Progress(progress, label); },
            stop);
    } catch (const DownloadInProgressException& ex) {
        Log::Warning(ex, "Patch v{Version} is already being downloaded", next);
        report.Status(QStringLiteral("Another launcher is already downloading v") + versionText);
        return false;
    } catch (const DownloadDiskFullException& ex) {
        Log::Error(ex, "Out of disk space downloading patch v{Version}", next);
        report.Status(QStringLiteral("Not enough disk space to download v") + versionText);
        return false;
    } catch (const std::exception& ex) {
        Log::Error(ex, "Unhandled exception while downloading patch v{Version}", next);
        report.Status(QStringLiteral("Error downloading patch, contact support"));
        return false;
    }
    Log::Information("Patch v{Version} downloaded, now extracting zip", next);

    // The flag lets the archive be deleted on both outcomes before the failure return.
    bool unpacked = false;
    try {
        report.Status(QStringLiteral("Unpacking v") + versionText + QStringLiteral("..."));
        report.Indeterminate(true);
        const ZipArchive zip = ZipArchive::OpenRead(archive);
        PatchArchive::ExtractReplacing(zip, clientFolder);
        unpacked = true;
    } catch (const std::exception& ex) {
        Log::Error(ex, "Unhandled exception extracting {Zip} to {Directory}", archive, clientFolder);
        report.Status(QStringLiteral("Error extracting patch archive, contact support"));
        report.Indeterminate(false);
    }
    LauncherTempDirectory::TryDelete(archive);
    if (!unpacked) {
        return false;
    }

    try {
        // The patch file is named after the version string. If next.ToString() gave "1.2", for
        // example, this would look for "1.2.rdbpatch" in the client folder.
        const fs::path patch = clientFolder / (version + ".rdbpatch");
        if (fs::exists(patch)) {
            Log::Information("Found an RDB patch at {Patch}", patch);
            report.Status(QStringLiteral("Applying v") + versionText + QStringLiteral("..."));
            try {
                Log::Information("Applying RDB patch");
                Common::ApplyRdbPatch(clientFolder, patch);
            } catch (const std::exception& ex) {
                Log::Error(ex, "Unable to apply RDB patch");
                report.Status(QStringLiteral("ERR: ") + QString::fromUtf8(ex.what()));
                report.Indeterminate(false);
                return false;
            }
        }
    } catch (const std::exception& ex) {
        Log::Error(ex, "Unhandled exception while patching");
        report.Status(QStringLiteral("Error patching, contact support"));
        report.Indeterminate(false);
        return false;
    }

    try {
        Log::Information("Deleting patch file {File}", archive);
        // fs::remove returns false without throwing for a path that no longer exists, so the
        // normal case passes quietly.
        fs::remove(archive); // already gone after the extraction, normally
    } catch (const std::exception& ex) {
        Log::Error(ex, "Unhandled exception deleting patch");
        report.Indeterminate(false);
        report.Status(QStringLiteral("Error deleting patch, contact support"));
    }

    try {
        // A deletion list named after the version, like the RDB patch. When it is absent, the step
        // skips cleanup.
        const fs::path list = clientFolder / (version + ".df");
        if (fs::exists(list)) {
            Log::Information("Processing {Path}", list);
            DeletionHandler deletions(list, clientFolder);
            try {
                Log::Information("Parsing deletion file");
                deletions.ParseDeletions();
                // Files are deleted only when the parsed list has entries, and emptied directories
                // are cleaned up only after those deletions.
                if (!deletions.FilesToDelete().empty()) {
                    Log::Information("Deleting files");
                    deletions.DeleteFiles();
                    Log::Information("Cleaning up empty directories");
                    deletions.CleanupEmptyDirectories();
                } else {
                    Log::Information("No file deletions to process");
                }
                Log::Information("Deletion file processing complete");
            } catch (const std::exception& ex) {
                Log::Error(ex, "Unable to process deletion file");
                report.Indeterminate(false);
                report.Status(QStringLiteral("Error cleaning up, contact support"));
            }
        }
    } catch (const std::exception& ex) {
        Log::Error(ex, "Unhandled exception cleaning up");
        report.Indeterminate(false);
        report.Status(QStringLiteral("Error cleaning up, contact support"));
    }

    Log::Information("Updating to v{Version} is complete", next);
    // Clears the busy bar before the version is recorded, also after a cleanup error left it
    // already cleared.
    report.Indeterminate(false);
    // The version file is the only record of progress: a reader sees the old or the new one whole.
    TextFile::WriteAllAtomic(clientFolder / GameClientService::ClientVersionFileName, version);
    // Overwrites any cleanup error shown above, so the last status of a completed step is always
    // this one.
    report.Status(QStringLiteral("Update to v") + versionText + QStringLiteral(" complete!"));
    return true;
}

} // namespace twk::launcher
