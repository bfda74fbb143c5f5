/*
 * Checks a registry that gives out one shared object per type, either registered ready made or
 * built by its factory on the first get. Small structs add their names to gBuilt as they are
 * constructed, so a test can read what was built and in what order. The other tests cover wiring
 * mistakes and a factory that throws.
 */
#include "locator/locator.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace quenla::locator {
namespace {

// Lives as long as the process, so a test that compares it clears it first.
QStringList gBuilt;

struct Store {};
struct Client {
    Client() { gBuilt << "Client"; }
};
struct Storage {
    explicit Storage(Store& s) : store(&s) { gBuilt << "Storage"; }
    Store* store;
};
struct Auth {
    Auth(Client& c, Storage& s) : client(&c), storage(&s) { gBuilt << "Auth"; }
    Client* client;
    Storage* storage;
};
struct Later {
    Later() { gBuilt << "Later"; }
};

TEST(Locator, EagerAndOnFirstUseEntriesBuiltDepthFirstOncePerType) {
    gBuilt.clear();
    Locator sl;
    auto store = std::make_shared<Store>();
    sl.registerSingleton<Store>(store);
    sl.registerLazySingleton<Client>([] { return std::make_shared<Client>(); });
    sl.registerLazySingleton<Storage>([&] { return std::make_shared<Storage>(sl.get<Store>()); });
    sl.registerLazySingleton<Auth>([&] {
        // Fetched in a statement of its own because C++ does not fix the order in which function
        // arguments are evaluated, and the test expects Client before Storage.
        Client& client = sl.get<Client>();
        return std::make_shared<Auth>(client, sl.get<Storage>());
    });
    sl.registerLazySingleton<Later>([] { return std::make_shared<Later>(); });

    EXPECT_TRUE(sl.exists<Store>());
    // exists tells whether the object is there, not whether a factory is registered: Auth is
    // registered but not built yet.
    EXPECT_FALSE(sl.exists<Auth>());
    EXPECT_TRUE(gBuilt.isEmpty());

    Auth& auth = sl.get<Auth>();
    EXPECT_EQ(gBuilt, (QStringList{"Client", "Storage", "Auth"}));
    EXPECT_EQ(&auth, &sl.get<Auth>());
    EXPECT_EQ(auth.client, &sl.get<Client>());
    EXPECT_EQ(auth.storage->store, store.get());
    EXPECT_FALSE(sl.exists<Later>());
    EXPECT_EQ(gBuilt.size(), 3);
    // Later counts among the five although it was never built.
    EXPECT_EQ(sl.registrationOrder().size(), 5u);
}

TEST(Locator, WiringMistakesAreLoud) {
    Locator sl;
    EXPECT_THROW(sl.get<Client>(), LocatorError);  // never registered
    sl.registerLazySingleton<Client>([] { return std::make_shared<Client>(); });
    EXPECT_THROW(sl.registerLazySingleton<Client>([] { return std::make_shared<Client>(); }), LocatorError);
    sl.registerLazySingleton<Later>([] { return std::shared_ptr<Later>(); });
    EXPECT_THROW(sl.get<Later>(), LocatorError);  // a factory that gives nothing
    // The factory asks for the very type it is building. That has to end in an error instead of
    // endless recursion.
    sl.registerLazySingleton<Store>([&] {
        sl.get<Store>();
        return std::make_shared<Store>();
    });
    EXPECT_THROW(sl.get<Store>(), LocatorError);  // built from itself
}

TEST(Locator, FailingFactoryLeavesNothingAndCanBeRetried) {
    Locator sl;
    int attempts = 0;
    sl.registerLazySingleton<Client>([&]() -> std::shared_ptr<Client> {
        // The first run throws and its error reaches the caller of get with its own type; the
        // second run, with attempts at 2, builds the object.
        if (++attempts == 1) throw std::runtime_error("store closed");
        return std::make_shared<Client>();
    });
    EXPECT_THROW(sl.get<Client>(), std::runtime_error);
    EXPECT_FALSE(sl.exists<Client>());
    sl.get<Client>();
    EXPECT_TRUE(sl.exists<Client>());
}

}  // namespace
}  // namespace quenla::locator
