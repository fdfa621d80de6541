#pragma once

#include "support/Exceptions.h"
#include "ui/NameScope.h"
#include "ui/XamlIlContext.h"
#include "ui/XamlNamespaceInfo.h"

#include <QWidget>

#include <functional>
#include <memory>

namespace twk::ui {

// A view, style sheet or resource dictionary built by a routine in code. The routine creates the
// unit's elements and sets their properties; resource references go through its loading context.
struct XamlUnit {
    using Routine = std::function<void(const IServiceProvider* parentServiceProvider, QObject* root)>;

    QString assembly;  // "TWK.Launcher"
    QString path;      // "/Styles/Eclipse"
    QString className; // the view class (QMetaObject::className), empty for sheets and dictionaries
    const XamlNamespaceInfo* namespaces = nullptr;
    Routine populate;

    // "avares://TWK.Launcher/Styles/Eclipse"
    QString BaseUri() const { return QStringLiteral("avares://") + assembly + path; }
};

// The units of the program and the index from view class to unit.
class XamlLoader {
public:
    using LoadOverride = std::function<void(const XamlUnit& unit, QObject* root)>;

    // A unit registered again under the same address replaces the earlier one.
    static void Register(XamlUnit unit);
    // Registers the unit and gives it back, for units defined once as function statics.
    static XamlUnit Registered(XamlUnit unit) {
        Register(unit);
        return unit;
    }
    // By the unit's address ("avares://TWK.Launcher/Styles/Eclipse").
    static const XamlUnit* FindByAddress(const QString& address);
    static const XamlUnit* FindByClass(const QString& className);

    // Loads the unit indexed for the root's class; fails with an invalid-operation failure when
    // the class has none.
    static void Load(QObject* root);
    // Runs a unit's routine under a new name scope, or the override when one is registered.
    static void Load(const XamlUnit& unit, QObject* root);

    static void SetLoadOverride(LoadOverride loadOverride);
};

// The steps every routine shares around its own element building: the context with the unit's
// namespace table and address, the root pushed while the body runs, the names attached to a root
// widget and completed.
template <class TRoot, class Body>
void PopulateUnit(const XamlUnit& unit, const IServiceProvider* parentServiceProvider, TRoot* root,
                  Body&& body) {
    XamlIlContext::Context<TRoot> context(parentServiceProvider, {unit.namespaces}, unit.BaseUri());
    context.SetRootObject(root);
    context.PushParent(root);
    body(context);
    context.PopParent();
    if (NameScope* scope = context.Scope()) {
        if (auto* widget = qobject_cast<QWidget*>(root)) {
            scope->AttachTo(widget);
        }
        scope->Complete();
    }
}

// The context of one build of a unit's deferred content: the unit's address and the provider the
// content was handed; that provider's root object, which must be a TRoot, becomes the root.
template <class TRoot>
std::unique_ptr<XamlIlContext::Context<TRoot>> DeferredContext(const XamlUnit& unit,
                                                               const IServiceProvider& provider) {
    auto context = std::make_unique<XamlIlContext::Context<TRoot>>(
        &provider, std::vector<const XamlNamespaceInfo*>{unit.namespaces}, unit.BaseUri());
    if (const auto* rootProvider = provider.GetService<IRootObjectProvider>()) {
        if (QObject* root = rootProvider->RootObject()) {
            auto* typed = qobject_cast<TRoot*>(root);
            if (!typed) {
                throw InvalidCastException(std::string("Unable to cast object of type '") +
                                           root->metaObject()->className() + "' to type '" +
                                           TRoot::staticMetaObject.className() + "'.");
            }
            context->SetRootObject(typed);
        }
    }
    return context;
}

// Gives an element its name in the view's scope and as its object name.
void RegisterName(XamlIlContext::ContextBase& context, const QString& name, QObject* element);

} // namespace twk::ui
