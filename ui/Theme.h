#pragma once

#include "ui/LookResources.h"

#include <QPalette>

class QApplication;

namespace twk::ui {

// What a program's application description sets up: the requested theme variant with its
// palette, the application resources and the style sheets in the order they apply.
struct LookDescription {
    ThemeVariant variant = ThemeVariant::Dark;
    std::vector<std::pair<QString, QColor>> palette; // theme palette of the requested variant
    ResourceDictionary* resources = nullptr;
    std::vector<StyleList*> styles;
};

class Theme {
public:
    // Fusion with an explicit palette for every role of every colour group, so nothing of the
    // desktop's own scheme shows through; the sheets joined in order into the application's style
    // sheet; the style extras for what a Qt sheet cannot say; the default window icon; the body
    // font as the application font. The application takes the resources and sheets over (its
    // resources as its child "Resources"); a look applied earlier is deleted.
    static void Apply(QApplication& app, const LookDescription& look);

    // A QPalette from the theme palette's entries (Fluent resource names).
    static QPalette BuildPalette(const std::vector<std::pair<QString, QColor>>& entries);

    // The sheets of the look in force, in order (empty before Apply).
    static const std::vector<StyleList*>& ActiveStyles();
    // The Qt style sheet made from them.
    static QString ActiveStyleSheet();
};

} // namespace twk::ui
