/*
 * Stores and resolves the registry's entries under one recursive mutex. Add replaces any entry for
 * the type. Get calls a transient factory afresh on each request, and makes a singleton once and
 * caches it in its entry.
 */
#include "ServiceRegistry.h"

namespace twk::launcher {

void ServiceRegistry::Add(const std::type_index& type, Lifetime kind,
                          std::function<Made(ServiceRegistry&)> make) {
    std::lock_guard lock(mutex_);
    registrations_.insert_or_assign(type, Registration{kind, std::move(make), nullptr});
}

ServiceRegistry::Made ServiceRegistry::Get(const std::type_index& type, bool perRequestOnly) {
    std::lock_guard lock(mutex_);
    const auto it = registrations_.find(type);
    if (it == registrations_.end()) {
        return {};
    }
    if (it->second.Kind == Lifetime::Transient) {
        // Called through a copy: the factory may register services anew, replacing this entry.
        const auto make = it->second.Make;
        return make(*this);
    }
    // Checked only after the transient branch, so a missing type still returns an empty Made for
    // the caller to report.
    if (perRequestOnly) {
        throw InvalidOperationException(
            "The service is a single instance and cannot be owned by a requester.");
    }
    if (!it->second.Instance) {
        const auto make = it->second.Make;
        std::shared_ptr<void> instance = make(*this).Shared;
        // The factory may have re-registered this type, or built it itself while resolving its own
        // services, so the entry is looked up again. An instance stored meanwhile wins. If the
        // entry is gone, the new instance is returned without being cached.
        const auto again = registrations_.find(type);
        if (again == registrations_.end()) {
            return {instance, nullptr};
        }
        if (!again->second.Instance) {
            again->second.Instance = std::move(instance);
        }
        return {again->second.Instance, nullptr};
    }
    return {it->second.Instance, nullptr};
}

InvalidOperationException ServiceRegistry::NotRegistered(const std::type_info& type) {
    return InvalidOperationException(std::string("No service for type '") + type.name() +
                                     "' has been registered.");
}

} // namespace twk::launcher
