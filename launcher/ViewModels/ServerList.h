#pragma once

#include <QAbstractTableModel>

#include <memory>
#include <string_view>
#include <vector>

#include "status/ServerStatus.h"

namespace twk::launcher {

// The rows of the server table: the same ServerStatus objects from one refresh to the next, with
// the columns the table shows (server name, player count). A row's own change notifications
// become the model's data changes. Changed on the UI thread only.
class ServerList : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { ServerNameColumn = 0, CountColumn = 1, ColumnCount = 2 };

    explicit ServerList(QObject* parent = nullptr);
    ~ServerList() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    const std::vector<std::shared_ptr<ServerStatus>>& Items() const { return rows_; }
    int Count() const { return static_cast<int>(rows_.size()); }
    bool IsEmpty() const { return rows_.empty(); }
    std::shared_ptr<ServerStatus> At(int row) const;
    // The row holding this object, or -1.
    int IndexOf(const ServerStatus* status) const;
    // The row whose server name equals the name exactly (letter case counts), or none.
    std::shared_ptr<ServerStatus> FindByName(std::string_view name) const;

    void Append(std::shared_ptr<ServerStatus> status);
    void Remove(const ServerStatus* status);
    void Clear();

private:
    void OnRowChanged(const ServerStatus* status, std::string_view propertyName);
    void EmitCellChanged(const ServerStatus* status, int column);

    std::vector<std::shared_ptr<ServerStatus>> rows_;
    std::vector<ServerStatus::SubscriptionId> subscriptions_; // one per row, same order
};

} // namespace twk::launcher
