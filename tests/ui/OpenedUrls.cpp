#include "OpenedUrls.h"

#include <QDesktopServices>

namespace twk::test {

OpenedUrls::OpenedUrls() {
    for (const char* scheme : {"http", "https"}) {
        QDesktopServices::setUrlHandler(QLatin1String(scheme), this, "Open");
    }
}

OpenedUrls::~OpenedUrls() {
    for (const char* scheme : {"http", "https"}) {
        QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
    }
}

} // namespace twk::test
