/*
 * Keeps a process-wide registry of units, keyed by address and indexed by view class. Loading
 * finds a unit by the root's class and runs its routine under a new name scope. When an override
 * is registered, loading hands the whole work to it instead.
 */
#include "ui/XamlLoader.h"

#include <map>

namespace twk::ui {

namespace {

struct Registry {
    std::map<QString, XamlUnit> byAddress;
    // Maps a class to an address rather than to a unit, so re-registering an address also updates
    // what FindByClass returns.
    std::map<QString, QString> addressByClass;
    XamlLoader::LoadOverride loadOverride;
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

// The provider a unit's routine starts from: it offers the new name scope and nothing else.
class RootServiceProvider : public IServiceProvider {
public:
    explicit RootServiceProvider(NameScope* scope) : scope_(scope) {}
    void* GetService(const std::type_info& type) const override {
        return type == typeid(NameScope) ? scope_ : nullptr;
    }

private:
    NameScope* scope_;
};

} // namespace

void XamlLoader::Register(XamlUnit unit) {
    auto& registry = TheRegistry();
    const QString address = unit.BaseUri();
    // Sheets and dictionaries have an empty class name and can only be found by address.
    if (!unit.className.isEmpty()) {
        registry.addressByClass[unit.className] = address;
    }
    // The map node is kept when the unit is replaced, so a pointer returned earlier for this
    // address now refers to the new unit.
    registry.byAddress.insert_or_assign(address, std::move(unit));
}

const XamlUnit* XamlLoader::FindByAddress(const QString& address) {
    auto& registry = TheRegistry();
    const auto it = registry.byAddress.find(address);
    return it == registry.byAddress.end() ? nullptr : &it->second;
}

const XamlUnit* XamlLoader::FindByClass(const QString& className) {
    auto& registry = TheRegistry();
    const auto it = registry.addressByClass.find(className);
    return it == registry.addressByClass.end() ? nullptr : FindByAddress(it->second);
}

void XamlLoader::Load(QObject* root) {
    // Uses the most-derived class as Qt's meta-object reports it.
    const QString className = QString::fromLatin1(root->metaObject()->className());
    const XamlUnit* unit = FindByClass(className);
    if (!unit) {
        throw InvalidOperationException("No compiled view is registered for class " +
                                        className.toStdString() + ".");
    }
    Load(*unit, root);
}

void XamlLoader::Load(const XamlUnit& unit, QObject* root) {
    // With an override, no scope or root provider is created at all.
    if (const auto& loadOverride = TheRegistry().loadOverride) {
        loadOverride(unit, root);
        return;
    }
    auto scope = std::make_unique<NameScope>();
    RootServiceProvider provider(scope.get());
    unit.populate(&provider, root);
    // Once the scope has a QObject parent, that parent owns it. Otherwise, as for a root that is
    // not a widget, the unique_ptr deletes it here.
    if (scope->parent()) {
        scope.release(); // owned by the root it was attached to
    }
}

void XamlLoader::SetLoadOverride(LoadOverride loadOverride) {
    TheRegistry().loadOverride = std::move(loadOverride);
}

void RegisterName(XamlIlContext::ContextBase& context, const QString& name, QObject* element) {
    // The object name is set even when the context has no scope.
    element->setObjectName(name);
    if (NameScope* scope = context.Scope()) {
        scope->Register(name, element);
    }
}

} // namespace twk::ui
