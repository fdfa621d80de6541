#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <typeinfo>

#include "support/Exceptions.h"

namespace twk::launcher {

// The launcher's services by type: single instances, made on first request and kept as long as
// the registry, and per-request services, made anew for every request. Factories receive the
// registry so that a service can ask for the ones it is built from.
class ServiceRegistry {
public:
    template <class TService> using Factory = std::function<std::shared_ptr<TService>(ServiceRegistry&)>;

    ServiceRegistry() = default;
    ServiceRegistry(const ServiceRegistry&) = delete;
    ServiceRegistry& operator=(const ServiceRegistry&) = delete;

    // A later registration of the same type replaces the earlier one.
    template <class TService> void AddSingleton(Factory<TService> factory) {
        Add<TService>(Lifetime::Singleton, std::move(factory));
    }
    template <class TService> void AddTransient(Factory<TService> factory) {
        Add<TService>(Lifetime::Transient, std::move(factory));
    }

    // The service, or null when the type is not registered.
    template <class TService> std::shared_ptr<TService> GetService() {
        return std::static_pointer_cast<TService>(Get(typeid(TService)));
    }
    // The service; InvalidOperationException when the type is not registered.
    template <class TService> std::shared_ptr<TService> GetRequiredService() {
        auto service = GetService<TService>();
        if (!service) {
            throw InvalidOperationException(std::string("No service for type '") + typeid(TService).name() +
                                            "' has been registered.");
        }
        return service;
    }

private:
    enum class Lifetime { Singleton, Transient };
    struct Registration {
        Lifetime Kind;
        std::function<std::shared_ptr<void>(ServiceRegistry&)> Make;
        std::shared_ptr<void> Instance; // a single instance once made
    };

    template <class TService> void Add(Lifetime kind, Factory<TService> factory) {
        if (!factory) {
            throw ArgumentNullException("factory");
        }
        std::lock_guard lock(mutex_);
        registrations_[typeid(TService)] =
            Registration{kind,
                         [make = std::move(factory)](ServiceRegistry& registry) -> std::shared_ptr<void> {
                             return make(registry);
                         },
                         nullptr};
    }

    std::shared_ptr<void> Get(const std::type_index& type);

    // Recursive: a factory asks the registry for the services it is built from.
    std::recursive_mutex mutex_;
    std::map<std::type_index, Registration> registrations_;
};

} // namespace twk::launcher
