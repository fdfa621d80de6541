#pragma once

#include <QTableView>

#include <memory>

#include "ViewModels/MainWindowViewModel.h" // the metatype of the selected row
#include "status/ServerStatus.h"

namespace twk::launcher {

class ServerList;

// The server table: one row per server with its name and player count, read-only, one row
// selected at a time. SelectedItem is the row the user chose (or that was chosen for them), the
// property the window binds both ways to the view model's SelectedServer; a selected row that
// leaves the list leaves the table without a selection, which SelectedItem reports.
class ServerTable : public QTableView {
    Q_OBJECT
    Q_PROPERTY(std::shared_ptr<twk::ServerStatus> SelectedItem READ SelectedItem WRITE SetSelectedItem NOTIFY
                   SelectedItemChanged)
public:
    explicit ServerTable(QWidget* parent = nullptr);

    // The rows to show; the table does not own them.
    void SetItems(ServerList* items);
    ServerList* Items() const { return items_; }

    std::shared_ptr<ServerStatus> SelectedItem() const { return selected_; }
    // Selects the item's row, or nothing when the item is absent or not in the list.
    void SetSelectedItem(const std::shared_ptr<ServerStatus>& item);

signals:
    void SelectedItemChanged();

private:
    // Reads the selection back from the view after the user or the rows changed it.
    void SyncFromView();
    void Store(std::shared_ptr<ServerStatus> item);

    ServerList* items_ = nullptr;
    std::shared_ptr<ServerStatus> selected_;
    bool selecting_ = false;
};

} // namespace twk::launcher
