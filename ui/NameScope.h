#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

// The names of a view's elements (PlayPatchBtn, ServerGrid), registered while the view loads and
// read by the window's code afterwards.
namespace twk::ui {

class NameScope : public QObject {
    Q_OBJECT
public:
    NameScope() = default;

    // Fails with an argument failure for an empty or duplicate name and with an invalid-operation
    // failure once the scope is complete.
    void Register(const QString& name, QObject* element);
    QObject* Find(const QString& name) const;
    template <class T> T* Find(const QString& name) const { return qobject_cast<T*>(Find(name)); }

    void Complete() { completed_ = true; }
    bool IsCompleted() const { return completed_; }

    // Hands the scope to the root element, which owns it from then on.
    void AttachTo(QObject* root);
    static NameScope* Of(const QObject* root);

private:
    QHash<QString, QPointer<QObject>> names_;
    bool completed_ = false;
};

} // namespace twk::ui
