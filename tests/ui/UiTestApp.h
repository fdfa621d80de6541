#pragma once

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QStringList>

#include <mutex>

// The one application object of the test program, with the launcher's look loaded once.
namespace twk::test {

QApplication& TestApp();

// The colour a resource of the loaded look holds (a colour key or a brush key).
QColor ResourceColor(const char* key);

// Collects Qt's warnings while it lives.
class QtWarnings {
public:
    QtWarnings();
    ~QtWarnings();
    QtWarnings(const QtWarnings&) = delete;
    QtWarnings& operator=(const QtWarnings&) = delete;
    QStringList Messages() const;

private:
    QtMessageHandler previous_;
};

// Whether any pixel of the area has exactly this colour (anti-aliased edges aside, the inside of
// a stroke or a fill does).
bool HasPixel(const QImage& image, const QRect& area, const QColor& color);

} // namespace twk::test
