#pragma once

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

namespace twk::test {

// Records the addresses the desktop is asked to open, for the schemes given, instead of starting a
// browser or a file manager.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    explicit OpenedUrls(QStringList schemes = {QStringLiteral("http"), QStringLiteral("https")});
    ~OpenedUrls() override;
    QList<QUrl> urls;

public slots:
    void Open(const QUrl& url) { urls.append(url); }

private:
    QStringList schemes_;
};

} // namespace twk::test
