/*
 * Keeps the server table's rows as shared ServerStatus objects and turns each row's
 * property-change callbacks into dataChanged for that row's cell. Append subscribes one callback
 * per row and stores its id at the same index in subscriptions_. Remove, Clear and the destructor
 * unsubscribe with that id, so rows_ and subscriptions_ must keep the same length and order.
 * Callbacks that arrive off the list's thread are queued onto it, and there the row is looked up
 * again by pointer.
 */
#include "ViewModels/ServerList.h"

#include <QThread>

namespace twk::launcher {

ServerList::ServerList(QObject* parent) : QAbstractTableModel(parent) {}

ServerList::~ServerList() {
    // The rows may outlive the list (a selection still holds one); they must not call back.
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        rows_[i]->UnsubscribePropertyChanged(subscriptions_[i]);
    }
}

int ServerList::rowCount(const QModelIndex& parent) const {
    // Only the invisible root has rows: any valid parent gives 0, since a table has no child rows.
    return parent.isValid() ? 0 : Count();
}

int ServerList::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ServerList::data(const QModelIndex& index, int role) const {
    // Only display text is served; any other role, or a row at or past Count, gives an empty
    // QVariant, which a view shows as nothing.
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= Count()) {
        return {};
    }
    const auto& status = rows_[static_cast<std::size_t>(index.row())];
    switch (index.column()) {
    case ServerNameColumn:
        // A row whose server name is still empty shows an empty cell instead of reading the empty
        // value.
        return status->ServerName() ? QString::fromStdString(*status->ServerName()) : QString();
    case CountColumn:
        return status->Count();
    default:
        return {};
    }
}

QVariant ServerList::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    switch (section) {
    case ServerNameColumn:
        return QStringLiteral("Server");
    case CountColumn:
        return QStringLiteral("Players");
    default:
        return {};
    }
}

std::shared_ptr<ServerStatus> ServerList::At(int row) const {
    // A negative or too large row gives nullptr instead of indexing outside the vector.
    return row >= 0 && row < Count() ? rows_[static_cast<std::size_t>(row)] : nullptr;
}

// Compares object identity, not names, so two rows with the same server name stay apart; the
// search is linear in the row count.
int ServerList::IndexOf(const ServerStatus* status) const {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].get() == status) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

std::shared_ptr<ServerStatus> ServerList::FindByName(std::string_view name) const {
    for (const auto& status : rows_) {
        if (status->ServerName() && *status->ServerName() == name) {
            return status;
        }
    }
    return nullptr;
}

// The callback captures the raw pointer rather than the shared_ptr, so the subscription does not
// own the row, and OnRowChanged finds the row again by that pointer. Both vectors grow between
// beginInsertRows and endInsertRows, so their indexes stay aligned.
void ServerList::Append(std::shared_ptr<ServerStatus> status) {
    const int row = Count();
    beginInsertRows({}, row, row);
    const ServerStatus* raw = status.get();
    subscriptions_.push_back(status->SubscribePropertyChanged(
        [this, raw](ServerStatus&, std::string_view propertyName) { OnRowChanged(raw, propertyName); }));
    rows_.push_back(std::move(status));
    endInsertRows();
}

void ServerList::Remove(const ServerStatus* status) {
    const int row = IndexOf(status);
    // An object not in the list is ignored, so a second Remove of the same row does nothing.
    if (row < 0) {
        return;
    }
    beginRemoveRows({}, row, row);
    const auto at = static_cast<std::size_t>(row);
    // Unsubscribes before the erases, while the id at this index still belongs to this row.
    rows_[at]->UnsubscribePropertyChanged(subscriptions_[at]);
    rows_.erase(rows_.begin() + row);
    subscriptions_.erase(subscriptions_.begin() + row);
    endRemoveRows();
}

void ServerList::Clear() {
    beginResetModel();
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        rows_[i]->UnsubscribePropertyChanged(subscriptions_[i]);
    }
    rows_.clear();
    subscriptions_.clear();
    endResetModel();
}

// Maps a property name to a column: for example, a "Count" change in row 3 marks cell (3, 1).
void ServerList::OnRowChanged(const ServerStatus* status, std::string_view propertyName) {
    int column = -1;
    if (propertyName == "ServerName") {
        column = ServerNameColumn;
    } else if (propertyName == "Count") {
        column = CountColumn;
    }
    if (column < 0) {
        return; // the address and port are not shown
    }
    // A row changed off the UI thread tells the views on the UI thread.
    if (QThread::currentThread() != thread()) {
        // The queued lambda carries only the pointer and the column. EmitCellChanged looks the row
        // up again on the list's thread and emits nothing if the row was removed in between.
        QMetaObject::invokeMethod(
            this, [this, status, column] { EmitCellChanged(status, column); }, Qt::QueuedConnection);
        return;
    }
    EmitCellChanged(status, column);
}

void ServerList::EmitCellChanged(const ServerStatus* status, int column) {
    const int row = IndexOf(status);
    if (row >= 0) {
        const QModelIndex cell = index(row, column);
        emit dataChanged(cell, cell, {Qt::DisplayRole});
    }
}

} // namespace twk::launcher
