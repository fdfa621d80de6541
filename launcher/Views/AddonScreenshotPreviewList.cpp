/*
 * Serves the gallery's thumbnails to the list view as a flat Qt model: each row is one
 * AddonScreenshotPreview, whose picture is its decoration and whose name its accessible text.
 */
#include "Views/AddonScreenshotPreviewList.h"

namespace twk::launcher {

int AddonScreenshotPreviewList::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(items_.size());
}

QVariant AddonScreenshotPreviewList::data(const QModelIndex& index, int role) const {
    // Rows outside the list, and every other role, give an empty variant.
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) {
        return {};
    }
    const AddonScreenshotPreview& item = items_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DecorationRole:
        return item.Thumbnail();
    case Qt::AccessibleTextRole:
        return item.Name();
    default:
        return {};
    }
}

void AddonScreenshotPreviewList::Append(AddonScreenshotPreview item) {
    const int row = rowCount();
    beginInsertRows(QModelIndex(), row, row);
    items_.push_back(std::move(item));
    endInsertRows();
}

std::vector<AddonScreenshotPreview> AddonScreenshotPreviewList::TakeAll() {
    // A model reset rather than row removals, so the view lets go of every item at once.
    beginResetModel();
    std::vector<AddonScreenshotPreview> taken;
    taken.swap(items_);
    endResetModel();
    return taken;
}

} // namespace twk::launcher
