#pragma once

#include "ui/XamlServices.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>
#include <vector>

namespace twk::ui {

// Resources by key, in the order they were added. A deferred entry holds a factory that runs on
// the first look-up; its value is kept from then on.
class ResourceDictionary : public QObject {
    Q_OBJECT
public:
    // Gets the provider the dictionary hands over: its root object is the element that owns the
    // entry (the unit's root), so the factory can find sibling resources through it.
    using Factory = std::function<QVariant(const IServiceProvider& provider)>;

    using QObject::QObject;

    // Both fail with an argument failure for a key that is already present.
    void Add(const QString& key, const QVariant& value);
    void AddDeferred(const QString& key, Factory factory, QObject* owner = nullptr);

    void AddMergedDictionary(ResourceDictionary* dictionary);
    const std::vector<ResourceDictionary*>& MergedDictionaries() const { return merged_; }

    QStringList Keys() const;
    qsizetype Count() const { return static_cast<qsizetype>(entries_.size()); }
    bool ContainsKey(const QString& key) const;
    // True while a deferred entry has not been looked up yet.
    bool IsDeferred(const QString& key) const;

    // This dictionary's entries, then the merged dictionaries, the last merged first.
    std::optional<QVariant> TryGetResource(const QString& key);

    // The resources an element carries: the element itself when it is a dictionary, otherwise its
    // child dictionary named "Resources" (the application object's are the application resources).
    static ResourceDictionary* Of(QObject* element);

    // The application's resources, the last stop of every look-up (nullptr until a look is loaded).
    static ResourceDictionary* ApplicationResources();
    static void SetApplicationResources(ResourceDictionary* resources);

private:
    struct Entry {
        QString key;
        QVariant value;
        Factory factory;
        QObject* owner = nullptr;
    };
    Entry* Find(const QString& key);
    const Entry* Find(const QString& key) const;

    std::vector<Entry> entries_;
    std::vector<ResourceDictionary*> merged_;
};

// The value of a resource named by key, as a unit's routine asks for it: the resources of the
// elements under construction (innermost first), then the root object's, then the application's.
// Fails with an argument failure when no one has the key.
QVariant FindStaticResource(const IServiceProvider& provider, const QString& key);

} // namespace twk::ui
