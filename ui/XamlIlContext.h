#pragma once

#include "ui/XamlServices.h"

#include <memory>

namespace twk::ui {

class NameScope;
class XamlNamespaceInfo;

// The loading context of a view or style unit: the service provider its resource look-ups and
// type names go through while the unit's routine builds its elements, one per load and one per
// build of deferred content (a lazily created resource).
struct XamlIlContext {
    class ContextBase : public IServiceProvider,
                        public IRootObjectProvider,
                        public IEagerParentStackProvider,
                        public ITypeDescriptorContext,
                        public IProvideValueTarget,
                        public IUriContext {
    public:
        ContextBase(const IServiceProvider* parentServiceProvider,
                    std::vector<const XamlNamespaceInfo*> staticProviders, std::optional<QString> baseUri);
        ~ContextBase() override;
        ContextBase(const ContextBase&) = delete;
        ContextBase& operator=(const ContextBase&) = delete;

        void PushParent(QObject* element);
        // Fails with an out-of-range failure when nothing is under construction.
        void PopParent();

        using IServiceProvider::GetService;
        void* GetService(const std::type_info& type) const override;

        QObject* RootObject() const override;
        QObject* IntermediateRootObject() const override { return intermediateRoot_; }

        std::vector<QObject*> Parents() const override;
        const std::vector<QObject*>& DirectParents() const override { return parentStack_; }
        const IEagerParentStackProvider* ParentProvider() const override;

        QObject* Container() const override { return nullptr; }
        QObject* TargetObject() const override { return targetObject_; }
        const PropertyDescriptor* TargetProperty() const override { return targetProperty_; }
        void SetTargetProperty(const PropertyDescriptor* property) { targetProperty_ = property; }
        std::optional<QString> BaseUri() const override { return baseUri_; }

        const IServiceProvider* ParentServiceProvider() const { return parentServiceProvider_; }
        // The scope the caller's provider supplied, or nullptr.
        NameScope* Scope() const { return nameScope_; }

    protected:
        void SetRoot(QObject* root) {
            root_ = root;
            intermediateRoot_ = root;
        }
        QObject* StoredRoot() const { return root_; }

    private:
        class TypeResolver;
        class EagerWrapper;

        QObject* root_ = nullptr;
        QObject* intermediateRoot_ = nullptr;
        const IServiceProvider* parentServiceProvider_;
        std::unique_ptr<TypeResolver> innerProvider_;
        std::vector<const XamlNamespaceInfo*> staticProviders_;
        std::vector<QObject*> parentStack_;
        QObject* targetObject_ = nullptr;
        const PropertyDescriptor* targetProperty_ = nullptr;
        std::optional<QString> baseUri_;
        NameScope* nameScope_ = nullptr;
        mutable std::unique_ptr<EagerWrapper> parentProvider_;
    };

    // The context typed by the unit's root element.
    template <class TRoot> class Context : public ContextBase {
    public:
        using ContextBase::ContextBase;

        void SetRootObject(TRoot* root) { SetRoot(root); }
        TRoot* Root() const { return static_cast<TRoot*>(StoredRoot()); }
    };
};

} // namespace twk::ui
