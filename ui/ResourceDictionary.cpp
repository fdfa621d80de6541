/*
 * Keeps resources as a list of entries searched by key in the order they were added. A deferred
 * entry runs its factory on its first look-up, and the value replaces the factory from then on. A
 * look-up that misses here goes on to the merged dictionaries. FindStaticResource searches the
 * elements under construction first, then the root object, then the application resources, and the
 * first one holding the key wins.
 */
#include "ui/ResourceDictionary.h"

#include "support/Exceptions.h"

#include <QCoreApplication>
#include <QPointer>

namespace twk::ui {

namespace {

// Held weakly, so ApplicationResources gives nullptr once the dictionary set here is destroyed.
QPointer<ResourceDictionary> applicationResources;

// What a deferred entry's factory is handed: the element that owns the entry, as root object.
class DeferredProvider : public IServiceProvider, public IRootObjectProvider {
public:
    explicit DeferredProvider(QObject* root) : root_(root) {}
    // Answers only IRootObjectProvider and gives nullptr for any other service, so a factory can
    // reach the owner and nothing else.
    void* GetService(const std::type_info& type) const override {
        if (type == typeid(IRootObjectProvider)) {
            return static_cast<IRootObjectProvider*>(const_cast<DeferredProvider*>(this));
        }
        return nullptr;
    }
    QObject* RootObject() const override { return root_; }
    QObject* IntermediateRootObject() const override { return root_; }

private:
    QObject* root_;
};

// Gives nullopt when the element carries no dictionary as well as when its dictionary lacks the
// key, so the caller moves on to the next place in both cases.
std::optional<QVariant> LookUpIn(QObject* element, const QString& key) {
    if (auto* dictionary = ResourceDictionary::Of(element)) {
        return dictionary->TryGetResource(key);
    }
    return std::nullopt;
}

} // namespace

void ResourceDictionary::Add(const QString& key, const QVariant& value) {
    if (ContainsKey(key)) {
        throw ArgumentException("An item with the same key has already been added. Key: " + key.toStdString(),
                                "key");
    }
    entries_.push_back({key, value, {}, nullptr});
}

void ResourceDictionary::AddDeferred(const QString& key, Factory factory, QObject* owner) {
    if (ContainsKey(key)) {
        throw ArgumentException("An item with the same key has already been added. Key: " + key.toStdString(),
                                "key");
    }
    // With no owner given, the dictionary itself becomes the root object the factory sees.
    entries_.push_back({key, QVariant(), std::move(factory), owner ? owner : this});
}

void ResourceDictionary::AddMergedDictionary(ResourceDictionary* dictionary) {
    merged_.push_back(dictionary);
}

QStringList ResourceDictionary::Keys() const {
    QStringList keys;
    for (const auto& entry : entries_) {
        keys.append(entry.key);
    }
    return keys;
}

bool ResourceDictionary::ContainsKey(const QString& key) const {
    return Find(key) != nullptr;
}

bool ResourceDictionary::IsDeferred(const QString& key) const {
    const Entry* entry = Find(key);
    return entry && entry->factory;
}

std::optional<QVariant> ResourceDictionary::TryGetResource(const QString& key) {
    if (Entry* entry = Find(key)) {
        if (entry->factory) {
            // Taken out first so a factory that fails leaves the entry deferred and one that asks
            // for its own key cannot recurse.
            Factory factory = std::move(entry->factory);
            entry->factory = nullptr;
            try {
                QVariant value = factory(DeferredProvider(entry->owner));
                // Found again because the factory may add entries to this dictionary, and
                // push_back can reallocate entries_ and leave the earlier pointer dangling.
                entry = Find(key);
                entry->value = std::move(value);
            } catch (...) {
                // Looked up afresh for the same reason, so the factory goes back into the entry's
                // current slot before the failure propagates.
                Find(key)->factory = std::move(factory);
                throw;
            }
        }
        // An entry holding an invalid QVariant still counts as found, because only a missing key
        // gives nullopt.
        return entry->value;
    }
    // Walks backwards so the dictionary merged last shadows earlier ones. For example, with A then
    // B merged and both holding "Accent", B's value is returned, and a deferred entry in B is
    // resolved by B's own call.
    for (auto it = merged_.rbegin(); it != merged_.rend(); ++it) {
        if (auto value = (*it)->TryGetResource(key)) {
            return value;
        }
    }
    return std::nullopt;
}

ResourceDictionary* ResourceDictionary::Of(QObject* element) {
    if (!element) {
        return nullptr;
    }
    if (auto* dictionary = qobject_cast<ResourceDictionary*>(element)) {
        return dictionary;
    }
    // The application object has no "Resources" child to search; it stands for the static
    // application resources instead.
    if (element == QCoreApplication::instance()) {
        return ApplicationResources();
    }
    return element->findChild<ResourceDictionary*>(QStringLiteral("Resources"), Qt::FindDirectChildrenOnly);
}

ResourceDictionary* ResourceDictionary::ApplicationResources() {
    return applicationResources.data();
}

void ResourceDictionary::SetApplicationResources(ResourceDictionary* resources) {
    applicationResources = resources;
}

// A linear scan that returns the first match. Add and AddDeferred refuse duplicates, so there is
// at most one match.
ResourceDictionary::Entry* ResourceDictionary::Find(const QString& key) {
    for (auto& entry : entries_) {
        if (entry.key == key) {
            return &entry;
        }
    }
    return nullptr;
}

const ResourceDictionary::Entry* ResourceDictionary::Find(const QString& key) const {
    return const_cast<ResourceDictionary*>(this)->Find(key);
}

// Stops at the first place holding the key, so a resource in an element under construction hides
// one with the same key on the root or in the application.
QVariant FindStaticResource(const IServiceProvider& provider, const QString& key) {
    if (const auto* stack = provider.GetService<IParentStackProvider>()) {
        for (QObject* parent : stack->Parents()) {
            if (auto value = LookUpIn(parent, key)) {
                return *value;
            }
        }
    }
    if (const auto* root = provider.GetService<IRootObjectProvider>()) {
        if (auto value = LookUpIn(root->RootObject(), key)) {
            return *value;
        }
    }
    if (auto* application = ResourceDictionary::ApplicationResources()) {
        if (auto value = application->TryGetResource(key)) {
            return *value;
        }
    }
    throw ArgumentException("Static resource '" + key.toStdString() + "' not found.", "key");
}

} // namespace twk::ui
