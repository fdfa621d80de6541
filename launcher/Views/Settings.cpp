/*
 * Builds the settings dialog from a registered XAML unit whose populate callback lays out the
 * widgets and registers the named controls, which the constructor then looks up and wires to their
 * handlers. SetDataContext binds the folder box both ways to the view model's VyClientPath and
 * keeps the binding's objects so a later context can remove them. ShowDialogAsync opens the dialog
 * and settles its future on finished, with the view model only when Save stored it in result_
 * before accepting. Problems from saving and from a manual patch are shown in the ValidationErrors
 * label; the data-folder button only logs its failures.
 */
#include "Views/Settings.h"

#include "Common.h"
#include "ViewModels/SettingsViewModel.h"
#include "client/ClientDataDirectory.h"
#include "platform/UserFolders.h"
#include "support/Exceptions.h"
#include "support/Log.h"
#include "ui/Binding.h"
#include "ui/ResourceDictionary.h"
#include "ui/Styling.h"
#include "ui/XamlDynamicSetters.h"
#include "ui/XamlLoader.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPromise>
#include <QPushButton>
#include <QShowEvent>
#include <QTabWidget>

#include <filesystem>

namespace twk::launcher {

namespace fs = std::filesystem;
using namespace twk::ui;

namespace {

// Prefix table of the unit: d and mc map to nothing, and viewModels pairs the C++ namespace
// twk::launcher with the name TWK.Launcher.
XamlNamespaceInfo namespaceInfo{[] {
    return NamespaceTable{
        {QStringLiteral("d"), {}},
        {QStringLiteral("mc"), {}},
        {QStringLiteral("viewModels"), {{QStringLiteral("twk::launcher"), QStringLiteral("TWK.Launcher")}}},
    };
}};

// The name goes into the context's name scope so the constructor can find the button by it; the
// button gets its parent only when a layout takes it.
QPushButton* NamedButton(XamlIlContext::ContextBase& context, const QString& name, const QString& caption,
                         const QStringList& classes = {}) {
    auto* button = new QPushButton(caption);
    Styling::SetClasses(button, classes);
    RegisterName(context, name, button);
    return button;
}

// Declared ahead because SettingsUnit hands it to the registration and Populate in turn asks
// SettingsUnit for its unit.
void Populate(const IServiceProvider* parentServiceProvider, QObject* root);

// Registered once, on the first call, as a function-local static; the class name is read from
// Settings' meta-object rather than spelled out.
const XamlUnit& SettingsUnit() {
    static const XamlUnit unit = XamlLoader::Registered(
        {QStringLiteral("TWK.Launcher"), QStringLiteral("/Views/Settings"),
         QString::fromLatin1(Settings::staticMetaObject.className()), &namespaceInfo, &Populate});
    return unit;
}

// The tree under root: one styled content widget whose grid has the tab page in row 0, which takes
// all spare height, and the 50-pixel action bar in row 1.
void Populate(const IServiceProvider* parentServiceProvider, QObject* root) {
    auto* window = static_cast<Settings*>(root);
    PopulateUnit(SettingsUnit(), parentServiceProvider, window, [&](XamlIlContext::ContextBase& context) {
        window->setWindowTitle(QStringLiteral("Settings"));
        window->resize(496, 279);

        auto* windowLayout = new QVBoxLayout(window);
        windowLayout->setContentsMargins(0, 0, 0, 0);
        auto* content = new QWidget;
        // A plain QWidget paints a styled background only with this attribute, so without it the
        // brush set below would not show.
        content->setAttribute(Qt::WA_StyledBackground);
        // Paired with PopParent at the end of the callback; everything built in between has
        // content as its parent in the context.
        context.PushParent(content);
        XamlDynamicSetters::Panel_Background(content,
                                             FindStaticResource(context, QStringLiteral("Ink800Brush")));
        windowLayout->addWidget(content);

        auto* rows = new QGridLayout(content);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(0);
        rows->setRowStretch(0, 1);

        // Row 1: the one tab with the client folder.
        auto* tabs = new QTabWidget;
        auto* page = new QWidget;
        auto* form = new QGridLayout(page);
        form->setContentsMargins(5, 5, 5, 5);
        form->setSpacing(0);
        // Form rows: 0 the folder (30), 1 a 10-pixel gap, 2 the errors (at least 30), 3 a 5-pixel
        // gap; row 4 stretches and keeps them at the top.
        for (const auto& [row, height] : {std::pair{0, 30}, {1, 10}, {2, 30}, {3, 5}}) {
            form->setRowMinimumHeight(row, height);
        }
        form->setRowStretch(4, 1);
        form->setColumnMinimumWidth(0, 100);
        form->setColumnStretch(1, 1);

        auto* clientDirLabel = new QLabel(QStringLiteral("Client Dir"));
        clientDirLabel->setFixedSize(100, 30);
        form->addWidget(clientDirLabel, 0, 0);

        auto* folderRow = new QWidget;
        folderRow->setFixedHeight(30);
        auto* folderLayout = new QHBoxLayout(folderRow);
        folderLayout->setContentsMargins(0, 0, 0, 0);
        folderLayout->setSpacing(5);
        auto* box = new QLineEdit;
        // Stretch 1: the box takes the width left over after the 30-pixel browse button and the
        // 5-pixel spacing.
        folderLayout->addWidget(box, 1);
        auto* browse = NamedButton(context, QStringLiteral("BrowseBtn"), QStringLiteral("..."),
                                   {QStringLiteral("Compact")});
        browse->setFixedWidth(30);
        folderLayout->addWidget(browse);
        form->addWidget(folderRow, 0, 1);

        auto* errors = new QLabel;
        errors->setWordWrap(true);
        RegisterName(context, QStringLiteral("ValidationErrors"), errors);
        // The errors span both columns and wrap, as several joined errors arrive one per line.
        form->addWidget(errors, 2, 0, 1, 2);
        tabs->addTab(page, QStringLiteral("Launcher"));
        rows->addWidget(tabs, 0, 0);

        // Row 2: the actions, left and right.
        auto* actions = new QWidget;
        actions->setFixedHeight(50);
        auto* actionLayout = new QHBoxLayout(actions);
        actionLayout->setContentsMargins(0, 0, 0, 0);
        actionLayout->setSpacing(0);
        // Each group gets 10-pixel margins and 5-pixel spacing; with the stretch between the two
        // groups, Manual Patch and Open Data Folder sit on the left, Save and Cancel on the right.
        const auto stack = [](std::initializer_list<QPushButton*> buttons) {
            auto* layout = new QHBoxLayout;
            layout->setContentsMargins(10, 10, 10, 10);
            layout->setSpacing(5);
            for (QPushButton* button : buttons) {
                layout->addWidget(button, 0, Qt::AlignVCenter);
            }
            return layout;
        };
        actionLayout->addLayout(
            stack({NamedButton(context, QStringLiteral("ManualPatchBtn"), QStringLiteral("Manual Patch")),
                   NamedButton(context, QStringLiteral("OpenDataBtn"), QStringLiteral("Open Data Folder"))}));
        actionLayout->addStretch(1);
        actionLayout->addLayout(
            stack({NamedButton(context, QStringLiteral("SaveBtn"), QStringLiteral("Save")),
                   NamedButton(context, QStringLiteral("CancelBtn"), QStringLiteral("Cancel"))}));
        rows->addWidget(actions, 1, 0);
        context.PopParent();
    });
}

} // namespace

Settings::Settings(QWidget* parent) : QDialog(parent) {
    // Makes sure the unit is registered before Load looks it up for this class.
    SettingsUnit();
    XamlLoader::Load(this);
    const NameScope* names = NameScope::Of(this);
    BrowseBtn = names->Find<QPushButton>(QStringLiteral("BrowseBtn"));
    ValidationErrors = names->Find<QLabel>(QStringLiteral("ValidationErrors"));
    ManualPatchBtn = names->Find<QPushButton>(QStringLiteral("ManualPatchBtn"));
    OpenDataBtn = names->Find<QPushButton>(QStringLiteral("OpenDataBtn"));
    SaveBtn = names->Find<QPushButton>(QStringLiteral("SaveBtn"));
    CancelBtn = names->Find<QPushButton>(QStringLiteral("CancelBtn"));
    // The folder box was given no name; it is the only line edit the unit creates, so the first
    // one found is it.
    clientPathBox_ = findChild<QLineEdit*>();

    // Enter in the dialog saves, as pressing Save does; without a default of its own the dialog
    // would take the first button after the folder box, the folder picker's.
    SaveBtn->setDefault(true);
    connect(BrowseBtn, &QPushButton::clicked, this, &Settings::BrowseBtn_OnClick);
    connect(ManualPatchBtn, &QPushButton::clicked, this, &Settings::ManualPatchBtn_OnClick);
    connect(OpenDataBtn, &QPushButton::clicked, this, &Settings::OpenDataBtn_OnClick);
    connect(SaveBtn, &QPushButton::clicked, this, &Settings::SaveBtn_OnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &Settings::CancelBtn_OnClick);
}

void Settings::SetDataContext(QObject* dataContext) {
    // Objects from an earlier binding go first, so the box never follows two view models; a
    // context that is not a SettingsViewModel leaves the box unbound.
    for (const QPointer<QObject>& link : bindingLinks_) {
        delete link.data();
    }
    bindingLinks_.clear();
    dataContext_ = dataContext;
    if (auto* viewModel = ViewModel()) {
        // The box follows the view model's folder, and what the user types goes back into it.
        const QObjectList before = clientPathBox_->children();
        Binding(viewModel, "VyClientPath", Binding::Mode::TwoWay).ApplyTo(clientPathBox_, "text");
        for (QObject* child : clientPathBox_->children()) {
            if (!before.contains(child)) {
                bindingLinks_.emplace_back(child);
            }
        }
    }
}

SettingsViewModel* Settings::ViewModel() const {
    return qobject_cast<SettingsViewModel*>(dataContext_.data());
}

SettingsViewModel* Settings::RequireViewModel() const {
    auto* viewModel = ViewModel();
    if (!viewModel) {
        throw InvalidOperationException("The settings dialog's data context is not a SettingsViewModel.");
    }
    return viewModel;
}

QFuture<SettingsViewModel*> Settings::ShowDialogAsync(QWidget* owner) {
    // The Qt::Dialog flag keeps the dialog its own window over the owner instead of turning it
    // into a child widget.
    setParent(owner, windowFlags() | Qt::Dialog);
    // Cleared so a save from an earlier showing cannot become this showing's result.
    result_ = nullptr;
    auto promise = std::make_shared<QPromise<SettingsViewModel*>>();
    promise->start();
    // The lambda disconnects itself after the first finished, so showing the dialog again does not
    // settle an already finished promise a second time.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(this, &QDialog::finished, this, [this, promise, connection](int code) {
        disconnect(*connection);
        // Only Save sets result_ and then accepts; Cancel, Escape or closing the window give
        // nullptr.
        promise->addResult(code == QDialog::Accepted ? result_ : nullptr);
        promise->finish();
    });
    // open() shows the dialog window-modal and returns at once, so the future is handed back
    // before the user answers.
    open();
    return promise->future();
}

QStringList Settings::GetValidationErrors() const {
    return RequireViewModel()->ValidationErrors();
}

bool Settings::ValidateSettings() {
    const QStringList errors = GetValidationErrors();
    if (errors.isEmpty()) {
        return true;
    }
    ValidationErrors->setText(errors.join(QLatin1Char('\n')));
    return false;
}

void Settings::ShowProblem(const QString& message) {
    ValidationErrors->setText(message);
}

void Settings::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Validation runs once, on the first show the program asked for; spontaneous shows come from
    // the window system, such as a restore after minimising.
    if (!opened_ && !event->spontaneous()) {
        opened_ = true;
        // Without a view model there is nothing to validate, and a failure must not leave an
        // event handler.
        if (ViewModel()) {
            ValidateSettings();
        }
    }
}

void Settings::SaveBtn_OnClick() {
    auto* viewModel = ViewModel();
    if (!viewModel) {
        return;
    }
    QString text = viewModel->VyClientPath();
    // Each '~' becomes the home folder, so "~/Tarnwick" turns into the home path followed by
    // /Tarnwick.
    text.replace(QLatin1Char('~'), Common::FromPath(UserFolders::Home()));
    if (text.trimmed().isEmpty()) {
        ShowProblem(QStringLiteral("Choose the client folder."));
        return;
    }
    // Made absolute against the working folder and normalised, e.g. "games/./tw/../tw" becomes
    // "<working folder>/games/tw"; it is written back before validating so the box and the checks
    // see the final form.
    const fs::path folder = fs::absolute(Common::ToPath(text)).lexically_normal();
    viewModel->SetVyClientPath(Common::FromPath(folder));
    if (!ValidateSettings()) {
        return;
    }
    std::error_code error;
    // The error_code overload reports instead of throwing; the is_directory check also catches a
    // path that already exists as something other than a folder.
    fs::create_directories(folder, error);
    if (error || !fs::is_directory(folder)) {
        const QString reason =
            error ? QString::fromStdString(error.message()) : QStringLiteral("Not a folder");
        Log::Warning("Could not create the client folder {Path}: {Reason}", folder, reason.toStdString());
        ShowProblem(QStringLiteral("Could not create the client folder: ") + reason);
        return;
    }
    // Set before accept, because accept emits finished at once and the handler in ShowDialogAsync
    // reads result_.
    result_ = viewModel;
    accept();
}

void Settings::CancelBtn_OnClick() {
    reject();
}

void Settings::BrowseBtn_OnClick() {
    if (!ViewModel()) {
        return;
    }
    // With the dialog as context the continuation runs on its thread and is dropped if the dialog
    // is destroyed first; an empty path leaves the folder as it was.
    Common::ShowClientPathDialog(this).then(this, [this](const QString& path) {
        if (auto* viewModel = ViewModel(); viewModel && !path.isEmpty()) {
            viewModel->SetVyClientPath(path);
        }
    });
}

void Settings::ManualPatchBtn_OnClick() {
    Log::Information("Manual patch button was pressed");
    if (!ViewModel()) {
        return;
    }
    auto* picker = new QFileDialog(this, QStringLiteral("Select RDB patch file"));
    picker->setFileMode(QFileDialog::ExistingFile);
    picker->setNameFilter(QStringLiteral("Resource database patch (*.rdbpatch)"));
    // Deleted after it closes; finished still reaches the handler below while the picker exists.
    picker->setAttribute(Qt::WA_DeleteOnClose);
    connect(picker, &QFileDialog::finished, this, [this, picker](int code) {
        const QList<QUrl> chosen = code == QDialog::Accepted ? picker->selectedUrls() : QList<QUrl>();
        // Covers a cancelled picker (zero files) as well as any other count but one.
        if (chosen.size() != 1) {
            Log::Information("{Count} files were selected for manual patch - skipping patching",
                             chosen.size());
            return;
        }
        const QString patch = chosen.front().toLocalFile();
        Log::Information("Performing manual patch with patch at {Path}", patch.toStdString());
        // Read again, as the data context may have changed while the picker was open.
        auto* viewModel = ViewModel();
        if (!viewModel) {
            return;
        }
        // The user picked this file by hand and waits for the outcome: a patch that did not go
        // through must say so here, not only in the log.
        const QString failedPrefix = QStringLiteral("Manual patch failed: ");
        try {
            // The folder as it stands in the box: the user may patch a folder before saving it.
            Common::ApplyRdbPatch(Common::ToPath(viewModel->VyClientPath()), Common::ToPath(patch));
            // Only a message from an earlier manual patch is cleared; validation errors stay.
            if (ValidationErrors->text().startsWith(failedPrefix)) {
                ShowProblem(QString()); // an earlier failure no longer stands
            }
        } catch (const std::exception& ex) {
            Log::Error(ex, "Manual patch with {Path} failed", patch.toStdString());
            ShowProblem(failedPrefix + QString::fromUtf8(ex.what()));
        } catch (...) {
            Log::Error("Manual patch with {Path} failed", patch.toStdString());
            ShowProblem(failedPrefix + QStringLiteral("unknown error"));
        }
    });
    picker->open();
}

void Settings::OpenDataBtn_OnClick() {
    const fs::path folder = fs::absolute(ClientDataDirectory::GetPath());
    try {
        // Created first because a missing folder cannot be opened; every failure here only reaches
        // the log.
        fs::create_directories(folder);
        Log::Information("Opening client data folder {Path}", folder);
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(Common::FromPath(folder)))) {
            // A false result from openUrl is turned into an exception so one log entry covers both
            // kinds of failure.
            throw IOException("No program could open the folder.");
        }
    } catch (const std::exception& ex) {
        Log::Error(ex, "Could not open client data folder {Path}", folder);
    }
}

} // namespace twk::launcher
