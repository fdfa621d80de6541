#pragma once

#include <QColor>
#include <QMarginsF>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <vector>

class QWidget;

namespace twk::ui {

// A family that a font resource names, with the files it was loaded from already registered.
struct FontFamily {
    QString name;
    bool operator==(const FontFamily&) const = default;
};

// One property value of a style. Properties carry the names the look is described in
// ("Background", "Padding", "LetterSpacing"); values are QBrush, QColor, FontFamily, QMarginsF
// (left, top, right, bottom), numbers and booleans. A property written in lower case is a Qt style
// sheet property passed through as it stands.
struct Setter {
    QString property;
    QVariant value;
};

// One step of a selector: a type, style classes that must all be present, an optional sub-control
// ("tab", "section", "chunk", "item") and states ("hover", "pressed", "disabled", "focus",
// "selected", "focus-visible").
struct SelectorStep {
    QString type;
    QStringList classes;
    QString part;
    QStringList states;
};

// "QFrame.MainBox", "QPushButton.Accent.Compact:hover", "QTabBar::tab:selected",
// "Border.CodeBlock TextBlock" (a space selects descendants).
class Selector {
public:
    Selector() = default;
    // Fails with a format failure for text that is not a selector.
    static Selector Parse(const QString& text);

    const std::vector<SelectorStep>& Steps() const { return steps_; }
    const QString& Text() const { return text_; }
    // The Qt style-sheet form: classes become [class~="Name"], focus-visible the property the
    // style extras keep.
    QString ToQss() const;

private:
    QString text_;
    std::vector<SelectorStep> steps_;
};

// One style: its selectors (a comma separates alternatives) and its setters in order.
class Style : public QObject {
    Q_OBJECT
public:
    explicit Style(const QString& selectors, QObject* parent = nullptr);

    const std::vector<Selector>& Selectors() const { return selectors_; }
    std::vector<Setter>& Setters() { return setters_; }
    const std::vector<Setter>& Setters() const { return setters_; }

private:
    std::vector<Selector> selectors_;
    std::vector<Setter> setters_;
};

// One element of a chain that styles are matched against: its type names (its own first, then
// those it derives from, when derived types should match) and its classes.
struct StyledElement {
    QStringList types;
    QStringList classes;
    QStringList states;
};

// A style sheet: styles in order, a later one winning where two set the same property.
class StyleList : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void Add(Style* style) {
        style->setParent(this);
        styles_.push_back(style);
    }
    const std::vector<Style*>& Styles() const { return styles_; }

    // The rules as a Qt style sheet. Properties that a Qt sheet cannot carry are left out; the
    // style extras apply them in code.
    QString ToQss() const;

    // The values the styles give an element, later styles winning. The chain runs from the
    // outermost ancestor to the element itself; a selector's last step must match the element and
    // each earlier step some ancestor, in order. Steps naming a sub-control never match.
    QVariantMap Resolve(const std::vector<StyledElement>& chain) const;

private:
    std::vector<Style*> styles_;
};

// "rgba(r, g, b, a)" with alpha in 0 to 255.
QString QssColor(const QColor& color);

// Whether a setter's property is one the style extras apply in code rather than the sheet.
bool IsCodeProperty(const QString& property);

} // namespace twk::ui

Q_DECLARE_METATYPE(twk::ui::FontFamily)
