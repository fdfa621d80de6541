/*
 * Keeps a registry of named elements that accepts names until Complete is called and then only
 * answers look-ups. The scope becomes a child of its root under a fixed object name, which is how
 * Of finds it again.
 */
#include "ui/NameScope.h"

#include "support/Exceptions.h"

namespace twk::ui {

void NameScope::Register(const QString& name, QObject* element) {
    if (completed_) {
        throw InvalidOperationException("NameScope is completed, no further registrations are allowed.");
    }
    if (name.isEmpty()) {
        throw ArgumentException("Name cannot be empty.", "name");
    }
    if (names_.contains(name)) {
        throw ArgumentException("Control with the name '" + name.toStdString() + "' already registered.",
                                "name");
    }
    names_.insert(name, element);
}

QObject* NameScope::Find(const QString& name) const {
    // Gives nullptr both for an unknown name and for an element destroyed since it was registered,
    // because the QPointer clears itself.
    return names_.value(name).data();
}

void NameScope::AttachTo(QObject* root) {
    setObjectName(QStringLiteral("twkNameScope"));
    setParent(root);
}

NameScope* NameScope::Of(const QObject* root) {
    return root ? root->findChild<NameScope*>(QStringLiteral("twkNameScope"), Qt::FindDirectChildrenOnly)
                : nullptr;
}

} // namespace twk::ui
