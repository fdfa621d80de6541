#pragma once

#include <QDialog>
#include <QFuture>
#include <QPointer>
#include <QStringList>

#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;

namespace twk::launcher {

class SettingsViewModel;

// The settings dialog: the client folder (typed or picked), a manual resource-database patch and
// the client's data folder. It edits the SettingsViewModel it is given as its data context and
// hands it back when the user saves; writing the settings file is the main window's business.
class Settings : public QDialog {
    Q_OBJECT
public:
    explicit Settings(QWidget* parent = nullptr);

    // The view model the dialog edits; the folder box follows its VyClientPath both ways.
    void SetDataContext(QObject* dataContext);
    QObject* DataContext() const { return dataContext_; }
    SettingsViewModel* ViewModel() const;

    // Shows the dialog modally over the owner, centred on it, and returns at once; the event loop
    // goes on. The result is the view model after a save, or nullptr when the dialog was cancelled
    // or closed. A dialog made with Qt::WA_DeleteOnClose still delivers its result.
    QFuture<SettingsViewModel*> ShowDialogAsync(QWidget* owner);

    // True when the view model's validation gives no errors; otherwise the errors are shown in
    // ValidationErrors. Both raise InvalidOperationException without a SettingsViewModel.
    bool ValidateSettings();
    QStringList GetValidationErrors() const;

protected:
    void showEvent(QShowEvent* event) override;

private slots:
    void SaveBtn_OnClick();
    void CancelBtn_OnClick();
    void BrowseBtn_OnClick();
    void ManualPatchBtn_OnClick();
    void OpenDataBtn_OnClick();

private:
    SettingsViewModel* RequireViewModel() const;
    void ShowProblem(const QString& message);

    QPointer<QObject> dataContext_;
    std::vector<QPointer<QObject>> bindingLinks_;
    SettingsViewModel* result_ = nullptr;
    bool opened_ = false;

    QLineEdit* clientPathBox_ = nullptr;
    QPushButton* BrowseBtn = nullptr;
    QLabel* ValidationErrors = nullptr;
    QPushButton* ManualPatchBtn = nullptr;
    QPushButton* OpenDataBtn = nullptr;
    QPushButton* SaveBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
};

} // namespace twk::launcher
