/*
 * Builds and drives the updater's single window. The registered unit's Populate builds the widget
 * tree and registers its parts by name, and the constructor looks those names up. The first show
 * queues RunUpdate, which checks the launcher process and then runs
 * LauncherUpdater::UpdateLauncher on a pool with one thread. Progress reports and the final code
 * come back through queued calls on the application object, and a QPointer drops them once the
 * window is gone. The flags finished_, closeBlocked_ and canOpenLauncher_ tie the reports, the
 * button and closing together.
 */
#include "UpdateWindow.h"

#include "LauncherUpdater.h"

#include "platform/Process.h"
#include "support/Exceptions.h"
#include "support/Log.h"
#include "support/Text.h"
#include "ui/LookResources.h"
#include "ui/ResourceDictionary.h"
#include "ui/Styling.h"
#include "ui/XamlDynamicSetters.h"
#include "ui/XamlLoader.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPromise>
#include <QPushButton>
#include <QScreen>
#include <QThreadPool>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

namespace twk::updater {

namespace {

const QString UpdaterAssembly = QStringLiteral("TWK.Launcher.Updater");

ui::XamlNamespaceInfo namespaceInfo; // the updater's units carry no prefix table

// Declared ahead because Populate and Unit refer to each other: Populate reads the unit, and the
// unit registers Populate.
const ui::XamlUnit& Unit();

// The label is created without a parent; adding it to a layout below makes the window its owner.
QLabel* TextBlock(const QString& styleClass, const QString& text) {
    auto* label = new QLabel(text);
    ui::Styling::SetClasses(label, {styleClass});
    return label;
}

// Called through the unit to fill the window; root is cast to UpdateWindow without a check. Every
// part the constructor looks up must be registered by name here. The border is pushed as the
// context's parent while its contents are built.
void Populate(const ui::IServiceProvider* parentServiceProvider, QObject* root) {
    auto* window = static_cast<UpdateWindow*>(root);
    ui::PopulateUnit(Unit(), parentServiceProvider, window, [&](ui::XamlIlContext::ContextBase& context) {
        window->setWindowTitle(QStringLiteral("Tarnwick Launcher Update"));
        window->setWindowIcon(QIcon(ui::ResourcePathOf(QStringLiteral("avares://") + UpdaterAssembly +
                                                       QStringLiteral("/Assets/icon.ico"))));
        // Only the width is fixed here; FitHeight sets the height from the content.
        window->setFixedWidth(500);
        ui::XamlDynamicSetters::TemplatedControl_Background(
            window, ui::FindStaticResource(context, QStringLiteral("Ink800Brush")));

        auto* windowLayout = new QVBoxLayout(window);
        windowLayout->setContentsMargins(0, 0, 0, 0);
        windowLayout->setSpacing(0);

        auto* border = new QFrame;
        context.PushParent(border);
        ui::XamlDynamicSetters::Border_BorderBrush(
            border, ui::FindStaticResource(context, QStringLiteral("HairBrush")));
        // Draws only the top edge: a 1px line above the content.
        ui::Styling::SetLocal(border, QStringLiteral("border-width"), QStringLiteral("1px 0px 0px 0px"));
        windowLayout->addWidget(border);

        auto* stack = new QVBoxLayout(border);
        stack->setContentsMargins(32, 28, 32, 28);
        stack->setSpacing(10);
        stack->addWidget(TextBlock(QStringLiteral("Kicker"), QStringLiteral("TARNWICK")));

        auto* heading = TextBlock(QStringLiteral("Heading"), QStringLiteral("Updating your launcher"));
        ui::RegisterName(context, QStringLiteral("HeadingText"), heading);
        stack->addWidget(heading);

        auto* body =
            TextBlock(QStringLiteral("Body"),
                      QStringLiteral("A new version of the launcher is available. It's being downloaded "
                                     "and installed now, and the launcher will reopen by itself when "
                                     "it's done. You don't need to do anything."));
        ui::RegisterName(context, QStringLiteral("BodyText"), body);
        stack->addWidget(body);

        auto* inner = new QWidget;
        auto* innerStack = new QVBoxLayout(inner);
        innerStack->setContentsMargins(0, 14, 0, 0);
        innerStack->setSpacing(8);
        auto* status = TextBlock(QStringLiteral("Status"), QStringLiteral("Getting ready..."));
        ui::RegisterName(context, QStringLiteral("StatusText"), status);
        innerStack->addWidget(status);
        auto* progress = new QProgressBar;
        progress->setRange(0, 0); // indeterminate until a report carries a percentage
        ui::RegisterName(context, QStringLiteral("StepProgress"), progress);
        innerStack->addWidget(progress);
        stack->addWidget(inner);

        auto* close = new QPushButton(QStringLiteral("Close"));
        ui::Styling::SetLocal(close, QStringLiteral("margin-top"), QStringLiteral("10px"));
        // Stays hidden until the procedure has finished; ShowCloseButton reveals it.
        close->setVisible(false);
        ui::RegisterName(context, QStringLiteral("CloseButton"), close);
        stack->addWidget(close, 0, Qt::AlignRight);

        context.PopParent();
    });
}

const ui::XamlUnit& Unit() {
    // Registered once, on the first call. The constructor calls Unit() before Load, so the
    // registration exists when the loader looks for this class.
    static const ui::XamlUnit unit = ui::XamlLoader::Registered(
        {UpdaterAssembly, QStringLiteral("/UpdateWindow"),
         QString::fromLatin1(UpdateWindow::staticMetaObject.className()), &namespaceInfo, &Populate});
    return unit;
}

template <class T> T* Named(const QWidget* window, const char* name) {
    // Throws instead of returning null, so a name missing from Populate stops construction at
    // once.
    T* element = ui::NameScope::Of(window)->Find<T>(QLatin1String(name));
    if (!element) {
        throw InvalidOperationException(std::string("The update window has no element named ") + name + ".");
    }
    return element;
}

// The procedure's background task. Its own pool, never waited for: a window closed before the
// files are installed ends the updater, and the unfinished work goes with the process.
QThreadPool& UpdatePool() {
    // Never deleted. With at most one thread, a second task would wait behind the first.
    static QThreadPool* pool = [] {
        auto* created = new QThreadPool;
        created->setMaxThreadCount(1);
        return created;
    }();
    return *pool;
}

// Downloading shows the percentage with no decimals once a report carries one, and the plain text
// before that.
QString StatusFor(const UpdateProgress& report) {
    switch (report.Stage) {
    case UpdateStage::ClosingLauncher:
        return QStringLiteral("Closing the launcher...");
    case UpdateStage::Downloading:
        if (report.Percent) {
            return QStringLiteral("Downloading the new version... ") +
                   QString::fromStdString(Text::FormatNumber(*report.Percent, 0)) + u'%';
        }
        return QStringLiteral("Downloading the new version...");
    case UpdateStage::Reconnecting:
        return QStringLiteral("Connection lost - reconnecting to carry on where it stopped...");
    case UpdateStage::Unpacking:
        return QStringLiteral("Unpacking...");
    case UpdateStage::Installing:
        return QStringLiteral("Installing - this can take a few seconds while your antivirus checks the new "
                              "files...");
    case UpdateStage::CleaningUp:
        return QStringLiteral("Tidying up...");
    case UpdateStage::Restarting:
        return QStringLiteral("All done - opening the launcher...");
    }
    // Reached only for values outside the named stages, which show as empty text.
    return {};
}

} // namespace

// launcherPid_ is empty when the command line named no process; the update itself starts only on
// the first show.
UpdateWindow::UpdateWindow(std::optional<std::int32_t> launcherPid, QWidget* parent)
    : QWidget(parent), launcherPid_(launcherPid) {
    Unit();
    ui::XamlLoader::Load(this);
    headingText_ = Named<QLabel>(this, "HeadingText");
    bodyText_ = Named<QLabel>(this, "BodyText");
    statusText_ = Named<QLabel>(this, "StatusText");
    stepProgress_ = Named<QProgressBar>(this, "StepProgress");
    closeButton_ = Named<QPushButton>(this, "CloseButton");
    connect(closeButton_, &QPushButton::clicked, this, &UpdateWindow::OnCloseClick);
    // Sets the first fixed height from the initial texts.
    FitHeight();
}

void UpdateWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A later show, after a hide, neither centres the window again nor starts a second update.
    if (opened_) {
        return;
    }
    opened_ = true;
    if (const QScreen* where = screen()) {
        // Centres the window on the available area of the screen it is on.
        move(where->availableGeometry().center() - rect().center());
    }
    // After the show has been handled, so the window is on screen before the work starts.
    QMetaObject::invokeMethod(
        this, [this] { RunUpdate(); }, Qt::QueuedConnection);
}

// The returned future finishes once the result is on screen. That is at once for the two early
// outcomes, or else after the queued ActOnResult. The promise is shared with the task so that it
// outlives this call.
QFuture<void> UpdateWindow::RunUpdate() {
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    QFuture<void> future = done->future();

    if (!launcherPid_) {
        Log::Warning("Updater started without a launcher process id, nothing to do");
        // Makes this screen final, as ShowFinished does, but without the error style or the log
        // path.
        finished_ = true;
        headingText_->setText(QStringLiteral("Nothing to update"));
        bodyText_->setText(QStringLiteral("The updater runs by itself when the Tarnwick launcher finds a new "
                                          "version. To check for updates, open the launcher instead."));
        statusText_->clear();
        statusText_->setVisible(false);
        stepProgress_->setVisible(false);
        ShowCloseButton();
        FitHeight();
        done->finish();
        return future;
    }

    std::shared_ptr<const Process> launcher;
    try {
        // Any process but a launcher counts as missing: nothing of it is stopped or overwritten.
        launcher = std::make_shared<const Process>(LauncherUpdater::GetLauncherProcess(*launcherPid_));
        // A module path that cannot be read leaves this empty, and ShowFailure then never offers
        // to open the launcher.
        launcherPath_ = launcher->MainModuleFileName().value_or(std::filesystem::path());
    } catch (const std::exception& e) {
        Log::Error(e, "Unable to find launcher process {Pid}", *launcherPid_);
        // Every failure of the check shows this text, including a process that runs some other
        // program.
        ShowFailure(QStringLiteral("The launcher closed before the update could start. Open it again to "
                                   "retry the update."),
                    true);
        done->finish();
        return future;
    }

    // Reports and the result reach the window through the application's queue, in the order they
    // were made; a window that is gone by then takes nothing.
    const QPointer<UpdateWindow> self(this);
    // Called on the pool thread. The report is copied into the queued call, so nothing there
    // refers to the worker's data afterwards.
    auto progress = [self](const UpdateProgress& report) {
        QMetaObject::invokeMethod(
            qApp,
            [self, report] {
                if (self) {
                    self->ShowProgress(report);
                }
            },
            Qt::QueuedConnection);
    };
    // The task holds its own copies of the shared Process, the sink and the promise. `self` is
    // only dereferenced inside the queued call on the GUI thread.
    UpdatePool().start([self, launcher, progress, done] {
        int code;
        try {
            code = LauncherUpdater::UpdateLauncher(*launcher, progress);
        } catch (const std::exception& e) {
            Log::Error(e, "Unhandled exception while updating");
            // -1 matches no case in ActOnResult and so gets its default text.
            code = -1;
        } catch (...) {
            Log::Error("Unhandled exception while updating");
            code = -1;
        }
        QMetaObject::invokeMethod(
            qApp,
            [self, code, done] {
                Log::Information("Updating finished with exit code {Code}", code);
                if (self) {
                    // Cleared before ActOnResult, so the close() it makes for code 0 is not
                    // ignored by closeEvent.
                    self->closeBlocked_ = false;
                    self->ActOnResult(code);
                }
                // Finished even when the window is gone, so nothing waiting on the future is left
                // hanging.
                done->finish();
            },
            Qt::QueuedConnection);
    });
    return future;
}

// Codes follow LauncherUpdater's constants: 0 Updated, 1 LauncherNotStopped, 2 DownloadFailed, 4
// FilesNotReplaced, 6 RestartFailed. Codes 3, 5, 7 and -1 fall to the default text. Only success
// closes the window.
void UpdateWindow::ActOnResult(int code) {
    switch (code) {
    case 0:
        close();
        return;
    // The launcher may still be running, so the button does not offer to open another one.
    case 1:
        ShowFailure(QStringLiteral("The launcher couldn't be closed to make way for the new version. Close "
                                   "it, then open it again to retry the update."),
                    false);
        return;
    case 2:
        ShowFailure(QStringLiteral("The new version couldn't be downloaded. Check your internet connection, "
                                   "then open the launcher to try again."),
                    true);
        return;
    // The launcher has already been restarted, so the button only closes.
    case 4:
        ShowFailure(
            QStringLiteral("Some of the launcher's files couldn't be replaced, so it has been reopened "
                           "without finishing the update. Try the update again from the launcher."),
            false);
        return;
    case 6:
        ShowFailure(QStringLiteral("The update was installed, but the launcher couldn't be started again. "
                                   "Open it yourself to carry on."),
                    true);
        return;
    default:
        ShowFailure(QStringLiteral("Something went wrong while installing the new version. Open the launcher "
                                   "to try again."),
                    true);
        return;
    }
}

void UpdateWindow::ShowProgress(const UpdateProgress& report) {
    if (finished_) {
        return;
    }
    // From Installing on (Installing, CleaningUp, Restarting), the window refuses to close while
    // the launcher's folder is written and the launcher restarted. Earlier stages leave it
    // closable.
    closeBlocked_ = report.Stage >= UpdateStage::Installing;
    statusText_->setText(StatusFor(report));
    if (report.Percent) {
        stepProgress_->setRange(0, 100);
        // lround sends 42.5 to 43 and 42.4 to 42 for the bar.
        stepProgress_->setValue(static_cast<int>(std::lround(*report.Percent)));
    } else {
        // A range of 0..0 puts the bar back into Qt's busy display when a stage has no percentage.
        stepProgress_->setRange(0, 0);
        stepProgress_->setValue(0);
    }
    FitHeight();
}

// The path shown is the working directory's "logs" folder. This matches the relative log file
// Program::Main configures as long as the working directory is unchanged.
void UpdateWindow::ShowFailure(const QString& message, bool offerLauncher) {
    ShowFinished(QStringLiteral("The update didn't finish"), message,
                 QStringLiteral("Details have been saved in ") +
                     QDir::toNativeSeparators(QDir::current().absoluteFilePath(QStringLiteral("logs"))));
    // The Error class is never removed; the screen is final by this point.
    ui::Styling::AddClass(statusText_, QStringLiteral("Error"));
    std::error_code ec;
    // The open button is offered only when the path is known and still names a regular file. The
    // error_code overload turns a failed check into false.
    if (offerLauncher && !launcherPath_.empty() && std::filesystem::is_regular_file(launcherPath_, ec)) {
        canOpenLauncher_ = true;
        closeButton_->setText(QStringLiteral("Open launcher"));
    }
}

void UpdateWindow::ShowFinished(const QString& heading, const QString& body,
                                const std::optional<QString>& status) {
    // Set before the texts change, so ShowProgress ignores any report that is still queued.
    finished_ = true;
    headingText_->setText(heading);
    bodyText_->setText(body);
    statusText_->setText(status.value_or(QString()));
    // Without a status the line is hidden instead of leaving an empty gap.
    statusText_->setVisible(status.has_value());
    stepProgress_->setVisible(false);
    ShowCloseButton();
    // The texts have changed length and parts have been hidden, so the height is fitted again.
    FitHeight();
}

void UpdateWindow::ShowCloseButton() {
    closeButton_->setVisible(true);
    // The button ends the screen: the next key the user presses goes to it.
    closeButton_->setFocus(Qt::OtherFocusReason);
}

// A failed start is only logged; the window closes either way.
void UpdateWindow::OnCloseClick() {
    if (canOpenLauncher_) {
        try {
            // Started as the program itself, with no arguments and no shell in between. Its standard
            // streams are ours, whose reader (the old launcher) is gone: a write there must fail
            // rather than end the launcher.
            ProcessStartInfo start;
            start.FileName = launcherPath_;
            start.IgnoreBrokenPipe = true;
            Process::Start(start);
        } catch (const std::exception& e) {
            Log::Error(e, "Unable to open launcher {Launcher}", launcherPath_);
        }
    }
    close();
}

void UpdateWindow::closeEvent(QCloseEvent* event) {
    // Ignoring the event keeps the window open from Installing until the result arrives.
    if (closeBlocked_) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

// When labels wrap, the height is taken for the fixed width (height for width), and otherwise from
// the size hint. The window is fixed to that height, so it grows and shrinks with its text.
void UpdateWindow::FitHeight() {
    if (QLayout* content = layout()) {
        content->activate();
        setFixedHeight(content->hasHeightForWidth() ? content->totalHeightForWidth(width())
                                                    : content->totalSizeHint().height());
    }
}

} // namespace twk::updater
