#pragma once

#include <QAbstractListModel>

#include <vector>

#include "Views/AddonScreenshotPreview.h"

namespace twk::launcher {

// The gallery's strip as an observable list: the list view shows each item's thumbnail, with the
// item's name as its accessible text, and follows every change.
class AddonScreenshotPreviewList : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    qsizetype Count() const { return static_cast<qsizetype>(items_.size()); }
    const AddonScreenshotPreview& At(qsizetype index) const {
        return items_.at(static_cast<std::size_t>(index));
    }
    const std::vector<AddonScreenshotPreview>& Items() const { return items_; }

    void Append(AddonScreenshotPreview item);
    // Empties the list and hands the removed items over, so that their images can be released
    // after the view has let go of them.
    std::vector<AddonScreenshotPreview> TakeAll();

private:
    std::vector<AddonScreenshotPreview> items_;
};

} // namespace twk::launcher
