#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

namespace twk::test {

// Records the web addresses the desktop is asked to open instead of starting a browser.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    OpenedUrls();
    ~OpenedUrls() override;
    QList<QUrl> urls;

public slots:
    void Open(const QUrl& url) { urls.append(url); }
};

} // namespace twk::test
