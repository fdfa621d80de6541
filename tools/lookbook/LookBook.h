#pragma once

#include <QWidget>

namespace twk::ui {

// One window with every control state of the launcher's look over the window ground: buttons in
// each state and class, text boxes, combo and check boxes, tabs, the server grid, the progress
// bar, the type classes and a Markdown sample with every block kind.
class LookBook : public QWidget {
    Q_OBJECT
public:
    explicit LookBook(QWidget* parent = nullptr);

    // Holds the pressed buttons down and gives the focused text box its focus.
    void ShowStates();
    // The window as a picture, with the hovered buttons each shown under the pointer (the pointer
    // is moved over each in turn, as only one widget can be under it at a time).
    QImage Picture();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* BuildButtons();
    QWidget* BuildInputs();
    QWidget* BuildGrid();
    QWidget* BuildMarkdown();

    QPixmap ground_;
    std::vector<QWidget*> hovered_;
    std::vector<QWidget*> pressed_;
    QWidget* focused_ = nullptr;
};

} // namespace twk::ui
