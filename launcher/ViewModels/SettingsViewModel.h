#pragma once

#include "ViewModels/ViewModelBase.h"

#include <QString>
#include <QStringList>

namespace twk::launcher {

// The settings dialog's state: the client folder being edited. The main window's settings
// command fills it from the folder in use and writes the settings file from it after a save.
class SettingsViewModel : public ViewModelBase {
    Q_OBJECT
    Q_PROPERTY(QString VyClientPath READ VyClientPath WRITE SetVyClientPath NOTIFY VyClientPathChanged)

public:
    // The folder starts as "client" in the working folder.
    explicit SettingsViewModel(QObject* parent = nullptr);

    QString VyClientPath() const { return vyClientPath_; }
    void SetVyClientPath(const QString& value) {
        SetProperty(vyClientPath_, value, &SettingsViewModel::VyClientPathChanged);
    }

    // The messages of the validation rules; there are none, so the list is always empty.
    QStringList ValidationErrors() const { return {}; }

signals:
    void VyClientPathChanged();

private:
    QString vyClientPath_;
};

} // namespace twk::launcher
