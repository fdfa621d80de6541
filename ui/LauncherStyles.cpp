/*
 * Defines the launcher's three style sheets as tables of rows. Each row pairs a selector with
 * setters that either name a dictionary resource (Res) or carry a literal value (Val). MakeUnit
 * registers each table as a unit under the launcher's name and its own path. That unit's populate
 * step casts its root to a StyleList and fills it through PopulateStyleRows. Each public accessor
 * keeps its unit in a function-local static and passes itself in, so the populate step can find
 * the unit it belongs to; Load creates the list and runs a unit against it.
 */
#include "ui/LauncherStyles.h"

#include <memory>

#include "ui/StyleRows.h"

namespace twk::ui {

namespace {

// Classes come before the state rules: of two equally specific Qt rules the later wins, and a
// button's hover, pressed and disabled looks must override the resting look of its classes.
std::vector<StyleRow> ControlsRows() {
    // Rows keep table order, so where two rows are equally specific the later one's setters win
    // property by property. For example, a hovered Accent button takes Background SpiceBrush and
    // Foreground Ink900Brush from QPushButton.Accent:hover, which follows both QPushButton:hover
    // and QPushButton.Accent. Some selectors appear twice, among them QLabel, QTabBar::tab and
    // QHeaderView. Both rows of each apply, and a property set in both takes the later value.
    // Resource names such as SpiceBrush must exist in the application resources by the time the
    // sheet loads.
    return {
        {"QLabel", {Res("FontFamily", "BodyFont"), Val("FontWeight", 300)}},
        {"QWidget", {Res("FontFamily", "BodyFont")}},
        {"QPushButton",
         {Val("Background", Transparent()), Res("BorderBrush", "HairStrongBrush"),
          Val("BorderThickness", Thickness(1)), Val("CornerRadius", 0), Res("Foreground", "Sand300Brush"),
          Res("FontFamily", "BodyFont"), Val("FontWeight", 300), Val("Padding", Thickness(14, 7, 14, 7)),
          Val("text-align", "center")}},
        {"QPushButton.Accent", {Res("BorderBrush", "SpiceBrush"), Res("Foreground", "SpiceBrush")}},
        {"QPushButton.Compact", {Val("Padding", Thickness(8, 4, 8, 4))}},
        {"QPushButton:hover",
         {Val("Background", Transparent()), Res("BorderBrush", "SpiceBrush"),
          Res("Foreground", "Sand100Brush")}},
        {"QPushButton:pressed", {Res("Background", "Dune700Brush"), Res("BorderBrush", "SpiceBrush")}},
        {"QPushButton:disabled",
         {Val("Background", Transparent()), Res("BorderBrush", "HairBrush"),
          Res("Foreground", "Sand500Brush")}},
        {"QPushButton.Accent:hover",
         {Res("Background", "SpiceBrush"), Res("BorderBrush", "SpiceBrush"),
          Res("Foreground", "Ink900Brush")}},
        {"QLineEdit, QPlainTextEdit",
         {Res("Background", "Ink900Brush"), Res("BorderBrush", "HairBrush"),
          Val("BorderThickness", Thickness(1)), Val("CornerRadius", 0), Res("Foreground", "Sand100Brush"),
          Res("FontFamily", "BodyFont"), Val("FontWeight", 300), Res("SelectionBrush", "SpiceDeepBrush")}},
        {"QLineEdit:focus, QPlainTextEdit:focus", {Res("BorderBrush", "SpiceBrush")}},
        {"QComboBox",
         {Res("Background", "Ink900Brush"), Res("BorderBrush", "HairBrush"),
          Val("BorderThickness", Thickness(1)), Val("CornerRadius", 0), Res("Foreground", "Sand100Brush"),
          Res("FontFamily", "BodyFont"), Val("FontWeight", 300), Val("Padding", Thickness(10, 5, 10, 5))}},
        {"QCheckBox",
         {Res("Foreground", "Sand300Brush"), Res("FontFamily", "BodyFont"), Val("FontWeight", 300)}},
        // The box itself as the theme draws it from the palette: an outline, filled with the accent
        // once checked.
        {"QCheckBox::indicator",
         {Val("width", "14px"), Val("height", "14px"), Val("BorderThickness", Thickness(1)),
          Res("BorderBrush", "Sand300Brush"), Val("Background", Transparent())}},
        {"QCheckBox::indicator:checked",
         {Res("BorderBrush", "SpiceBrush"), Res("Background", "SpiceBrush"),
          Val("image", "url(:/Assets/check.png)")}},
        {"QLabel",
         {Res("FontFamily", "BodyFont"), Val("FontWeight", 300), Res("Foreground", "Sand300Brush")}},
        // The selected tab's pipe is its bottom border; every tab keeps a clear one so text stays put.
        {"QTabBar::tab",
         {Val("Padding", Thickness(14, 8, 14, 8)), Val("MinHeight", 0), Val("Background", Transparent()),
          Val("BorderThickness", Thickness(0, 0, 0, 2)), Val("BorderBrush", Transparent())}},
        {"QTabBar", {Res("FontFamily", "BodyFont"), Val("FontWeight", 300), Val("FontSize", 12)}},
        {"QTabBar::tab", {Res("Foreground", "Sand500Brush")}},
        {"QTabBar", {Val("LetterSpacing", 2)}},
        {"QTabBar::tab:selected", {Res("Foreground", "Sand100Brush")}},
        {"QTabBar::tab:selected", {Res("BorderBrush", "SpiceBrush")}},
        {"QTabWidget::pane", {Val("BorderThickness", Thickness(0))}},
        {"QTableView",
         {Val("Background", Transparent()), Val("BorderThickness", Thickness(0)), Val("ShowGrid", false),
          Res("Foreground", "Sand300Brush"), Res("FontFamily", "BodyFont"), Val("FontWeight", 300),
          Val("outline", "0")}},
        {"QTableView::item",
         {Val("BorderThickness", Thickness(0, 0, 0, 1)), Res("BorderBrush", "HairBrush")}},
        {"QHeaderView::section",
         {Val("Background", Transparent()), Res("BorderBrush", "HairBrush"),
          Val("BorderThickness", Thickness(0, 0, 0, 1)), Res("Foreground", "Sand500Brush"),
          Val("Padding", Thickness(4, 4, 4, 4))}},
        {"QHeaderView", {Val("Background", Transparent()), Val("FontSize", 11), Val("FontWeight", 500)}},
        {"QHeaderView", {Val("FontWeight", 500), Val("LetterSpacing", 2)}},
        {"QTableView::item:selected", {Res("Background", "Dune700Brush"), Res("Foreground", "Sand300Brush")}},
        // The focus frame of a cell, or of a list's row, shows only while keyboard focus is being
        // shown.
        {"QTableView:focus-visible::item:focus, QListView:focus-visible::item:focus",
         {Res("BorderBrush", "SpiceBrush"), Val("BorderThickness", Thickness(1))}},
        // The news pane's frame while keyboard focus is shown there; the pane draws it over its
        // edge, so the text keeps its place.
        {"QTextBrowser:focus-visible",
         {Res("BorderBrush", "SpiceBrush"), Val("BorderThickness", Thickness(1))}},
        {"QProgressBar",
         {Res("Background", "Ink900Brush"), Val("BorderThickness", Thickness(0)), Val("CornerRadius", 0),
          Val("MinHeight", 4), Val("Height", 4), Val("TextVisible", false)}},
        {"QProgressBar::chunk", {Res("Background", "SpiceBrush"), Val("CornerRadius", 0)}},
        {"QFrame.MainBox",
         {Res("Background", "GlassBrush"), Res("BorderBrush", "HairBrush"),
          Val("BorderThickness", Thickness(1)), Val("CornerRadius", 0), Val("Margin", Thickness(5)),
          Val("Padding", Thickness(12))}},
    };
}

// Heading labels step down from 32 to 20 to 15 in the display font, all in Sand100. Kicker is the
// small body-font label at size 11 and weight 500 in Sand500. Its letter spacing comes in a second
// row with the same selector.
std::vector<StyleRow> TypeRows() {
    return {
        {"QLabel.H1",
         {Res("FontFamily", "DisplayFont"), Val("FontSize", 32), Res("Foreground", "Sand100Brush")}},
        {"QLabel.H2",
         {Res("FontFamily", "DisplayFont"), Val("FontSize", 20), Res("Foreground", "Sand100Brush")}},
        {"QLabel.H3",
         {Res("FontFamily", "DisplayFont"), Val("FontSize", 15), Res("Foreground", "Sand100Brush")}},
        {"QLabel.Kicker",
         {Res("FontFamily", "BodyFont"), Val("FontSize", 11), Val("FontWeight", 500),
          Res("Foreground", "Sand500Brush")}},
        {"QLabel.Kicker", {Val("LetterSpacing", 3)}},
    };
}

// Selectors name the element kinds of the Markdown view: CTextBlock a text block, CBold bold text,
// CHyperlink a link, CCode inline code, TextBlock the text of a code block, Border.CodeBlock and
// Border.Blockquote the frames of code blocks and quotes. Types match exactly.
std::vector<StyleRow> MarkdownRows() {
    // Heading sizes fall 18, 16, 14 with a top margin twice the bottom one, and levels 4 to 6
    // share one body-font row at weight 500. In Thickness the fourth value is the bottom, as the
    // tab pipe shows, so ListMarker's Thickness(0, 0, 6, 0) is a right margin of 6. MarkdownView
    // reads that as the gap between marker and text. A quote's bar is its 2-wide left border
    // followed by 10 of padding, so nested bars stand 12 apart. Border.CodeBlock TextBlock is a
    // descendant selector that reaches only text inside a code-block frame.
    return {
        {"CTextBlock",
         {Res("FontFamily", "BodyFont"), Val("FontWeight", 300), Val("FontSize", 14),
          Res("Foreground", "Sand300Brush")}},
        {"CBold", {Val("FontWeight", 500), Res("Foreground", "Sand100Brush")}},
        {"CTextBlock.Heading1",
         {Res("FontFamily", "DisplayFont"), Val("FontSize", 18), Res("Foreground", "Sand100Brush"),
          Val("Margin", Thickness(0, 12, 0, 6))}},
        {"CTextBlock.Heading2",
         {Res("FontFamily", "DisplayFont"), Val("FontSize", 16), Res("Foreground", "Sand100Brush"),
          Val("Margin", Thickness(0, 10, 0, 5))}},
        {"CTextBlock.Heading3",
         {Res("FontFamily", "DisplayFont"), Val("FontSize", 14), Res("Foreground", "Sand100Brush"),
          Val("Margin", Thickness(0, 8, 0, 4))}},
        {"CTextBlock.Heading4, CTextBlock.Heading5, CTextBlock.Heading6",
         {Res("FontFamily", "BodyFont"), Val("FontWeight", 500), Val("FontSize", 14),
          Res("Foreground", "Sand100Brush"), Val("Margin", Thickness(0, 6, 0, 3))}},
        {"CHyperlink", {Res("Foreground", "SpiceBrush")}},
        {"CCode", {Res("Foreground", "Sand100Brush"), Res("Background", "Ink900Brush")}},
        {"Border.CodeBlock",
         {Res("Background", "Ink900Brush"), Res("BorderBrush", "HairBrush"),
          Val("BorderThickness", Thickness(1)), Val("Padding", Thickness(8))}},
        {"Border.CodeBlock TextBlock", {Res("Foreground", "Sand100Brush"), Val("FontSize", 12.5)}},
        {"Border.Blockquote",
         {Res("BorderBrush", "SpiceDeepBrush"), Val("BorderThickness", Thickness(2, 0, 0, 0)),
          Val("Padding", Thickness(10, 2, 0, 2))}},
        {"Border.Blockquote CTextBlock", {Res("Foreground", "Sand300Brush")}},
        {"CTextBlock.Paragraph", {Val("Margin", Thickness(0, 0, 0, 8))}},
        {"CTextBlock.ListMarker", {Val("Margin", Thickness(0, 0, 6, 0)), Res("Foreground", "Sand500Brush")}},
    };
}

// Controls and Type name no prefixes, so their tables are empty. Markdown maps ct to the twk::ui
// namespace under the name twk_ui, where its element types such as CTextBlock are found.
XamlNamespaceInfo controlsNamespaces{[] { return NamespaceTable{}; }};
XamlNamespaceInfo typeNamespaces{[] { return NamespaceTable{}; }};
XamlNamespaceInfo markdownNamespaces{[] {
    return NamespaceTable{{QStringLiteral("ct"), {{QStringLiteral("twk::ui"), QStringLiteral("twk_ui")}}}};
}};

// The populate lambda captures only the two function pointers. It reaches its unit through self()
// when it runs, and by then the accessor's static already holds the registered unit.
XamlUnit MakeUnit(const char* path, const XamlNamespaceInfo* namespaces, std::vector<StyleRow> (*rows)(),
                  const XamlUnit& (*self)()) {
    return XamlLoader::Registered({QStringLiteral("TWK.Launcher"), QLatin1String(path), QString(), namespaces,
                                   [rows, self](const IServiceProvider* provider, QObject* root) {
                                       // The root is expected to be the StyleList that Load
                                       // creates; qobject_cast yields null for any other object.
                                       auto* list = qobject_cast<StyleList*>(root);
                                       PopulateUnit(self(), provider, list,
                                                    [&](XamlIlContext::ContextBase& context) {
                                                        // rows() builds the table afresh on every populate,
                                                        // so each loaded list gets its own copy, and its Res
                                                        // setters are resolved through this context at load
                                                        // time.
                                                        PopulateStyleRows(context, *list, rows());
                                                    });
                                   }});
}

} // namespace

// The unit is registered once, on the first call; every later call returns the same object.
const XamlUnit& LauncherStyles::Controls() {
    static const XamlUnit unit = MakeUnit("/Styles/Controls", &controlsNamespaces, &ControlsRows, &Controls);
    return unit;
}

const XamlUnit& LauncherStyles::Type() {
    static const XamlUnit unit = MakeUnit("/Styles/Type", &typeNamespaces, &TypeRows, &Type);
    return unit;
}

const XamlUnit& LauncherStyles::Markdown() {
    static const XamlUnit unit = MakeUnit("/Styles/Markdown", &markdownNamespaces, &MarkdownRows, &Markdown);
    return unit;
}

StyleList* LauncherStyles::Load(const XamlUnit& unit, QObject* parent) {
    // A sheet that fails to load (a resource it names is missing) leaves no half-built list behind.
    auto list = std::make_unique<StyleList>(parent);
    XamlLoader::Load(unit, list.get());
    // Ownership passes to parent, or to the caller when parent is null; release comes only after
    // XamlLoader::Load has returned.
    return list.release();
}

} // namespace twk::ui
