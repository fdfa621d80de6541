#pragma once

#include "UpdateProgress.h"

#include <QFuture>
#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace twk::updater {

// The updater's only window. It starts the update as soon as it has opened, follows the stages
// the update reports, refuses to close while files are being installed, and ends on a screen for
// the outcome: on success it closes itself, on failure it says what happened and where the log is.
class UpdateWindow : public QWidget {
    Q_OBJECT
public:
    explicit UpdateWindow(std::optional<std::int32_t> launcherPid, QWidget* parent = nullptr);

    // The whole run; the future finishes once the outcome is shown (or the window has closed).
    QFuture<void> RunUpdate();

    void ShowProgress(const UpdateProgress& report);
    void ShowFailure(const QString& message, bool offerLauncher);
    void ShowFinished(const QString& heading, const QString& body, const std::optional<QString>& status);
    void OnCloseClick();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void ActOnResult(int code);
    void ShowCloseButton();
    // The window keeps its width; its height follows the texts.
    void FitHeight();

    std::optional<std::int32_t> launcherPid_;
    std::filesystem::path launcherPath_;
    bool closeBlocked_ = false;
    bool finished_ = false;
    bool canOpenLauncher_ = false;
    bool opened_ = false;

    QLabel* headingText_ = nullptr;
    QLabel* bodyText_ = nullptr;
    QLabel* statusText_ = nullptr;
    QProgressBar* stepProgress_ = nullptr;
    QPushButton* closeButton_ = nullptr;
};

} // namespace twk::updater
