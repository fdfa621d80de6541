#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>

#include <optional>
#include <vector>

#include "ViewModels/AddonRow.h"

namespace twk::launcher {

// The rows of the addon manager's list, in order. A row is an immutable value, so a row never
// changes in place: the list only grows and is cleared. Changed on the UI thread only.
class AddonRowList : public QAbstractListModel {
    Q_OBJECT

public:
    // Qt::DisplayRole gives the name as well.
    enum Role { NameRole = Qt::UserRole + 1, StateRole, VersionRole, DescriptionRole, ChangelogRole };

    explicit AddonRowList(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    const std::vector<AddonRow>& Items() const { return rows_; }
    int Count() const { return static_cast<int>(rows_.size()); }
    bool IsEmpty() const { return rows_.empty(); }
    // The row at that position, or none.
    std::optional<AddonRow> At(int row) const;
    // The position of the first row equal to this one, or -1.
    int IndexOf(const AddonRow& row) const;

    void Append(AddonRow row);
    void Clear();

private:
    std::vector<AddonRow> rows_;
};

} // namespace twk::launcher
