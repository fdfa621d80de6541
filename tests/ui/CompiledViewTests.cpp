/*
 * Exercises the compiled-view runtime: the loading context that tracks parents, services and the
 * root object during a load; the typed setters that apply values or bindings to brushes, widgets
 * and item properties; the index that loads a widget through the unit registered for its class;
 * and style rows filled from resources. Small QObject models stand in for view models and item
 * widgets, so bindings are observed by reading properties, widget text or local styling
 * declarations. Two parameterised suites run every setter through the same binding check and every
 * wrong kind of value through the same failure check. PrintTo gives each case its own name in the
 * output.
 */
#include "UiTestApp.h"

#include "support/Exceptions.h"
#include "ui/Binding.h"
#include "ui/ResourceDictionary.h"
#include "ui/StyleRows.h"
#include "ui/Styling.h"
#include "ui/XamlDynamicSetters.h"
#include "ui/XamlIlHelpers.h"
#include "ui/XamlLoader.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace twk::ui {
namespace {

using Context = XamlIlContext::Context<QObject>;

// The namespace table for the test unit: prefix vm maps to twk::launcher with no library, and d
// maps to no namespace at all. The lambda is the builder, run only when the table is first asked
// for.
XamlNamespaceInfo viewNamespaces{[] {
    return NamespaceTable{
        {QStringLiteral("vm"), {{QStringLiteral("twk::launcher"), std::nullopt}}},
        {QStringLiteral("d"), {}},
    };
}};

// A provider that offers nothing, or only a root object.
class PlainProvider : public IServiceProvider, public IRootObjectProvider {
public:
    explicit PlainProvider(QObject* root = nullptr) : root_(root) {}
    void* GetService(const std::type_info& type) const override {
        // Only with a root does the provider answer, and only for IRootObjectProvider; it never
        // offers a parent stack, which the parent-chain test relies on.
        if (root_ && type == typeid(IRootObjectProvider)) {
            // GetService is const but must hand out a non-const interface pointer, hence the
            // const_cast.
            return static_cast<IRootObjectProvider*>(const_cast<PlainProvider*>(this));
        }
        return nullptr;
    }
    QObject* RootObject() const override { return root_; }
    QObject* IntermediateRootObject() const override { return root_; }

private:
    QObject* root_;
};

// The target object is the top of the parent stack. Popping the last parent leaves no target, and
// popping an empty stack throws instead of doing nothing.
TEST(LoadingContextTest, PushAndPopTrackTheTargetObject) {
    QObject root, child;
    Context context(nullptr, {}, std::nullopt);
    context.PushParent(&root);
    context.PushParent(&child);
    EXPECT_EQ(context.TargetObject(), &child);
    context.PopParent();
    EXPECT_EQ(context.TargetObject(), &root);
    context.PopParent(); // the only element
    EXPECT_EQ(context.TargetObject(), nullptr);
    EXPECT_TRUE(context.DirectParents().empty());
    EXPECT_THROW(context.PopParent(), ArgumentOutOfRangeException);
}

// Parents lists the context's own stack innermost first, then continues into the calling context's
// stack. Pushing a, b outside and c, d inside gives d, c, b, a.
TEST(LoadingContextTest, ParentsRunInnermostFirstIntoTheCallersStack) {
    QObject a, b, c, d;
    Context outer(nullptr, {}, std::nullopt);
    outer.PushParent(&a);
    outer.PushParent(&b);
    Context inner(&outer, {}, std::nullopt);
    inner.PushParent(&c);
    inner.PushParent(&d);
    EXPECT_EQ(inner.Parents(), (std::vector<QObject*>{&d, &c, &b, &a}));
    EXPECT_EQ(inner.ParentProvider(), &outer);

    // A caller's provider without a parent stack: the parents end with the context's own.
    PlainProvider nothing;
    Context alone(&nothing, {}, std::nullopt);
    alone.PushParent(&c);
    EXPECT_EQ(alone.Parents(), std::vector<QObject*>{&c});
    // The caller offers no parent stack, so the context has no parent provider and the chain stops
    // at its own parents.
    EXPECT_EQ(alone.ParentProvider(), nullptr);
}

// The context answers the root, parent-stack and value-target services itself. It reports the base
// URI it was built with, a type descriptor with no container, and the unit's namespace info. Types
// it does not serve, NameScope and plain QObject, come back null instead of throwing.
TEST(LoadingContextTest, ServicesAreAnsweredInOrderAndAnUnansweredLookUpGivesNothing) {
    Context context(nullptr, {&viewNamespaces}, QStringLiteral("avares://TWK.Launcher/Views/Test"));
    EXPECT_EQ(context.GetService<IRootObjectProvider>(), &context);
    EXPECT_EQ(context.GetService<IParentStackProvider>(), &context);
    EXPECT_EQ(context.GetService<IProvideValueTarget>(), &context);
    EXPECT_EQ(context.GetService<IUriContext>()->BaseUri(),
              QStringLiteral("avares://TWK.Launcher/Views/Test"));
    EXPECT_EQ(context.GetService<ITypeDescriptorContext>()->Container(), nullptr);
    EXPECT_EQ(context.GetService<IXmlNamespaceInfoProvider>(), &viewNamespaces);
    EXPECT_EQ(context.GetService<NameScope>(), nullptr);
    EXPECT_EQ(context.GetService<QObject>(), nullptr);

    // The context answers for the root itself, yet takes the root object from its caller until
    // it has one of its own.
    QObject callersRoot, ownRoot;
    PlainProvider caller(&callersRoot);
    Context deferred(&caller, {}, std::nullopt);
    EXPECT_EQ(deferred.GetService<IRootObjectProvider>(), &deferred);
    // With no root of its own, the context reports the caller's root.
    EXPECT_EQ(deferred.RootObject(), &callersRoot);
    deferred.SetRootObject(&ownRoot);
    EXPECT_EQ(deferred.RootObject(), &ownRoot);
    EXPECT_EQ(deferred.IntermediateRootObject(), &ownRoot);
}

// A prefixed name resolves against every namespace of that prefix. An unprefixed name yields one
// reference per standard namespace. A prefix with no namespaces, or an unknown prefix, yields an
// empty list instead of an error.
TEST(LoadingContextTest, TypeNamesResolveThroughTheUnitsPrefixes) {
    Context context(nullptr, {&viewNamespaces}, std::nullopt);
    const auto* resolver = context.GetService<IXamlTypeResolver>();
    ASSERT_NE(resolver, nullptr);
    EXPECT_EQ(resolver->Resolve(QStringLiteral("vm:MainWindowViewModel")),
              (std::vector<TypeReference>{
                  {QStringLiteral("twk::launcher"), std::nullopt, QStringLiteral("MainWindowViewModel")}}));
    const auto standard = resolver->Resolve(QStringLiteral("QPushButton"));
    ASSERT_EQ(standard.size(), XamlNamespaceInfo::StandardNamespaces().size());
    // Of the standard namespaces, the third names the Qt6Widgets library.
    EXPECT_EQ(standard[2].library, QStringLiteral("Qt6Widgets"));
    EXPECT_TRUE(resolver->Resolve(QStringLiteral("d:Anything")).empty());
    EXPECT_TRUE(resolver->Resolve(QStringLiteral("nope:Anything")).empty());

    // The table is built once and kept; a unit without one has none.
    int builds = 0;
    // The builder counts its runs to show that asking twice builds the table only once and returns
    // the same object.
    XamlNamespaceInfo counted{[&] {
        ++builds;
        return NamespaceTable{};
    }};
    const NamespaceTable& first = counted.XmlNamespaces();
    EXPECT_EQ(&counted.XmlNamespaces(), &first);
    EXPECT_EQ(builds, 1);
    // The builder returned an empty table, yet the kept table holds two entries, the second with
    // prefix x. So entries are added beyond what the builder gives, while an info with no builder
    // has none.
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[1].first, QStringLiteral("x"));
    EXPECT_TRUE(XamlNamespaceInfo().XmlNamespaces().empty());
}

// The resource key is looked up through the context's parents, here a dictionary pushed as a
// parent. The target property is cleared again after the lookup, both when it succeeds and when it
// throws ArgumentException for a missing key.
TEST(LoadingContextTest, ASetterTakesAResourceWithTheValueAsTargetMeanwhile) {
    ResourceDictionary resources;
    resources.Add(QStringLiteral("Gap"), 12);
    Context context(nullptr, {}, std::nullopt);
    context.PushParent(&resources);
    Setter setter{QStringLiteral("Padding"), QVariant()};
    XamlIlHelpers::SetSetterValueFromResource(context, setter, QStringLiteral("Gap"));
    EXPECT_EQ(XamlIlHelpers::GetSetterValue(setter).toInt(), 12);
    EXPECT_EQ(context.TargetProperty(), nullptr);
    EXPECT_THROW(XamlIlHelpers::SetSetterValueFromResource(context, setter, QStringLiteral("Missing")),
                 ArgumentException);
    EXPECT_EQ(context.TargetProperty(), nullptr);
    const PropertyDescriptor* value = XamlIlHelpers::SetterValueProperty();
    // The descriptor for a setter's Value is one shared object, returned again on each call.
    EXPECT_EQ(value, XamlIlHelpers::SetterValueProperty());
    EXPECT_EQ(value->name, QStringLiteral("Value"));
    EXPECT_EQ(value->typeName, QStringLiteral("object"));
}

// A view model with the two kinds of property views bind to.
class Model : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption NOTIFY CaptionChanged)
    Q_PROPERTY(QVariant SelectedItem READ SelectedItem WRITE SetSelectedItem NOTIFY SelectedItemChanged)
public:
    using QObject::QObject;
    QString Caption() const { return caption_; }
    // Emits only when the caption differs, so setting the same value produces no change
    // notification.
    void SetCaption(const QString& caption) {
        if (caption != caption_) {
            caption_ = caption;
            emit CaptionChanged();
        }
    }
    QVariant SelectedItem() const { return selected_; }
    // Same guard as SetCaption: an equal item is neither stored nor announced.
    void SetSelectedItem(const QVariant& item) {
        if (item != selected_) {
            selected_ = item;
            emit SelectedItemChanged();
        }
    }
signals:
    void CaptionChanged();
    void SelectedItemChanged();

private:
    QString caption_;
    QVariant selected_;
};

// Shows the typed setters' behaviour by kind. A colour makes the brush solid, and the unset marker
// leaves its colour unchanged. A null brush removes the local border colour. A one-way binding
// keeps a button's text in step with the model. A two-way binding carries changes in both
// directions.
TEST(TypedSetterTest, ValuesBindingsAndTheUnsetMarker) {
    test::TestApp();
    QBrush brush;
    XamlDynamicSetters::SolidColorBrush_Color(brush, QColor(Qt::red));
    EXPECT_EQ(brush.color(), QColor(Qt::red));
    EXPECT_EQ(brush.style(), Qt::SolidPattern);
    XamlDynamicSetters::SolidColorBrush_Color(brush, UnsetValue());
    EXPECT_EQ(brush.color(), QColor(Qt::red));

    QWidget border;
    XamlDynamicSetters::Border_BorderBrush(&border, QVariant::fromValue(QBrush(QColor(Qt::blue))));
    EXPECT_EQ(Styling::Local(&border, QStringLiteral("border-color")), QssColor(QColor(Qt::blue)));
    XamlDynamicSetters::Border_BorderBrush(&border, QVariant()); // a brush may be absent
    EXPECT_FALSE(Styling::Local(&border, QStringLiteral("border-color")).has_value());

    Model model;
    model.SetCaption(QStringLiteral("Play"));
    QPushButton button;
    XamlDynamicSetters::ContentControl_Content(&button, QVariant::fromValue(Binding(&model, "Caption")));
    EXPECT_EQ(button.text(), QStringLiteral("Play"));
    model.SetCaption(QStringLiteral("Patch"));
    EXPECT_EQ(button.text(), QStringLiteral("Patch"));
    XamlDynamicSetters::ToolTip_Tip(&button, QVariant());
    EXPECT_TRUE(button.toolTip().isEmpty());

    Model grid; // stands for an item widget offering SelectedItem
    XamlDynamicSetters::DataGrid_SelectedItem(
        &grid, QVariant::fromValue(Binding(&model, "SelectedItem", Binding::Mode::TwoWay)));
    // Two-way: a change on the item side is written back to the model, and a model change reaches
    // the item.
    grid.SetSelectedItem(QStringLiteral("Ashen Reach"));
    EXPECT_EQ(model.SelectedItem(), QStringLiteral("Ashen Reach"));
    model.SetSelectedItem(QStringLiteral("Glasswater"));
    EXPECT_EQ(grid.SelectedItem(), QStringLiteral("Glasswater"));
}

// A view-model property of any kind, for binding each setter's own kind of value.
class Source : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariant Value READ Value WRITE SetValue NOTIFY ValueChanged)
public:
    QVariant Value() const { return value_; }
    // Unlike Model, emits on every call, so a binding is notified even when the same value is set
    // again.
    void SetValue(const QVariant& value) {
        value_ = value;
        emit ValueChanged();
    }
signals:
    void ValueChanged();

private:
    QVariant value_;
};

// One row of the binding suite: the setter to try, the two source values, how to bind a fresh
// target, and how to read what it shows.
struct BoundSetter {
    const char* name;
    QVariant first;  // the source's value when the binding is given
    QVariant second; // the value it changes to
    // Gives the setter a binding on a new target owned by the holder; returns what the target shows.
    std::function<std::function<QVariant()>(QWidget& holder, const QVariant& binding)> bind;
    // What the target shows for a source value.
    std::function<QVariant(const QVariant&)> shown;
    bool follows = true; // false: the target is a value, which takes the source's value once
};

// Lets gtest print a case by its name in failure messages instead of dumping its bytes.
void PrintTo(const BoundSetter& setter, std::ostream* os) {
    *os << setter.name;
}

QVariant Brush(Qt::GlobalColor color) {
    return QVariant::fromValue(QBrush(QColor(color)));
}

// Turns a brush into the QssColor form that Styling::Local reports, so expected and read values
// compare alike.
QVariant AsQss(const QVariant& brush) {
    return QssColor(brush.value<QBrush>().color());
}

QVariant Same(const QVariant& value) {
    return value;
}

// Creates a W owned by the holder, hands the binding to the setter, and returns a reader of the
// target's local styling declaration. The reader gives a null variant when the declaration is
// absent.
template <class W>
std::function<std::function<QVariant()>(QWidget&, const QVariant&)>
BrushOn(void (*setter)(W*, const QVariant&), const char* declaration) {
    return [setter, declaration](QWidget& holder, const QVariant& binding) -> std::function<QVariant()> {
        auto* target = new W(&holder);
        setter(target, binding);
        return [target, declaration] {
            const auto local = Styling::Local(target, QLatin1String(declaration));
            return local ? QVariant(*local) : QVariant();
        };
    };
}

// The target is always a Model, whatever W is; W only fixes the setter's parameter type. The
// reader returns the named property of that Model.
template <class W>
std::function<std::function<QVariant()>(QWidget&, const QVariant&)>
PropertyOn(void (*setter)(W*, const QVariant&), const char* property) {
    return [setter, property](QWidget& holder, const QVariant& binding) -> std::function<QVariant()> {
        auto* target = new Model(&holder);
        setter(target, binding);
        return [target, property] { return target->property(property); };
    };
}

class BoundSetterTest : public ::testing::TestWithParam<BoundSetter> {};

// The source holds the first value when the binding is given, so the target must show it at once.
// After the source changes, a following target shows the second value, while a value-type target
// still shows the first.
TEST_P(BoundSetterTest, ABindingBindsTheProperty) {
    test::TestApp();
    const BoundSetter& setter = GetParam();
    QWidget holder;
    Source source;
    source.SetValue(setter.first);
    const auto shown = setter.bind(holder, QVariant::fromValue(Binding(&source, "Value")));
    EXPECT_EQ(shown(), setter.shown(setter.first));
    source.SetValue(setter.second);
    EXPECT_EQ(shown(), setter.shown(setter.follows ? setter.second : setter.first));
}

INSTANTIATE_TEST_SUITE_P(
    Setters, BoundSetterTest,
    ::testing::Values(
        BoundSetter{"SolidColorBrushColor", QColor(Qt::red), QColor(Qt::blue),
                    [](QWidget&, const QVariant& binding) -> std::function<QVariant()> {
                        // A QBrush is not a QObject, so the holder cannot own it. The shared
                        // pointer keeps the brush alive inside the reader after bind returns.
                        auto brush = std::make_shared<QBrush>();
                        XamlDynamicSetters::SolidColorBrush_Color(*brush, binding);
                        return [brush] { return QVariant(brush->color()); };
                    },
                    Same, false},
        BoundSetter{"TemplatedControlBackground", Brush(Qt::red), Brush(Qt::blue),
                    BrushOn<QWidget>(&XamlDynamicSetters::TemplatedControl_Background, "background-color"),
                    AsQss},
        BoundSetter{"ContentControlContent", QStringLiteral("Play"), QStringLiteral("Patch"),
                    [](QWidget& holder, const QVariant& binding) -> std::function<QVariant()> {
                        auto* button = new QPushButton(&holder);
                        XamlDynamicSetters::ContentControl_Content(button, binding);
                        return [button] { return QVariant(button->text()); };
                    },
                    Same},
        BoundSetter{"TextBlockForeground", Brush(Qt::red), Brush(Qt::blue),
                    BrushOn<QWidget>(&XamlDynamicSetters::TextBlock_Foreground, "color"), AsQss},
        BoundSetter{
            "SelectingItemsControlSelectedItem", QStringLiteral("Ashen Reach"), QStringLiteral("Glasswater"),
            PropertyOn<QObject>(&XamlDynamicSetters::SelectingItemsControl_SelectedItem, "SelectedItem"),
            Same},
        BoundSetter{"BorderBackground", Brush(Qt::red), Brush(Qt::blue),
                    BrushOn<QWidget>(&XamlDynamicSetters::Border_Background, "background-color"), AsQss},
        BoundSetter{"BorderBorderBrush", Brush(Qt::red), Brush(Qt::blue),
                    BrushOn<QWidget>(&XamlDynamicSetters::Border_BorderBrush, "border-color"), AsQss},
        BoundSetter{"PanelBackground", Brush(Qt::red), Brush(Qt::blue),
                    BrushOn<QWidget>(&XamlDynamicSetters::Panel_Background, "background-color"), AsQss},
        BoundSetter{"DataGridSelectedItem", QStringLiteral("Ashen Reach"), QStringLiteral("Glasswater"),
                    PropertyOn<QObject>(&XamlDynamicSetters::DataGrid_SelectedItem, "SelectedItem"), Same},
        BoundSetter{"ToolTipTip", QStringLiteral("Open screenshot"), QStringLiteral("Close"),
                    [](QWidget& holder, const QVariant& binding) -> std::function<QVariant()> {
                        auto* control = new QWidget(&holder);
                        XamlDynamicSetters::ToolTip_Tip(control, binding);
                        return [control] { return QVariant(control->toolTip()); };
                    },
                    Same}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BoundBrushTest, ALaterValueOrBindingReplacesABoundBrush) {
    test::TestApp();
    Source first;
    first.SetValue(Brush(Qt::red));
    Source second;
    second.SetValue(Brush(Qt::green));
    QWidget border;
    XamlDynamicSetters::Border_BorderBrush(&border, QVariant::fromValue(Binding(&first, "Value")));
    // Binding a border brush also sets a solid border style, so the border shows without other
    // styling.
    EXPECT_EQ(Styling::Local(&border, QStringLiteral("border-style")), QStringLiteral("solid"));
    // Binding to the second source replaces the first binding: the later change to the first
    // source must not reach the border.
    XamlDynamicSetters::Border_BorderBrush(&border, QVariant::fromValue(Binding(&second, "Value")));
    first.SetValue(Brush(Qt::blue));
    EXPECT_EQ(Styling::Local(&border, QStringLiteral("border-color")), QssColor(QColor(Qt::green)));
    // A plain value replaces the second binding too, so the second source's later change is
    // ignored.
    XamlDynamicSetters::Border_BorderBrush(&border, Brush(Qt::yellow));
    second.SetValue(Brush(Qt::blue));
    EXPECT_EQ(Styling::Local(&border, QStringLiteral("border-color")), QssColor(QColor(Qt::yellow)));
    // A source holding no brush leaves the sheets' brush in effect.
    XamlDynamicSetters::Border_BorderBrush(&border, QVariant::fromValue(Binding(&second, "Value")));
    // The bound source now holds no brush, so the local border colour is removed rather than set
    // to an empty colour.
    second.SetValue(QVariant());
    EXPECT_FALSE(Styling::Local(&border, QStringLiteral("border-color")).has_value());
}

struct FailureCase {
    const char* name;
    std::function<void()> set;
    bool nullReference; // otherwise an invalid cast
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class TypedSetterFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(TypedSetterFailureTest, AValueOfTheWrongKindFails) {
    test::TestApp();
    // Picks the expected exception by case: null reference for a missing value, invalid cast for a
    // value of the wrong kind.
    if (GetParam().nullReference) {
        EXPECT_THROW(GetParam().set(), NullReferenceException);
    } else {
        EXPECT_THROW(GetParam().set(), InvalidCastException);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, TypedSetterFailureTest,
    ::testing::Values(FailureCase{"ColourFromText",
                                  [] {
                                      QBrush b;
                                      XamlDynamicSetters::SolidColorBrush_Color(b, QStringLiteral("red"));
                                  },
                                  false},
                      FailureCase{"AbsentColour",
                                  [] {
                                      QBrush b;
                                      XamlDynamicSetters::SolidColorBrush_Color(b, QVariant());
                                  },
                                  true},
                      FailureCase{"BackgroundFromColour",
                                  [] {
                                      QWidget w;
                                      XamlDynamicSetters::Panel_Background(&w, QColor(Qt::red));
                                  },
                                  false},
                      FailureCase{"ForegroundFromNumber",
                                  [] {
                                      QLabel l;
                                      XamlDynamicSetters::TextBlock_Foreground(&l, 3);
                                  },
                                  false},
                      FailureCase{"ContentFromText",
                                  [] {
                                      QPushButton b;
                                      XamlDynamicSetters::ContentControl_Content(&b, QStringLiteral("Play"));
                                  },
                                  false},
                      FailureCase{"SelectedItemFromText",
                                  [] {
                                      Model m;
                                      XamlDynamicSetters::SelectingItemsControl_SelectedItem(
                                          &m, QStringLiteral("x"));
                                  },
                                  false}),
    [](const auto& info) { return std::string(info.param.name); });

// A view loaded by its class through the index.
class TestView : public QWidget {
    Q_OBJECT
public:
    // The constructor loads the view's unit itself, so anything the unit's routine throws reaches
    // whoever constructs the view.
    explicit TestView(QVariant caption) : caption_(std::move(caption)) { XamlLoader::Load(this); }
    QVariant caption_;
};

// Builds and registers the unit once, on first call. The routine calls TestViewUnit() again, but
// only when a view loads, after the static is set, so it returns the finished unit. The routine
// pushes the button as parent while its content is set and its name registered, then pops it so
// the stack is balanced.
const XamlUnit& TestViewUnit() {
    static const XamlUnit unit = [] {
        XamlUnit u{QStringLiteral("TWK.Launcher"), QStringLiteral("/Views/TestView"),
                   QString::fromLatin1(TestView::staticMetaObject.className()), &viewNamespaces,
                   [](const IServiceProvider* provider, QObject* root) {
                       auto* view = static_cast<TestView*>(root);
                       PopulateUnit(TestViewUnit(), provider, view, [&](XamlIlContext::ContextBase& context) {
                           auto* layout = new QVBoxLayout(view);
                           auto* button = new QPushButton;
                           context.PushParent(button);
                           XamlDynamicSetters::ContentControl_Content(button, view->caption_);
                           RegisterName(context, QStringLiteral("PlayPatchBtn"), button);
                           layout->addWidget(button);
                           context.PopParent();
                       });
                   }};
        XamlLoader::Register(u);
        return u;
    }();
    return unit;
}

TEST(ViewIndexTest, AViewLoadsThroughTheUnitIndexedForItsClass) {
    test::TestApp();
    // Registers the unit before any TestView is built; without it the load below would find no
    // unit for the class.
    TestViewUnit();
    Model model;
    model.SetCaption(QStringLiteral("Play"));
    TestView view(QVariant::fromValue(Binding(&model, "Caption")));
    EXPECT_EQ(XamlLoader::FindByClass(QString::fromLatin1(TestView::staticMetaObject.className()))->path,
              QStringLiteral("/Views/TestView"));
    NameScope* scope = NameScope::Of(&view);
    ASSERT_NE(scope, nullptr);
    // Once the load has finished, the view's name scope is completed, so registering another name
    // afterwards throws InvalidOperationException.
    EXPECT_TRUE(scope->IsCompleted());
    auto* button = scope->Find<QPushButton>(QStringLiteral("PlayPatchBtn"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("Play"));
    EXPECT_THROW(scope->Register(QStringLiteral("Late"), button), InvalidOperationException);

    // A value of the wrong kind fails the load and reaches the view's creator.
    EXPECT_THROW(TestView(QStringLiteral("not a binding")), InvalidCastException);

    // A class without a unit cannot be loaded.
    QWidget plain;
    EXPECT_THROW(XamlLoader::Load(&plain), InvalidOperationException);

    // A registered override runs instead of the unit's routine.
    const XamlUnit* seen = nullptr;
    // The override receives the unit and root instead of running the unit's routine. It is reset
    // straight after, so later loads use the routine again. The unit it saw is the one found by
    // the view's avares address, and no name scope is made because the routine never ran.
    XamlLoader::SetLoadOverride([&](const XamlUnit& unit, QObject*) { seen = &unit; });
    TestView overridden(QVariant{});
    XamlLoader::SetLoadOverride(nullptr);
    EXPECT_EQ(seen, XamlLoader::FindByAddress(QStringLiteral("avares://TWK.Launcher/Views/TestView")));
    EXPECT_EQ(NameScope::Of(&overridden), nullptr);
}

// A Res row takes the resource's value when the rows are filled, through the dictionary pushed as
// a parent. The style keeps that value, not a live link to the resource.
TEST(StyleRowsTest, ResourceValuesAreTakenOnceWhenTheSheetLoads) {
    ResourceDictionary resources;
    resources.Add(QStringLiteral("Accent"), QColor(Qt::red));
    Context context(nullptr, {}, std::nullopt);
    StyleList list;
    context.PushParent(&resources);
    context.PushParent(&list);
    PopulateStyleRows(context, list,
                      {{"QPushButton.Accent", {Res("Foreground", "Accent"), Val("FontWeight", 500)}}});
    resources.TryGetResource(QStringLiteral("Accent")); // a later change does not reach the style
    ASSERT_EQ(list.Styles().size(), 1u);
    EXPECT_EQ(list.Styles()[0]->Setters()[0].value.value<QColor>(), QColor(Qt::red));
    // The class selector .Accent becomes a [class~="Accent"] attribute match; Foreground is
    // written as color and FontWeight as font-weight.
    EXPECT_EQ(list.ToQss(),
              QStringLiteral(
                  "QPushButton[class~=\"Accent\"] { color: rgba(255, 0, 0, 255); font-weight: 500; }\n"));
    // An empty class name between two dots is a malformed selector and fails with FormatException.
    EXPECT_THROW(Selector::Parse(QStringLiteral("QPushButton..Accent")), FormatException);
}

} // namespace
} // namespace twk::ui

#include "CompiledViewTests.moc"
