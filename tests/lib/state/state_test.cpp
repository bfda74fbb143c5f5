/*
 * Checks the state building blocks: notifiers that tell listeners about changes, notifiers derived
 * from others, the container that builds providers on first read, and the family that shares one
 * load per key. The notifier and container cases run straight through, each with its own objects.
 * The family cases use a recorder that keeps each load's completer instead of answering, so a test
 * decides when, and in which order, loads finish. Completers are picked by index, which is the
 * order in which the loads were started.
 */
#include "state/keyed_family.h"
#include "state/provider.h"
#include "state/state_notifier.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace quenla::state {
namespace {

// Both methods go through setState, so the comparison with the current state applies to them; put
// can repeat a value, which bump cannot.
struct Counter : StateNotifier<int> {
    Counter() : StateNotifier(0) {}
    void bump() { setState(state() + 1); }
    void put(int value) { setState(value); }
};

TEST(StateNotifier, ListenersGetPreviousAndNextAndEqualStatesAreNotPublished) {
    Counter counter;
    std::vector<std::pair<int, int>> seen;
    Subscription subscription = counter.listen([&](int previous, int next) { seen.emplace_back(previous, next); });
    counter.bump();
    counter.put(1);  // the same value: nothing is published
    counter.put(5);
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{0, 1}, {1, 5}}));
    // The next bump still changes the state, from 5 to 6, but must add no third pair.
    subscription.cancel();
    counter.bump();
    EXPECT_EQ(seen.size(), 2u);
}

TEST(StateNotifier, SubscriptionMayOutliveTheNotifierAndListenersMayCancelWhileTold) {
    // Declared outside the block so that it is still held when the counter has been destroyed.
    Subscription late;
    {
        Counter counter;
        late = counter.listen([](int, int) {});
        // Declared before listen because the listener cancels through this variable by reference.
        // It runs only at the first bump, when the assignment is done.
        Subscription self;
        int calls = 0;
        self = counter.listen([&](int, int) {
            ++calls;
            self.cancel();
        });
        counter.bump();
        counter.bump();
        EXPECT_EQ(calls, 1);
    }
    late.cancel();  // the notifier is gone: nothing happens
}

TEST(DerivedNotifier, RecomputesWhenASourceChanges) {
    Counter a;
    ValueNotifier<QString> b(QStringLiteral("x"));
    // The function computes the value, while the trailing arguments name the sources whose changes
    // make it run again.
    DerivedNotifier<QString> both([&] { return b.state() + QString::number(a.state()); }, a, b);
    std::vector<QString> seen;
    auto subscription = both.listen([&](const QString&, const QString& next) { seen.push_back(next); });
    EXPECT_EQ(both.state(), QStringLiteral("x0"));
    // Each source change publishes once: a going from 0 to 1 gives "x1", then b becoming "y" gives
    // "y1".
    a.bump();
    b.set(QStringLiteral("y"));
    EXPECT_EQ(seen, (std::vector<QString>{"x1", "y1"}));
}

TEST(ProviderContainer, CreatesOnFirstReadOnceAndDependsOnOtherProviders) {
    int built = 0;
    const Provider<Counter> base(QStringLiteral("baseProvider"), [&](ProviderContainer&) {
        ++built;
        return std::make_shared<Counter>();
    });
    const Provider<ValueNotifier<int>> twice(QStringLiteral("twiceProvider"), [&](ProviderContainer& c) {
        // Base is read once, while this object is built, and only the number is kept. The test
        // therefore puts 21 before the first read of twice, which gives 42; a later change of base
        // would not reach it.
        return std::make_shared<ValueNotifier<int>>(c.read(base).state() * 2);
    });
    ProviderContainer container;
    EXPECT_FALSE(container.exists(base));
    container.read(base).put(21);
    EXPECT_EQ(container.read(twice).state(), 42);
    EXPECT_EQ(&container.read(base), &container.read(base));
    EXPECT_EQ(built, 1);

    ProviderContainer other;  // a test's own container starts afresh
    EXPECT_EQ(other.read(base).state(), 0);
    // The counter is shared by both containers through the captured reference, so the second
    // container's own build brings it to 2.
    EXPECT_EQ(built, 2);
}

TEST(ProviderContainer, ProviderWithoutBuilderMustBeOverridden) {
    const Provider<Counter> declared(QStringLiteral("themeModeProvider"));
    ProviderContainer container;
    try {
        container.read(declared);
        FAIL() << "read without override";
    } catch (const UnimplementedError& error) {
        EXPECT_STREQ(error.what(), "themeModeProvider must be overridden at start-up");
    }
    auto counter = std::make_shared<Counter>();
    container.overrideWith(declared, counter);
    // Comparing addresses proves that the container hands out the very object given to it, not a
    // copy.
    EXPECT_EQ(&container.read(declared), counter.get());
    // An override after the first read would split the process into two objects.
    EXPECT_THROW(container.overrideWith(declared, std::make_shared<Counter>()), std::logic_error);
}

TEST(ProviderContainer, SelfDependencyIsAnErrorNotAHang) {
    Provider<Counter>* selfRef = nullptr;
    const Provider<Counter> loop(QStringLiteral("loopProvider"), [&](ProviderContainer& c) {
        // The nested read asks for the provider still being built, so it has to throw before the
        // next line makes a counter.
        c.read(*selfRef);
        return std::make_shared<Counter>();
    });
    // Set after construction but before the first read, which is when the builder runs and follows
    // the pointer.
    selfRef = const_cast<Provider<Counter>*>(&loop);
    ProviderContainer container;
    EXPECT_THROW(container.read(loop), std::logic_error);
    // A build that threw leaves no entry behind.
    EXPECT_FALSE(container.exists(loop));
}

// Records each load and keeps its completer, to answer later.
struct Loads {
    std::vector<QString> keys;
    std::vector<KeyedFamily<QString, int>::Completer> pending;
    // The loader captures this, so a Loads must stay where it was made. The two vectors are
    // declared first and so exist before the family can call it. Equal indexes in keys and pending
    // belong to the same load.
    KeyedFamily<QString, int> family{[this](const QString& key, KeyedFamily<QString, int>::Completer done) {
        keys.push_back(key);
        pending.push_back(std::move(done));
    }};
};

TEST(KeyedFamily, WatchersOfAKeyShareOneLoad) {
    Loads loads;
    auto first = loads.family.watch(QStringLiteral("a"));
    auto second = loads.family.watch(QStringLiteral("a"));
    auto other = loads.family.watch(QStringLiteral("b"));
    // Three watches start two loads, so pending[0] answers "a" for both watchers and pending[1]
    // answers "b".
    EXPECT_EQ(loads.keys, (std::vector<QString>{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_TRUE(first.state().isLoading());
    loads.pending[0].resolve(5);
    EXPECT_EQ(second.state().value, 5);
    EXPECT_EQ(&first.entry(), &second.entry());
    EXPECT_TRUE(other.state().isLoading());
    loads.pending[1].fail(QStringLiteral("offline"));
    EXPECT_TRUE(other.state().hasError());
    EXPECT_EQ(other.state().error, QStringLiteral("offline"));
}

TEST(KeyedFamily, AnUnwatchedKeyIsDroppedAndLoadsAgain) {
    Loads loads;
    {
        auto first = loads.family.watch(QStringLiteral("a"));
        {
            auto second = loads.family.watch(QStringLiteral("a"));
        }
        // The inner watch has ended, but one remaining watcher is enough to keep the key.
        EXPECT_TRUE(loads.family.isWatched(QStringLiteral("a")));
        loads.pending[0].resolve(5);
    }
    EXPECT_FALSE(loads.family.isWatched(QStringLiteral("a")));
    auto again = loads.family.watch(QStringLiteral("a"));
    // The 5 went away with the last watch, so watching again starts a second load with nothing to
    // show yet.
    EXPECT_EQ(loads.keys.size(), 2u);
    EXPECT_TRUE(again.state().isLoading());
}

TEST(KeyedFamily, ALateAnswerForADroppedKeyIsNotShown) {
    Loads loads;
    // The returned watch is a temporary that ends with this statement. The key is dropped while
    // its load is pending, and the next line starts another.
    loads.family.watch(QStringLiteral("a"));
    auto again = loads.family.watch(QStringLiteral("a"));
    ASSERT_EQ(loads.pending.size(), 2u);
    EXPECT_FALSE(loads.pending[0].wanted());
    loads.pending[0].resolve(1);
    EXPECT_TRUE(again.state().isLoading());
    loads.pending[1].resolve(2);
    EXPECT_EQ(again.state().value, 2);
}

TEST(KeyedFamily, AnInvalidatedKeyLoadsAgainKeepingItsValueMeanwhile) {
    Loads loads;
    auto watch = loads.family.watch(QStringLiteral("a"));
    loads.pending[0].resolve(5);
    // The key is watched, so this starts the second load at once, without a new watch.
    loads.family.invalidate(QStringLiteral("a"));
    ASSERT_EQ(loads.keys.size(), 2u);
    EXPECT_TRUE(watch.state().isLoading());
    EXPECT_EQ(watch.state().value, 5);
    // The first load's completer is spent: only the newest load's answer counts.
    EXPECT_FALSE(loads.pending[0].wanted());
    // The 6 is discarded and the state stays loading; only pending[1] can end it.
    loads.pending[0].resolve(6);
    EXPECT_TRUE(watch.state().isLoading());
    loads.pending[1].resolve(7);
    EXPECT_EQ(watch.state().value, 7);
    EXPECT_FALSE(watch.state().isLoading());
}

TEST(KeyedFamily, AnInvalidatedLoadThatFailsHoldsNoValue) {
    Loads loads;
    auto watch = loads.family.watch(QStringLiteral("a"));
    loads.pending[0].fail(QStringLiteral("offline"));
    loads.family.invalidate(QStringLiteral("a"));
    EXPECT_TRUE(watch.state().isLoading());
    // Invalidating clears the earlier error as soon as the new load starts.
    EXPECT_TRUE(watch.state().error.isEmpty());
    loads.pending[1].resolve(3);
    EXPECT_EQ(watch.state().value, 3);
    loads.family.invalidate(QStringLiteral("a"));
    loads.pending[2].fail(QStringLiteral("offline"));
    EXPECT_TRUE(watch.state().hasError());
    // The 3 may be shown while the third load runs, but its failure removes it, leaving only the
    // error.
    EXPECT_FALSE(watch.state().value);
}

TEST(KeyedFamily, AnUnwatchedKeyIsNotLoadedByAnInvalidation) {
    Loads loads;
    loads.family.invalidate(QStringLiteral("a"));
    {
        auto watch = loads.family.watch(QStringLiteral("b"));
    }
    // "b" was watched once, but its watch has ended, so the single recorded load is the one that
    // watch started.
    loads.family.invalidate(QStringLiteral("b"));
    EXPECT_EQ(loads.keys, (std::vector<QString>{QStringLiteral("b")}));
}

TEST(KeyedFamily, AnswersAfterTheFamilyIsGoneAreDropped) {
    std::optional<KeyedFamily<QString, int>::Completer> kept;
    // Declared outside the block so that the watch, like the completer, outlives the family.
    KeyedFamily<QString, int>::Watch watch;
    {
        KeyedFamily<QString, int> family([&](const QString&, KeyedFamily<QString, int>::Completer done) { kept = done; });
        watch = family.watch(QStringLiteral("a"));
    }
    // The held watch keeps its entry alive without the family, so the answer still arrives there.
    // Only letting go of the watch makes the completer unwanted.
    kept->resolve(3);
    EXPECT_EQ(watch.state().value, 3);
    watch = {};
    EXPECT_FALSE(kept->wanted());
}

}  // namespace
}  // namespace quenla::state
