#include "ServiceRegistry.h"

namespace twk::launcher {

std::shared_ptr<void> ServiceRegistry::Get(const std::type_index& type) {
    std::lock_guard lock(mutex_);
    const auto it = registrations_.find(type);
    if (it == registrations_.end()) {
        return nullptr;
    }
    if (it->second.Kind == Lifetime::Transient) {
        return it->second.Make(*this);
    }
    if (!it->second.Instance) {
        // Called through a copy: the factory may ask for services, or register them anew.
        auto make = it->second.Make;
        auto instance = make(*this);
        auto& registration = registrations_.at(type);
        if (!registration.Instance) {
            registration.Instance = std::move(instance);
        }
        return registration.Instance;
    }
    return it->second.Instance;
}

} // namespace twk::launcher
