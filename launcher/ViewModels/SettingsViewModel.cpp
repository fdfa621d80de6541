/*
 * Gives the settings dialog "client" under the working folder as its starting folder.
 */
#include "ViewModels/SettingsViewModel.h"

#include "Common.h"

#include <filesystem>

namespace twk::launcher {

SettingsViewModel::SettingsViewModel(QObject* parent)
    : ViewModelBase(parent), vyClientPath_(Common::FromPath(std::filesystem::current_path() / "client")) {}

} // namespace twk::launcher
