/*
 * Tests of ServiceRegistry. Factories given to AddSingleton run on the first request, their one
 * instance is shared, and it is released with the registry. Factories given to AddTransient run on
 * every request: CreateRequiredService hands out a unique_ptr, while GetRequiredService and
 * GetService hand out a shared_ptr with no other owner. A missing registration gives null or
 * InvalidOperationException, a null factory gives ArgumentNullException, and re-registering a type
 * replaces it.
 */
#include "ServiceRegistry.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace twk::launcher {
namespace {

struct Clock {};

// Number records which call of a factory made the object, through the test's made counter.
struct Counter {
    explicit Counter(int number) : Number(number) {}
    int Number;
};

struct Consumer {
    explicit Consumer(std::shared_ptr<Counter> counter) : Used(std::move(counter)) {}
    std::shared_ptr<Counter> Used;
};

TEST(ServiceRegistryTest, SingleInstancesAreMadeOnFirstRequestAndKeptWithTheRegistry) {
    int made = 0;
    std::weak_ptr<Counter> kept;
    {
        ServiceRegistry services;
        // The factory is deferred, so made stays 0 until the first Consumer asks for the Counter.
        services.AddSingleton<Counter>([&](ServiceRegistry&) { return std::make_shared<Counter>(++made); });
        services.AddTransient<Consumer>([](ServiceRegistry& registry) {
            // Resolving Counter inside the transient factory shows each new Consumer receives the
            // registry's single Counter.
            return std::make_unique<Consumer>(registry.GetRequiredService<Counter>());
        });
        EXPECT_EQ(made, 0);

        const auto first = services.CreateRequiredService<Consumer>();
        const auto second = services.CreateRequiredService<Consumer>();
        EXPECT_NE(first.get(), second.get());
        EXPECT_EQ(first->Used.get(), second->Used.get());
        EXPECT_EQ(services.GetRequiredService<Counter>().get(), first->Used.get());
        EXPECT_EQ(services.GetService<Counter>().get(), first->Used.get());
        EXPECT_EQ(made, 1);

        // Only a weak reference leaves the block, so the registry's destruction alone decides
        // whether the Counter survives.
        kept = services.GetRequiredService<Counter>();
    }
    // Nobody else held it: it went with the registry.
    EXPECT_TRUE(kept.expired());
}

TEST(ServiceRegistryTest, PerRequestServicesAreNewEachTimeAndOwnedByTheRequester) {
    ServiceRegistry services;
    int made = 0;
    services.AddTransient<Counter>([&](ServiceRegistry&) { return std::make_unique<Counter>(++made); });

    std::unique_ptr<Counter> owned = services.CreateRequiredService<Counter>();
    // Numbers 1, 2, 3 follow the order of requests; use_count 1 shows the registry keeps no share
    // of a transient.
    std::shared_ptr<Counter> shared = services.GetRequiredService<Counter>();
    EXPECT_EQ(owned->Number, 1);
    EXPECT_EQ(shared->Number, 2);
    EXPECT_EQ(shared.use_count(), 1);
    EXPECT_EQ(services.GetService<Counter>()->Number, 3);
}

TEST(ServiceRegistryTest, MissingAndMisusedRegistrationsAreRefused) {
    ServiceRegistry services;
    EXPECT_EQ(services.GetService<Counter>(), nullptr);
    EXPECT_THROW(services.GetRequiredService<Counter>(), InvalidOperationException);
    EXPECT_THROW(services.CreateRequiredService<Counter>(), InvalidOperationException);

    services.AddSingleton<Counter>([](ServiceRegistry&) { return std::make_shared<Counter>(1); });
    // A single instance has one owner, the registry.
    EXPECT_THROW(services.CreateRequiredService<Counter>(), InvalidOperationException);

    // A refused null factory registers nothing, so Clock still resolves to null.
    EXPECT_THROW(services.AddSingleton<Clock>(nullptr), ArgumentNullException);
    EXPECT_THROW(services.AddTransient<Clock>(nullptr), ArgumentNullException);
    EXPECT_EQ(services.GetService<Clock>(), nullptr);
}

TEST(ServiceRegistryTest, ALaterRegistrationReplacesTheEarlierOne) {
    ServiceRegistry services;
    services.AddSingleton<Counter>([](ServiceRegistry&) { return std::make_shared<Counter>(1); });
    // The transient registration replaces the singleton: Create succeeds and each Get makes a
    // distinct object.
    services.AddTransient<Counter>([](ServiceRegistry&) { return std::make_unique<Counter>(2); });
    EXPECT_EQ(services.CreateRequiredService<Counter>()->Number, 2);
    EXPECT_NE(services.GetRequiredService<Counter>().get(), services.GetRequiredService<Counter>().get());
}

} // namespace
} // namespace twk::launcher
