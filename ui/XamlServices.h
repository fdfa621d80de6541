#pragma once

#include <QObject>
#include <QString>

#include <optional>
#include <typeinfo>
#include <utility>
#include <vector>

// The services a view's loading routine and its resource look-ups ask each other for. A provider
// answers by type; every one of them may answer "nothing".
namespace twk::ui {

class IServiceProvider {
public:
    virtual ~IServiceProvider() = default;
    // The service of the requested type, or nullptr when this provider offers none.
    virtual void* GetService(const std::type_info& type) const = 0;

    template <class T> T* GetService() const { return static_cast<T*>(GetService(typeid(T))); }
};

// The element a loading routine populates.
class IRootObjectProvider {
public:
    virtual ~IRootObjectProvider() = default;
    virtual QObject* RootObject() const = 0;
    virtual QObject* IntermediateRootObject() const = 0;
};

// The elements under construction, innermost first, continuing into the caller's stack.
class IParentStackProvider {
public:
    virtual ~IParentStackProvider() = default;
    virtual std::vector<QObject*> Parents() const = 0;
};

// A parent stack that can be read without deferral: its own elements and the provider below it.
class IEagerParentStackProvider : public IParentStackProvider {
public:
    virtual const std::vector<QObject*>& DirectParents() const = 0;
    virtual const IEagerParentStackProvider* ParentProvider() const = 0;
};

// Describes a property that a value is being provided for (the target of a resource reference).
struct PropertyDescriptor {
    QString name;
    QString typeName;
};

class IProvideValueTarget {
public:
    virtual ~IProvideValueTarget() = default;
    virtual QObject* TargetObject() const = 0;
    virtual const PropertyDescriptor* TargetProperty() const = 0;
};

class ITypeDescriptorContext {
public:
    virtual ~ITypeDescriptorContext() = default;
    virtual QObject* Container() const = 0;
};

// The address of the unit being loaded, for resolving relative asset paths.
class IUriContext {
public:
    virtual ~IUriContext() = default;
    virtual std::optional<QString> BaseUri() const = 0;
};

// One candidate that a prefixed type name can stand for.
struct TypeReference {
    QString ns;
    std::optional<QString> library;
    QString name;
    bool operator==(const TypeReference&) const = default;
};

// Resolves "prefix:Name" through the unit's namespace table.
class IXamlTypeResolver {
public:
    virtual ~IXamlTypeResolver() = default;
    // The candidates for a type name, in the table's order; empty when the prefix is unknown.
    virtual std::vector<TypeReference> Resolve(const QString& qualifiedTypeName) const = 0;
};

// A namespace (C++ namespace or module) and the library that holds it, absent for our own.
struct NamespaceEntry {
    QString ns;
    std::optional<QString> library;
    bool operator==(const NamespaceEntry&) const = default;
};
using NamespaceTable = std::vector<std::pair<QString, std::vector<NamespaceEntry>>>;

class IXmlNamespaceInfoProvider {
public:
    virtual ~IXmlNamespaceInfoProvider() = default;
    virtual const NamespaceTable& XmlNamespaces() const = 0;
};

class NameScope;

} // namespace twk::ui
