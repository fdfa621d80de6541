/*
 * Registers this object's Open slot as the desktop handler for each given scheme and unregisters
 * those schemes on destruction.
 */
#include "OpenedUrls.h"

#include <QDesktopServices>

#include <utility>

namespace twk::test {

OpenedUrls::OpenedUrls(QStringList schemes) : schemes_(std::move(schemes)) {
    for (const QString& scheme : schemes_) {
        QDesktopServices::setUrlHandler(scheme, this, "Open");
    }
}

OpenedUrls::~OpenedUrls() {
    for (const QString& scheme : schemes_) {
        QDesktopServices::unsetUrlHandler(scheme);
    }
}

} // namespace twk::test
