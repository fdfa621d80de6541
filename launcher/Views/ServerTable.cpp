#include "Views/ServerTable.h"

#include "ViewModels/ServerList.h"

#include <QHeaderView>
#include <QItemSelectionModel>

namespace twk::launcher {

ServerTable::ServerTable(QWidget* parent) : QTableView(parent) {
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Tab leaves the table for the window's other controls; walking the cells would also choose
    // another server on the way, as the selected row follows the current cell.
    setTabKeyNavigation(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalHeader()->hide();
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setHighlightSections(false);
}

void ServerTable::SetItems(ServerList* items) {
    if (items_) {
        disconnect(items_, nullptr, this, nullptr);
    }
    items_ = items;
    setModel(items);
    if (!items) {
        Store(nullptr);
        return;
    }
    // The name takes the remaining width, the player count what it needs.
    horizontalHeader()->setSectionResizeMode(ServerList::ServerNameColumn, QHeaderView::Stretch);
    horizontalHeader()->setSectionResizeMode(ServerList::CountColumn, QHeaderView::ResizeToContents);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &ServerTable::SyncFromView);
    // A reset drops the selection without announcing it.
    connect(items, &QAbstractItemModel::modelReset, this, &ServerTable::SyncFromView);
    connect(items, &QAbstractItemModel::rowsRemoved, this, &ServerTable::SyncFromView);
    SetSelectedItem(selected_);
}

void ServerTable::SetSelectedItem(const std::shared_ptr<ServerStatus>& item) {
    const int row = items_ && item ? items_->IndexOf(item.get()) : -1;
    selecting_ = true;
    if (row >= 0) {
        selectRow(row);
    } else if (selectionModel()) {
        clearSelection();
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    }
    selecting_ = false;
    Store(row >= 0 ? item : nullptr);
}

void ServerTable::SyncFromView() {
    if (selecting_) {
        return;
    }
    std::shared_ptr<ServerStatus> item;
    if (items_ && selectionModel()) {
        const QModelIndexList rows = selectionModel()->selectedRows();
        if (!rows.isEmpty()) {
            item = items_->At(rows.front().row());
        }
    }
    Store(std::move(item));
}

void ServerTable::Store(std::shared_ptr<ServerStatus> item) {
    if (item == selected_) {
        return;
    }
    selected_ = std::move(item);
    emit SelectedItemChanged();
}

} // namespace twk::launcher
