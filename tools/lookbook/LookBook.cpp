/*
 * Builds one window that lays out sample controls in each styled state over a half-transparent
 * ground picture, to be looked at or saved as an image. The constructor places five framed panels
 * on a two-column grid, and each Build method makes one panel. While BuildButtons and BuildInputs
 * make their controls, they record which buttons should look hovered or pressed and which text box
 * should look focused. ShowStates must run after the window is shown to apply the pressed and
 * focused looks. Picture then grabs the window and redraws each hovered button with the real
 * pointer over it, while paintEvent draws the ground under every panel.
 */
#include "LookBook.h"

#include "ui/MarkdownView.h"
#include "ui/ResourceDictionary.h"
#include "ui/Styling.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>

namespace twk::ui {

namespace {

// Looks a brush up in the application's resources. A missing key gives an empty QVariant, whose
// value<QBrush>() is a default brush with no style, so a fill with it paints nothing.
QBrush ResourceBrush(const char* key) {
    return ResourceDictionary::ApplicationResources()
        ->TryGetResource(QLatin1String(key))
        .value_or(QVariant())
        .value<QBrush>();
}

// Creates a label with no parent; it is reparented once its layout is installed on a widget.
QLabel* Label(const QString& text, const QStringList& classes = {}) {
    auto* label = new QLabel(text);
    Styling::SetClasses(label, classes);
    return label;
}

// Wraps a layout in a styled frame of class MainBox, which takes over the layout and every widget
// in it.
QFrame* MainBox(QLayout* content) {
    auto* box = new QFrame;
    box->setFrameShape(QFrame::StyledPanel);
    Styling::SetClasses(box, {QStringLiteral("MainBox")});
    box->setLayout(content);
    return box;
}

// Markdown holding each block kind the view is shown with: six heading levels, a paragraph with
// bold, a link and inline code, a bullet and a numbered list, a fenced block and a two-line quote.
const char* SampleMarkdown = R"(# Heading one
## Heading two
### Heading three
#### Heading four
##### Heading five
###### Heading six

A paragraph with **bold words**, a [link to the portal](https://example.invalid/) and `inline code`.
The second line of the same paragraph.

- first point of a list
- second point, a little longer than the first

1. numbered step
2. another step

```
patch 1.4.2 -> 1.4.3
  rdb.db: 412 records
```

> A quoted line from the patch notes,
> spanning two lines.

The closing paragraph.
)";

} // namespace

// ground_ is loaded from the Qt resource; if it cannot be read it stays null and paintEvent draws
// only the flat fill.
LookBook::LookBook(QWidget* parent) : QWidget(parent), ground_(QStringLiteral(":/Assets/ground.jpg")) {
    setWindowTitle(QStringLiteral("Tarnwick look book"));
    resize(1000, 960);

    // Left column, rows 0 to 2: type, buttons, inputs. Right column: the server grid over rows 0
    // and 1, and the Markdown over rows 2 and 3.
    auto* top = new QGridLayout(this);
    top->setContentsMargins(10, 10, 10, 10);
    top->setSpacing(0);

    auto* type = new QVBoxLayout;
    type->setSpacing(2);
    type->addWidget(Label(QStringLiteral("Heading H1"), {QStringLiteral("H1")}));
    type->addWidget(Label(QStringLiteral("Heading H2 Tarnwick"), {QStringLiteral("H2")}));
    type->addWidget(Label(QStringLiteral("Heading H3 Emberhold"), {QStringLiteral("H3")}));
    type->addWidget(Label(QStringLiteral("KICKER LAUNCHER"), {QStringLiteral("Kicker")}));
    type->addWidget(Label(QStringLiteral("Ordinary label text in Barlow Light")));
    top->addWidget(MainBox(type), 0, 0);

    top->addWidget(BuildButtons(), 1, 0);
    top->addWidget(BuildInputs(), 2, 0);
    top->addWidget(BuildGrid(), 0, 1, 2, 1);
    top->addWidget(BuildMarkdown(), 2, 1, 2, 1);
    // Row 3 holds only the lower half of the Markdown panel, so all extra height goes to that
    // panel while the left panels keep their natural height; both columns share the width equally.
    top->setRowStretch(3, 1);
    top->setColumnStretch(0, 1);
    top->setColumnStretch(1, 1);
}

// Lays out a table of four button kinds by four states. Row 0 holds the state headings and column
// 0 holds the kind names, so every button sits one row and one column further in. PLAIN buttons
// are left untouched, HOVER buttons join hovered_, PRESSED buttons join both lists, and DISABLED
// buttons are disabled at once.
QWidget* LookBook::BuildButtons() {
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(8);
    const QStringList states = {QStringLiteral("PLAIN"), QStringLiteral("HOVER"), QStringLiteral("PRESSED"),
                                QStringLiteral("DISABLED")};
    for (int column = 0; column < states.size(); ++column) {
        grid->addWidget(Label(states[column], {QStringLiteral("Kicker")}), 0, column + 1);
    }
    // Each kind pairs its row heading with the style classes its buttons get; BOTH combines Accent
    // and Compact.
    const std::vector<std::pair<QString, QStringList>> kinds = {
        {QStringLiteral("BUTTON"), {}},
        {QStringLiteral("ACCENT"), {QStringLiteral("Accent")}},
        {QStringLiteral("COMPACT"), {QStringLiteral("Compact")}},
        {QStringLiteral("BOTH"), {QStringLiteral("Accent"), QStringLiteral("Compact")}},
    };
    for (int row = 0; row < static_cast<int>(kinds.size()); ++row) {
        grid->addWidget(Label(kinds[row].first, {QStringLiteral("Kicker")}), row + 1, 0);
        for (int column = 0; column < states.size(); ++column) {
            // Rows whose classes include Accent read "Play", the others "Settings".
            auto* button = new QPushButton(kinds[row].second.contains(QStringLiteral("Accent"))
                                               ? QStringLiteral("Play")
                                               : QStringLiteral("Settings"));
            Styling::SetClasses(button, kinds[row].second);
            // For example, the COMPACT row (row 2) in the PRESSED column (column 2) lands in grid
            // cell (3, 3) and is added to both hovered_ and pressed_.
            if (column == 1) {
                hovered_.push_back(button);
            } else if (column == 2) {
                hovered_.push_back(button);
                pressed_.push_back(button);
            } else if (column == 3) {
                button->setEnabled(false);
            }
            grid->addWidget(button, row + 1, column + 1);
        }
    }
    return MainBox(grid);
}

// Label in column 0 and control in column 1 for six rows: two text boxes, a combo box, two check
// boxes, tabs and a progress bar.
QWidget* LookBook::BuildInputs() {
    auto* layout = new QGridLayout;
    layout->setHorizontalSpacing(10);
    layout->setVerticalSpacing(8);
    layout->addWidget(Label(QStringLiteral("TEXT BOX"), {QStringLiteral("Kicker")}), 0, 0);
    auto* plain = new QLineEdit(QStringLiteral("/home/player/Emberhold"));
    layout->addWidget(plain, 0, 1);
    layout->addWidget(Label(QStringLiteral("FOCUSED"), {QStringLiteral("Kicker")}), 1, 0);
    auto* focused = new QLineEdit(QStringLiteral("client folder"));
    // Selects the first six characters, "client", so the selection colour shows once ShowStates
    // gives this box the focus.
    focused->setSelection(0, 6);
    focused_ = focused;
    layout->addWidget(focused, 1, 1);
    layout->addWidget(Label(QStringLiteral("COMBO BOX"), {QStringLiteral("Kicker")}), 2, 0);
    auto* combo = new QComboBox;
    combo->addItems({QStringLiteral("Compatible addons"), QStringLiteral("All addons")});
    layout->addWidget(combo, 2, 1);
    layout->addWidget(Label(QStringLiteral("CHECK BOX"), {QStringLiteral("Kicker")}), 3, 0);
    auto* checks = new QHBoxLayout;
    checks->setSpacing(16);
    auto* checked = new QCheckBox(QStringLiteral("Checked"));
    checked->setChecked(true);
    checks->addWidget(checked);
    checks->addWidget(new QCheckBox(QStringLiteral("Unchecked")));
    checks->addStretch();
    layout->addLayout(checks, 3, 1);

    layout->addWidget(Label(QStringLiteral("TABS"), {QStringLiteral("Kicker")}), 4, 0);
    auto* tabs = new QTabWidget;
    tabs->addTab(new QWidget, QStringLiteral("BROWSE"));
    tabs->addTab(new QWidget, QStringLiteral("INSTALLED"));
    tabs->addTab(new QWidget, QStringLiteral("UPDATES"));
    tabs->setCurrentIndex(1);
    // The pages are empty, so the height is capped at the tab bar's own height plus 4 pixels and
    // only the tabs themselves show.
    tabs->setMaximumHeight(tabs->tabBar()->sizeHint().height() + 4);
    layout->addWidget(tabs, 4, 1);

    layout->addWidget(Label(QStringLiteral("PROGRESS"), {QStringLiteral("Kicker")}), 5, 0);
    auto* progress = new QProgressBar;
    // With the default range of 0 to 100, this fills the bar to 62 %.
    progress->setValue(62);
    layout->addWidget(progress, 5, 1);
    layout->setColumnStretch(1, 1);
    return MainBox(layout);
}

QWidget* LookBook::BuildGrid() {
    // The model is parented to the window because the view does not take ownership of a model set
    // on it.
    auto* model = new QStandardItemModel(0, 2, this);
    model->setHorizontalHeaderLabels({QStringLiteral("SERVER"), QStringLiteral("PLAYERS")});
    const std::vector<std::pair<const char*, int>> servers = {
        {"Ashen Reach", 214}, {"Glasswater", 87}, {"Old Caravan", 12}, {"Saltmarsh (test)", 0}};
    for (const auto& [name, count] : servers) {
        auto* players = new QStandardItem(QString::number(count));
        players->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // The model takes ownership of both items; the PLAYERS cell of each row is right-aligned,
        // including the 0 of the last server.
        model->appendRow({new QStandardItem(QString::fromUtf8(name)), players});
    }
    auto* grid = new QTableView;
    grid->setModel(model);
    // Rows are read-only and selected whole, one at a time; selecting row 1 shows how a selected
    // row is drawn.
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->verticalHeader()->hide();
    // SERVER takes all spare width and PLAYERS shrinks to fit its numbers.
    grid->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    grid->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    grid->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    grid->selectRow(1);

    auto* layout = new QVBoxLayout;
    layout->setSpacing(6);
    layout->addWidget(Label(QStringLiteral("SERVERS"), {QStringLiteral("Kicker")}));
    layout->addWidget(grid);
    return MainBox(layout);
}

QWidget* LookBook::BuildMarkdown() {
    auto* view = new MarkdownView;
    view->SetMarkdown(QString::fromUtf8(SampleMarkdown));
    auto* layout = new QVBoxLayout;
    layout->setSpacing(6);
    layout->addWidget(Label(QStringLiteral("RECENT CHANGES"), {QStringLiteral("Kicker")}));
    layout->addWidget(view);
    return MainBox(layout);
}

// Every entry of pressed_ is a QPushButton made in BuildButtons. setDown only draws it held and
// does not click it. The window is activated first so that the focused text box is drawn as
// focused.
void LookBook::ShowStates() {
    for (QWidget* widget : pressed_) {
        static_cast<QPushButton*>(widget)->setDown(true);
    }
    if (focused_) {
        activateWindow();
        focused_->setFocus(Qt::OtherFocusReason);
    }
}

// Moves the real pointer over each hovered button in turn. Processing events lets the button take
// its hover and repaint before its rectangle is grabbed from the window and painted over the first
// capture. Pressed buttons are also in hovered_, so they are captured both held down and under the
// pointer.
QImage LookBook::Picture() {
    QImage picture = grab().toImage();
    QPainter painter(&picture);
    for (QWidget* widget : hovered_) {
        QCursor::setPos(widget->mapToGlobal(widget->rect().center()));
        QApplication::processEvents();
        // mapTo gives the button's top-left corner in window coordinates, which is both the grab
        // rectangle and the spot where that grab is painted.
        const QRect area(widget->mapTo(this, QPoint(0, 0)), widget->size());
        painter.drawPixmap(area.topLeft(), grab(area));
    }
    // The pointer is parked on the window's bottom-right pixel, which lies inside the 10-pixel
    // margin and so over no control. This leaves no button hovered afterwards.
    QCursor::setPos(mapToGlobal(QPoint(width() - 1, height() - 1)));
    QApplication::processEvents();
    return picture;
}

// Paints the flat ground brush first, so that area still shows where the picture is missing or
// translucent. The picture is then drawn at half opacity on top of it.
void LookBook::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), ResourceBrush("Ink800Brush"));
    if (!ground_.isNull()) {
        // Fill the window, keeping the picture's proportions and cropping what overflows.
        const QSize scaled = ground_.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
        // Centres the enlarged picture. For example, a 1920×1080 picture in the 1000×960 window
        // scales to 1706×960 and starts at x = -353, cropping equally on both sides.
        const QRect target(QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled);
        painter.setOpacity(0.5);
        painter.drawPixmap(target, ground_);
    }
}

} // namespace twk::ui
