/*
 * Installs one application-wide event filter that gives widgets settings a style sheet cannot
 * express. Install stores the style lists and notes every selector type that uses the
 * focus-visible state. On polish, and on a class change after polish, each widget's ancestor chain
 * is resolved against those lists and the resulting values are applied: letter spacing, table
 * grid, progress text and label wrapping. Focus and input events keep track of whether the
 * keyboard was used last. That decides a dynamic focusVisible property, and the widget is
 * repolished so rules for focus-visible match.
 */
#include "ui/StyleExtras.h"

#include "ui/Styling.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDynamicPropertyChangeEvent>
#include <QFocusEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QTableView>

namespace twk::ui {

namespace {

// The single filter, parented to the application; Install creates it only while this is null.
QPointer<StyleExtras> instance;

constexpr const char* FocusVisibleProperty = "focusVisible";
// Holds the spacing the rules asked for, so it can be put back after the font is recomputed. It is
// invalid when no rule gives a spacing.
constexpr const char* SpacingAppliedProperty = "twkLetterSpacing";

StyledElement ElementOf(const QWidget* widget) {
    StyledElement element;
    // Lists the class and every base class, most derived first, so a selector on a base type such
    // as QAbstractButton also matches a QPushButton.
    for (const QMetaObject* meta = widget->metaObject(); meta; meta = meta->superClass()) {
        element.types.append(QString::fromLatin1(meta->className()));
    }
    element.classes = Styling::Classes(widget);
    if (widget->property(FocusVisibleProperty).toBool()) {
        element.states.append(QStringLiteral("focus-visible"));
    }
    return element;
}

} // namespace

void StyleExtras::Install(QApplication& app, std::vector<StyleList*> styles) {
    if (!instance) {
        instance = new StyleExtras(&app);
        app.installEventFilter(instance);
    }
    // A second Install reuses the existing filter and only swaps the lists and rebuilds the
    // tracked types. A type may be listed more than once, which makes no difference to the any_of
    // check.
    instance->styles_ = std::move(styles);
    instance->focusVisibleTypes_.clear();
    for (const StyleList* list : instance->styles_) {
        for (const Style* style : list->Styles()) {
            for (const Selector& selector : style->Selectors()) {
                for (const SelectorStep& step : selector.Steps()) {
                    if (step.states.contains(QStringLiteral("focus-visible"))) {
                        instance->focusVisibleTypes_.append(step.type);
                    }
                }
            }
        }
    }
}

StyleExtras* StyleExtras::Instance() {
    return instance.data();
}

bool StyleExtras::FocusVisible(const QWidget* widget) {
    return widget->property(FocusVisibleProperty).toBool();
}

QVariantMap StyleExtras::Resolve(const QWidget* widget) const {
    std::vector<StyledElement> chain;
    // Inserting at the front puts the outermost ancestor first and the widget itself last.
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        chain.insert(chain.begin(), ElementOf(w));
    }
    QVariantMap code;
    // Later lists overwrite earlier ones key by key, and only the keys IsCodeProperty accepts are
    // kept.
    for (const StyleList* list : styles_) {
        const QVariantMap values = list->Resolve(chain);
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            if (IsCodeProperty(it.key())) {
                code.insert(it.key(), it.value());
            }
        }
    }
    return code;
}

bool StyleExtras::eventFilter(QObject* watched, QEvent* event) {
    if (!watched->isWidgetType()) {
        return false;
    }
    auto* widget = static_cast<QWidget*>(watched);
    switch (event->type()) {
    case QEvent::Polish:
        Apply(widget);
        break;
    case QEvent::FontChange:
        // The sheet recomputes a widget's font from its rules now and then, dropping the spacing.
        KeepLetterSpacing(widget);
        break;
    case QEvent::DynamicPropertyChange:
        // Before the first polish the Polish event applies everything anyway, so an earlier class
        // change is left to it.
        if (static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName() == Styling::ClassProperty &&
            widget->testAttribute(Qt::WA_WState_Polished)) {
            Apply(widget);
        }
        break;
    case QEvent::FocusIn: {
        // Qt hands the focus on for the Tab reason also when the focused widget is disabled or
        // hidden, as a click on a button that locks itself does: only a key is the keyboard.
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        SetFocusVisible(widget,
                        keyboardLast_ && (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                                          reason == Qt::ShortcutFocusReason));
        break;
    }
    case QEvent::FocusOut:
        SetFocusVisible(widget, false);
        break;
    case QEvent::MouseButtonPress:
        keyboardLast_ = false;
        // The press lands on a child (a view's viewport) as often as on the focused widget itself.
        if (QWidget* focused = QApplication::focusWidget()) {
            SetFocusVisible(focused, false);
        }
        break;
    case QEvent::ShortcutOverride:
        // Comes before a shortcut moves the focus, as the key press comes before Tab does.
        keyboardLast_ = true;
        break;
    case QEvent::KeyPress:
        keyboardLast_ = true;
        // Moving through a focused widget with the keyboard shows where the focus is.
        SetFocusVisible(widget, widget->hasFocus());
        break;
    default:
        break;
    }
    // Never consumes an event, so every widget still receives its own.
    return false;
}

void StyleExtras::SetFocusVisible(QWidget* widget, bool visible) const {
    const bool tracked =
        std::any_of(focusVisibleTypes_.begin(), focusVisibleTypes_.end(),
                    [&](const QString& type) { return widget->inherits(type.toLatin1().constData()); });
    // Skips widgets no focus-visible rule can match and skips values that have not changed, which
    // avoids a needless repolish.
    if (!tracked || widget->property(FocusVisibleProperty).toBool() == visible) {
        return;
    }
    widget->setProperty(FocusVisibleProperty, visible);
    Styling::Repolish(widget);
    // What shows the focus is drawn on the viewport (the cells, the rows, a pane's own frame).
    if (auto* pane = qobject_cast<QAbstractScrollArea*>(widget)) {
        pane->viewport()->update();
    }
}

void StyleExtras::KeepLetterSpacing(QWidget* widget) {
    const QVariant wanted = widget->property(SpacingAppliedProperty);
    if (!wanted.isValid()) {
        return;
    }
    QFont font = widget->font();
    // Calls setFont only when the spacing differs, because setFont raises another FontChange that
    // comes back here.
    if (font.letterSpacingType() != QFont::AbsoluteSpacing || font.letterSpacing() != wanted.toDouble()) {
        font.setLetterSpacing(QFont::AbsoluteSpacing, wanted.toDouble());
        widget->setFont(font);
    }
}

void StyleExtras::Apply(QWidget* widget) const {
    const QVariantMap values = Resolve(widget);

    const auto spacing = values.find(QStringLiteral("LetterSpacing"));
    // Read before the property is overwritten, so a widget whose rules no longer give a spacing
    // can be reset.
    const bool applied = widget->property(SpacingAppliedProperty).isValid();
    if (spacing != values.end()) {
        widget->setProperty(SpacingAppliedProperty, spacing->toDouble());
        KeepLetterSpacing(widget);
    } else if (applied) {
        widget->setProperty(SpacingAppliedProperty, QVariant());
        QFont font = widget->font();
        font.setLetterSpacing(QFont::AbsoluteSpacing, 0);
        widget->setFont(font);
    }
    // Changed only when the key is present, so widgets without the rule keep their own setting.
    if (auto* table = qobject_cast<QTableView*>(widget);
        table && values.contains(QStringLiteral("ShowGrid"))) {
        table->setShowGrid(values.value(QStringLiteral("ShowGrid")).toBool());
    }
    if (auto* bar = qobject_cast<QProgressBar*>(widget);
        bar && values.contains(QStringLiteral("TextVisible"))) {
        bar->setTextVisible(values.value(QStringLiteral("TextVisible")).toBool());
    }
    if (auto* label = qobject_cast<QLabel*>(widget);
        label && values.contains(QStringLiteral("TextWrapping"))) {
        // Any value other than "Wrap" turns wrapping off.
        label->setWordWrap(values.value(QStringLiteral("TextWrapping")).toString() == QLatin1String("Wrap"));
    }
}

} // namespace twk::ui
