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
// the registry, and per-request services, made anew for every request and owned by whoever asked.
// Factories receive the registry so that a service can ask for the ones it is built from.
class ServiceRegistry {
public:
    template <class TService>
    using SingletonFactory = std::function<std::shared_ptr<TService>(ServiceRegistry&)>;
    template <class TService>
    using TransientFactory = std::function<std::unique_ptr<TService>(ServiceRegistry&)>;

    ServiceRegistry() = default;
    ServiceRegistry(const ServiceRegistry&) = delete;
    ServiceRegistry& operator=(const ServiceRegistry&) = delete;

    // A later registration of the same type replaces the earlier one.
    template <class TService> void AddSingleton(SingletonFactory<TService> factory) {
        if (!factory) {
            throw ArgumentNullException("factory");
        }
        Add(typeid(TService), Lifetime::Singleton,
            [make = std::move(factory)](ServiceRegistry& registry) -> Made {
                return {make(registry), nullptr};
            });
    }
    template <class TService> void AddTransient(TransientFactory<TService> factory) {
        if (!factory) {
            throw ArgumentNullException("factory");
        }
        Add(typeid(TService), Lifetime::Transient,
            [make = std::move(factory)](ServiceRegistry& registry) -> Made {
                return {nullptr, make(registry).release()};
            });
    }

    // The single instance, or a new per-request instance shared from here on; null when the type
    // is not registered (or its factory gave none).
    template <class TService> std::shared_ptr<TService> GetService() {
        Made made = Get(typeid(TService), false);
        if (made.Owned) {
            return std::shared_ptr<TService>(static_cast<TService*>(made.Owned));
        }
        return std::static_pointer_cast<TService>(made.Shared);
    }
    // As GetService; InvalidOperationException when the type is not registered.
    template <class TService> std::shared_ptr<TService> GetRequiredService() {
        auto service = GetService<TService>();
        if (!service) {
            throw NotRegistered(typeid(TService));
        }
        return service;
    }
    // A new instance of a per-request service, owned by the caller. InvalidOperationException when
    // the type is not registered, or is registered as a single instance (which nobody may own).
    template <class TService> std::unique_ptr<TService> CreateRequiredService() {
        Made made = Get(typeid(TService), true);
        if (!made.Owned) {
            throw NotRegistered(typeid(TService));
        }
        return std::unique_ptr<TService>(static_cast<TService*>(made.Owned));
    }

private:
    enum class Lifetime { Singleton, Transient };
    // What a factory made: a shared single instance, or a per-request one that the requester must
    // take over (a TService* behind the void*, registered under TService's own type).
    struct Made {
        std::shared_ptr<void> Shared;
        void* Owned = nullptr;
    };
    struct Registration {
        Lifetime Kind;
        std::function<Made(ServiceRegistry&)> Make;
        std::shared_ptr<void> Instance; // a single instance once made
    };

    void Add(const std::type_index& type, Lifetime kind, std::function<Made(ServiceRegistry&)> make);
    Made Get(const std::type_index& type, bool perRequestOnly);
    static InvalidOperationException NotRegistered(const std::type_info& type);

    // Recursive: a factory asks the registry for the services it is built from.
    std::recursive_mutex mutex_;
    std::map<std::type_index, Registration> registrations_;
};

} // namespace twk::launcher
