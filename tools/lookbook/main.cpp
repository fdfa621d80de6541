// The look book: shows every control state of the launcher's look. With "--png <file>" it renders
// itself offscreen, writes the picture and exits.
#include "LookBook.h"

#include "ui/LauncherLook.h"

#include <QApplication>
#include <QFontDatabase>
#include <QTimer>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    const char* png = nullptr;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--png") == 0) {
            png = argv[i + 1];
        }
    }
    if (png && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    twk::ui::LauncherLook::Load(app);

    twk::ui::LookBook book;
    book.show();
    book.ShowStates();
    if (!png) {
        return app.exec();
    }
    QApplication::processEvents();
    if (!book.Picture().save(QString::fromLocal8Bit(png))) {
        std::fprintf(stderr, "Could not write %s\n", png);
        return 1;
    }
    return 0;
}
