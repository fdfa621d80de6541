/*
 * Turns style rules into two outputs: a Qt style sheet, and the property values that apply to one
 * chain of elements. Selector text is split into alternatives at commas, then into steps at
 * spaces, and ParseStep reads each step. StyleList::ToQss translates each style's sheet-capable
 * setters through Declarations and writes them under the Qt form of its selectors. Resolve instead
 * matches selectors against an ancestor chain and merges every setter, code-applied ones included,
 * with later styles overwriting earlier ones.
 */
#include "ui/StyleList.h"

#include "support/Exceptions.h"

#include <QBrush>

#include <algorithm>

namespace twk::ui {

namespace {

bool IsNameChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_' || c == u'-';
}

// A step is an optional leading type, then any run of '::part', ':state' and '.class'. For
// example, 'QTabBar::tab:selected' gives type QTabBar, part tab and states [selected]. Any other
// character, or a marker with no name after it, throws a format failure.
SelectorStep ParseStep(const QString& text) {
    SelectorStep step;
    qsizetype i = 0;
    auto readName = [&] {
        const qsizetype start = i;
        while (i < text.size() && IsNameChar(text[i])) {
            ++i;
        }
        if (i == start) {
            throw FormatException("Invalid selector '" + text.toStdString() + "'.");
        }
        return text.mid(start, i - start);
    };
    if (i < text.size() && IsNameChar(text[i])) {
        step.type = readName();
    }
    while (i < text.size()) {
        // This is checked before the single colon; otherwise '::tab' would read as a state with an
        // empty name and throw.
        if (text.mid(i, 2) == QLatin1String("::")) {
            i += 2;
            step.part = readName();
        } else if (text[i] == u':') {
            ++i;
            step.states.append(readName());
        } else if (text[i] == u'.') {
            ++i;
            step.classes.append(readName());
        } else {
            throw FormatException("Invalid selector '" + text.toStdString() + "'.");
        }
    }
    return step;
}

QString Px(double value) {
    return QString::number(value) + QStringLiteral("px");
}

// The values come out in CSS shorthand order (top, right, bottom, left), while QMarginsF is built
// left, top, right, bottom. Margins (18, 7, 18, 7) therefore print as '7px 18px 7px 18px'.
QString Box(const QMarginsF& m) {
    return Px(m.top()) + u' ' + Px(m.right()) + u' ' + Px(m.bottom()) + u' ' + Px(m.left());
}

// Only a brush's colour reaches the sheet; any type other than QBrush or QColor throws.
QString Color(const QVariant& value) {
    if (value.metaType() == QMetaType::fromType<QBrush>()) {
        return QssColor(value.value<QBrush>().color());
    }
    if (value.metaType() == QMetaType::fromType<QColor>()) {
        return QssColor(value.value<QColor>());
    }
    throw InvalidCastException(std::string("Unable to cast object of type '") + value.typeName() +
                               "' to type 'QBrush'.");
}

// A property whose name begins in lower case is copied through as 'name: value;'. Each capitalised
// name has a fixed translation, and an unknown one throws while the sheet is built.
QString Declarations(const Setter& setter) {
    const QString& p = setter.property;
    const QVariant& v = setter.value;
    if (p.isEmpty() || p[0].isLower()) {
        return p + QStringLiteral(": ") + v.toString() + u';';
    }
    if (p == QLatin1String("Background")) {
        return QStringLiteral("background-color: ") + Color(v) + u';';
    }
    if (p == QLatin1String("Foreground")) {
        return QStringLiteral("color: ") + Color(v) + u';';
    }
    if (p == QLatin1String("BorderBrush")) {
        return QStringLiteral("border-color: ") + Color(v) + u';';
    }
    if (p == QLatin1String("SelectionBrush")) {
        return QStringLiteral("selection-background-color: ") + Color(v) + u';';
    }
    if (p == QLatin1String("BorderThickness")) {
        // The border style is written as well, since in a Qt sheet a border width without a style
        // draws nothing.
        return QStringLiteral("border-style: solid; border-width: ") + Box(v.value<QMarginsF>()) + u';';
    }
    if (p == QLatin1String("Padding")) {
        return QStringLiteral("padding: ") + Box(v.value<QMarginsF>()) + u';';
    }
    if (p == QLatin1String("Margin")) {
        return QStringLiteral("margin: ") + Box(v.value<QMarginsF>()) + u';';
    }
    if (p == QLatin1String("CornerRadius")) {
        return QStringLiteral("border-radius: ") + Px(v.toDouble()) + u';';
    }
    if (p == QLatin1String("FontFamily")) {
        return QStringLiteral("font-family: \"") + v.value<FontFamily>().name + QStringLiteral("\";");
    }
    if (p == QLatin1String("FontWeight")) {
        return QStringLiteral("font-weight: ") + QString::number(v.toInt()) + u';';
    }
    if (p == QLatin1String("FontSize")) {
        return QStringLiteral("font-size: ") + Px(v.toDouble()) + u';';
    }
    if (p == QLatin1String("MinHeight")) {
        return QStringLiteral("min-height: ") + Px(v.toDouble()) + u';';
    }
    // A fixed height sets both limits: Height 3 becomes 'min-height: 3px; max-height: 3px;'.
    if (p == QLatin1String("Height")) {
        return QStringLiteral("min-height: ") + Px(v.toDouble()) + QStringLiteral("; max-height: ") +
               Px(v.toDouble()) + u';';
    }
    throw InvalidDataException("Unknown style property '" + p.toStdString() + "'.");
}

// A step naming a sub-control never matches. An empty type matches any element; otherwise the type
// must be among the element's listed types, so a base type matches when the chain lists it. Every
// class and state of the step must be present.
bool StepMatches(const SelectorStep& step, const StyledElement& element) {
    if (!step.part.isEmpty() || (!step.type.isEmpty() && !element.types.contains(step.type))) {
        return false;
    }
    for (const auto& name : step.classes) {
        if (!element.classes.contains(name)) {
            return false;
        }
    }
    for (const auto& state : step.states) {
        if (!element.states.contains(state)) {
            return false;
        }
    }
    return true;
}

// Matching runs from right to left. The last step must match the element itself, and each earlier
// step then takes the nearest unused matching ancestor, searching outward. Example:
// 'Border.CodeBlock TextBlock' against [Window, Border(CodeBlock), Panel, TextBlock] matches
// TextBlock, skips Panel, matches the Border at index 1 and succeeds.
bool Matches(const Selector& selector, const std::vector<StyledElement>& chain) {
    const auto& steps = selector.Steps();
    if (chain.empty() || !StepMatches(steps.back(), chain.back())) {
        return false;
    }
    // Earlier steps match ancestors from the inside out, each further out than the last.
    auto ancestor = static_cast<qsizetype>(chain.size()) - 2;
    for (auto step = static_cast<qsizetype>(steps.size()) - 2; step >= 0; --step) {
        while (ancestor >= 0 && !StepMatches(steps[step], chain[ancestor])) {
            --ancestor;
        }
        if (ancestor < 0) {
            return false;
        }
        --ancestor;
    }
    return true;
}

} // namespace

Style::Style(const QString& selectors, QObject* parent) : QObject(parent) {
    // Each comma-separated alternative is parsed on its own, so an empty alternative, as in
    // 'A,,B', throws from Selector::Parse.
    for (const QString& text : selectors.split(u',')) {
        selectors_.push_back(Selector::Parse(text));
    }
}

Selector Selector::Parse(const QString& text) {
    Selector selector;
    selector.text_ = text.simplified();
    for (const QString& part : selector.text_.split(u' ', Qt::SkipEmptyParts)) {
        selector.steps_.push_back(ParseStep(part));
    }
    if (selector.steps_.empty()) {
        throw FormatException("Invalid selector '" + text.toStdString() + "'.");
    }
    return selector;
}

QString Selector::ToQss() const {
    QStringList out;
    for (const auto& step : steps_) {
        // An empty type becomes '*'. Classes and focus-visible become attribute selectors, while
        // other states are held back and placed after the sub-control.
        // 'QPushButton.Accent:focus-visible:hover' gives
        // 'QPushButton[class~="Accent"][focusVisible="true"]:hover'.
        QString s = step.type.isEmpty() ? QStringLiteral("*") : step.type;
        for (const auto& name : step.classes) {
            s += QStringLiteral("[class~=\"") + name + QStringLiteral("\"]");
        }
        QString states;
        for (const auto& state : step.states) {
            if (state == QLatin1String("focus-visible")) {
                s += QStringLiteral("[focusVisible=\"true\"]");
            } else {
                states += u':' + state;
            }
        }
        if (!step.part.isEmpty()) {
            s += QStringLiteral("::") + step.part;
        }
        out.append(s + states);
    }
    return out.join(u' ');
}

QString StyleList::ToQss() const {
    QString qss;
    for (const Style* style : styles_) {
        QStringList declarations;
        for (const Setter& setter : style->Setters()) {
            // Code-applied properties are left to the style extras. A style whose setters are all
            // of that kind writes no rule at all.
            if (!IsCodeProperty(setter.property)) {
                declarations.append(Declarations(setter));
            }
        }
        if (!declarations.isEmpty()) {
            QStringList selectors;
            for (const auto& selector : style->Selectors()) {
                selectors.append(selector.ToQss());
            }
            qss += selectors.join(QStringLiteral(", ")) + QStringLiteral(" { ") + declarations.join(u' ') +
                   QStringLiteral(" }\n");
        }
    }
    return qss;
}

QVariantMap StyleList::Resolve(const std::vector<StyledElement>& chain) const {
    QVariantMap values;
    // QMap insert replaces existing keys, so a later matching style wins. For a label with classes
    // Status and Error, Foreground ends as the Status.Error row's value.
    for (const Style* style : styles_) {
        const auto& selectors = style->Selectors();
        if (std::any_of(selectors.begin(), selectors.end(),
                        [&](const Selector& s) { return Matches(s, chain); })) {
            for (const Setter& setter : style->Setters()) {
                values.insert(setter.property, setter.value);
            }
        }
    }
    return values;
}

// Channels are integers from 0 to 255, alpha included: opaque red gives 'rgba(255, 0, 0, 255)'.
QString QssColor(const QColor& color) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha());
}

bool IsCodeProperty(const QString& property) {
    static const QStringList code = {QStringLiteral("LetterSpacing"), QStringLiteral("LineHeight"),
                                     QStringLiteral("ShowGrid"),      QStringLiteral("TextVisible"),
                                     QStringLiteral("TextWrapping"),  QStringLiteral("FocusFrame")};
    return code.contains(property);
}

} // namespace twk::ui
