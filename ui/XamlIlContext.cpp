/*
 * Implements the loading context's service lookup and its stack of elements under construction.
 * GetService answers with the context's own interfaces and its separate type resolver, takes the
 * namespace table from the first non-null static provider, and passes every other request to the
 * caller's provider. PushParent and PopParent must be paired; they keep the innermost element as
 * the value target. Root and parent queries fall back to the caller's provider, so the context of
 * a deferred build also sees the elements of the load that started it.
 */
#include "ui/XamlIlContext.h"

#include "support/Exceptions.h"
#include "ui/NameScope.h"
#include "ui/XamlNamespaceInfo.h"

namespace twk::ui {

// Answers type-name resolution only, from the unit's prefix table.
class XamlIlContext::ContextBase::TypeResolver : public IXamlTypeResolver {
public:
    explicit TypeResolver(const ContextBase& owner) : owner_(owner) {}

    std::vector<TypeReference> Resolve(const QString& qualifiedTypeName) const override {
        // Splits at the first colon only: "local:Foo" gives prefix "local" and name "Foo";
        // "Button" gives the empty prefix and matches the table's unprefixed entry; "a:b:c" gives
        // prefix "a" and name "b:c".
        const qsizetype colon = qualifiedTypeName.indexOf(u':');
        const QString prefix = colon < 0 ? QString() : qualifiedTypeName.left(colon);
        const QString name = colon < 0 ? qualifiedTypeName : qualifiedTypeName.mid(colon + 1);
        std::vector<TypeReference> candidates;
        // The table is asked of the owning context, so it comes from a static provider or else
        // from the caller's provider.
        const auto* info = owner_.GetService<IXmlNamespaceInfoProvider>();
        if (!info) {
            return candidates;
        }
        for (const auto& [tablePrefix, entries] : info->XmlNamespaces()) {
            // The first entry with the prefix wins and the search stops, so a later duplicate
            // prefix is never read. Candidates keep the entry order.
            if (tablePrefix == prefix) {
                for (const auto& entry : entries) {
                    candidates.push_back({entry.ns, entry.library, name});
                }
                break;
            }
        }
        return candidates;
    }

private:
    const ContextBase& owner_;
};

// A caller's parent stack that only offers deferred reading, read at once.
class XamlIlContext::ContextBase::EagerWrapper : public IEagerParentStackProvider {
public:
    // The stack is copied once, here, so later pushes and pops on the inner provider are not seen.
    // The copy already holds the whole chain, which is why there is no provider below it.
    explicit EagerWrapper(const IParentStackProvider& inner) : parents_(inner.Parents()) {}
    std::vector<QObject*> Parents() const override { return parents_; }
    const std::vector<QObject*>& DirectParents() const override { return parents_; }
    const IEagerParentStackProvider* ParentProvider() const override { return nullptr; }

private:
    std::vector<QObject*> parents_;
};

XamlIlContext::ContextBase::ContextBase(const IServiceProvider* parentServiceProvider,
                                        std::vector<const XamlNamespaceInfo*> staticProviders,
                                        std::optional<QString> baseUri)
    : parentServiceProvider_(parentServiceProvider), staticProviders_(std::move(staticProviders)),
      baseUri_(std::move(baseUri)) {
    // The name scope is taken once. Without a parent provider it stays null, and RegisterName then
    // only sets object names.
    if (parentServiceProvider_) {
        nameScope_ = parentServiceProvider_->GetService<NameScope>();
    }
    // The resolver keeps a reference to this context, which is one reason the context cannot be
    // copied.
    innerProvider_ = std::make_unique<TypeResolver>(*this);
}

XamlIlContext::ContextBase::~ContextBase() = default;

void XamlIlContext::ContextBase::PushParent(QObject* element) {
    parentStack_.push_back(element);
    // The value target follows the innermost element. TargetProperty is not touched by a push or a
    // pop.
    targetObject_ = element;
}

void XamlIlContext::ContextBase::PopParent() {
    if (parentStack_.empty()) {
        throw ArgumentOutOfRangeException("index", "No element is under construction.");
    }
    parentStack_.pop_back();
    // After a pop the target is the new innermost element, or null once the root has been popped.
    targetObject_ = parentStack_.empty() ? nullptr : parentStack_.back();
}

void* XamlIlContext::ContextBase::GetService(const std::type_info& type) const {
    if (type == typeid(IXamlTypeResolver)) {
        return static_cast<IXamlTypeResolver*>(innerProvider_.get());
    }
    // GetService is const but hands out services callers may use as non-const, so the context
    // casts away its own constness.
    auto* self = const_cast<ContextBase*>(this);
    if (type == typeid(IRootObjectProvider)) {
        return static_cast<IRootObjectProvider*>(self);
    }
    if (type == typeid(IParentStackProvider)) {
        return static_cast<IParentStackProvider*>(self);
    }
    if (type == typeid(IEagerParentStackProvider)) {
        return static_cast<IEagerParentStackProvider*>(self);
    }
    if (type == typeid(ITypeDescriptorContext)) {
        return static_cast<ITypeDescriptorContext*>(self);
    }
    if (type == typeid(IProvideValueTarget)) {
        return static_cast<IProvideValueTarget*>(self);
    }
    if (type == typeid(IUriContext)) {
        return static_cast<IUriContext*>(self);
    }
    if (type == typeid(IXmlNamespaceInfoProvider)) {
        // Null entries are skipped. If every entry is null, or there are none, the request falls
        // through to the caller's provider below.
        for (const auto* info : staticProviders_) {
            if (info) {
                return const_cast<IXmlNamespaceInfoProvider*>(
                    static_cast<const IXmlNamespaceInfoProvider*>(info));
            }
        }
    }
    // A NameScope request, for example, ends here and is answered by the provider the loader
    // started from.
    return parentServiceProvider_ ? parentServiceProvider_->GetService(type) : nullptr;
}

QObject* XamlIlContext::ContextBase::RootObject() const {
    // A root set on this context takes priority. Otherwise a deferred context without a root
    // reports its caller's root.
    if (root_) {
        return root_;
    }
    if (parentServiceProvider_) {
        if (const auto* provider = parentServiceProvider_->GetService<IRootObjectProvider>()) {
            return provider->RootObject();
        }
    }
    return nullptr;
}

std::vector<QObject*> XamlIlContext::ContextBase::Parents() const {
    // Innermost first: a stack of [root, panel, button] gives [button, panel, root], followed by
    // the caller's own parents.
    std::vector<QObject*> parents(parentStack_.rbegin(), parentStack_.rend());
    if (parentServiceProvider_) {
        if (const auto* outer = parentServiceProvider_->GetService<IParentStackProvider>()) {
            const auto more = outer->Parents();
            parents.insert(parents.end(), more.begin(), more.end());
        }
    }
    return parents;
}

const IEagerParentStackProvider* XamlIlContext::ContextBase::ParentProvider() const {
    if (!parentServiceProvider_) {
        return nullptr;
    }
    // An eager provider from the caller is returned as it is. A deferred one is wrapped on the
    // first call and the wrapper is cached, so later calls return the same snapshot.
    if (const auto* eager = parentServiceProvider_->GetService<IEagerParentStackProvider>()) {
        return eager;
    }
    if (const auto* deferred = parentServiceProvider_->GetService<IParentStackProvider>()) {
        if (!parentProvider_) {
            parentProvider_ = std::make_unique<EagerWrapper>(*deferred);
        }
        return parentProvider_.get();
    }
    return nullptr;
}

} // namespace twk::ui
