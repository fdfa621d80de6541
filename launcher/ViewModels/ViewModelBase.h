#pragma once

#include <QObject>

#include <utility>

namespace twk::launcher {

// The base of the launcher's view models. Properties are Qt properties under their own names with
// a NOTIFY signal, so the views' bindings follow them; a change is announced only when the value
// really differs.
class ViewModelBase : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

protected:
    // Stores the value and emits the change signal when it differs from the stored one; gives
    // whether it did.
    template <class T, class V, class D> bool SetProperty(T& field, V&& value, void (D::*changed)()) {
        if (field == value) {
            return false;
        }
        field = std::forward<V>(value);
        (static_cast<D*>(this)->*changed)();
        return true;
    }
};

} // namespace twk::launcher
