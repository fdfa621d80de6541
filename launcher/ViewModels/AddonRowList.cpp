/*
 * Presents the addon rows to Qt views as a flat list model: rowCount and data read the vector,
 * roleNames gives each role the name a view binds to, and Append and Clear wrap each change in the
 * model's begin and end calls so attached views stay in step.
 */
#include "ViewModels/AddonRowList.h"

#include <QString>

namespace twk::launcher {

namespace {

QString ToQString(const addons::OptionalText& text) {
    return text ? QString::fromStdString(*text) : QString();
}

} // namespace

AddonRowList::AddonRowList(QObject* parent) : QAbstractListModel(parent) {}

int AddonRowList::rowCount(const QModelIndex& parent) const {
    // Rows have no children, so a valid parent index counts none.
    return parent.isValid() ? 0 : Count();
}

QVariant AddonRowList::data(const QModelIndex& index, int role) const {
    // An invalid index or a row past the end gives an empty QVariant, as does any role not listed
    // below.
    if (!index.isValid() || index.row() >= Count()) {
        return {};
    }
    const AddonRow& row = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return ToQString(row.Name());
    case StateRole:
        return ToQString(row.State());
    case VersionRole:
        return QString::fromStdString(row.Version());
    case DescriptionRole:
        return QString::fromStdString(row.Description());
    case ChangelogRole:
        return QString::fromStdString(row.Changelog());
    default:
        return {};
    }
}

QHash<int, QByteArray> AddonRowList::roleNames() const {
    return {{NameRole, "Name"},
            {StateRole, "State"},
            {VersionRole, "Version"},
            {DescriptionRole, "Description"},
            {ChangelogRole, "Changelog"}};
}

std::optional<AddonRow> AddonRowList::At(int row) const {
    if (row < 0 || row >= Count()) {
        return std::nullopt;
    }
    return rows_[static_cast<std::size_t>(row)];
}

int AddonRowList::IndexOf(const AddonRow& row) const {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        // Compares by value, so of several equal rows the first position is returned.
        if (rows_[i] == row) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void AddonRowList::Append(AddonRow row) {
    const int at = Count();
    // A single row at the end: first and last are both the old count.
    beginInsertRows({}, at, at);
    rows_.push_back(std::move(row));
    endInsertRows();
}

void AddonRowList::Clear() {
    beginResetModel();
    rows_.clear();
    endResetModel();
}

} // namespace twk::launcher
