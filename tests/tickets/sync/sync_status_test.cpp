#include "core/utils/detached_task.h"
#include "presentation/providers/sync_provider.h"
#include "presentation/screens/home/home_screen_controller.h"
#include "tickets/sync/sync_test_support.h"

namespace quenla::test {
namespace {

TEST(SyncBannerLineTest, LineByState) {
    struct Case {
        bool online, syncing;
        int pending;
        std::optional<SyncBannerLine> line;
        int refused = 0;
        int cannotGo = 0;
        // Kept sales wait for a shift the back office holds on the register.
        bool waitsForShift = false;
    };
    const QHash<QString, QString> three{{"count", "3"}};
    const QHash<QString, QString> two{{"count", "2"}};
    const Case cases[] = {
        {true, false, 0, std::nullopt},
        {true, true, 0, std::nullopt},
        {false, false, 0, SyncBannerLine{"sync.banner.offline", {}}},
        // Offline, it says how much waits.
        {false, true, 3, SyncBannerLine{"sync.banner.offlinePending", three}},
        {false, false, 3, SyncBannerLine{"sync.banner.offlinePending", three}},
        {true, true, 3, SyncBannerLine{"sync.banner.syncing", three}},
        {true, false, 3, SyncBannerLine{"sync.banner.pending", three}},
        // What the back office refused shows once nothing else waits.
        {true, false, 0, SyncBannerLine{"sync.banner.refused", two}, 2},
        {true, false, 3, SyncBannerLine{"sync.banner.pending", three}, 2},
        {false, false, 0, SyncBannerLine{"sync.banner.offline", {}}, 2},
        // Sales that cannot go wait for a person: said before what waits or was refused.
        {true, false, 3, SyncBannerLine{"sync.banner.cannotGo", two}, 1, 2},
        {true, true, 3, SyncBannerLine{"sync.banner.syncing", three}, 0, 2},
        {false, false, 3, SyncBannerLine{"sync.banner.offlinePending", three}, 0, 2},
        // Waiting for a shift is said, not a bare count; offline and sending say their own.
        {true, false, 3, SyncBannerLine{"sync.banner.waitingForShift", three}, 0, 0, true},
        {false, false, 3, SyncBannerLine{"sync.banner.offlinePending", three}, 0, 0, true},
        {true, true, 3, SyncBannerLine{"sync.banner.syncing", three}, 0, 0, true},
        {true, false, 0, std::nullopt, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2 %3 %4").arg(c.online).arg(c.syncing).arg(c.pending).arg(c.refused).toStdString() +
                     " cannot go " + std::to_string(c.cannotGo) + (c.waitsForShift ? " waits for a shift" : ""));
        EXPECT_EQ(buildSyncBannerLine(c.online, c.syncing, c.pending, c.refused, c.cannotGo, c.waitsForShift), c.line);
    }
}

class SyncStatusTest : public SyncFixture {};

TEST_F(SyncStatusTest, FollowsWhetherKeptSalesWaitForAShift) {
    repo->count = 2;
    state::ValueNotifier<bool> waits{false};
    SyncNotifier sync(*network, *repo, {}, &waits);
    EXPECT_FALSE(sync.state().waitsForShift);
    waits.set(true);
    EXPECT_TRUE(sync.state().waitsForShift);
    waits.set(false);
    EXPECT_FALSE(sync.state().waitsForShift);
}

TEST_F(SyncStatusTest, FollowsTheOnlineFlagAndCountsEveryFiveSeconds) {
    repo->count = 2;
    SyncNotifier sync(*network, *repo);
    EXPECT_TRUE(sync.state().isOnline);
    EXPECT_EQ(sync.state().pendingCount, 2);  // counted at once
    EXPECT_FALSE(sync.state().lastSyncTime);

    repo->count = 5;
    clock.advance(4999);
    EXPECT_EQ(sync.state().pendingCount, 2);
    clock.advance(1);
    EXPECT_EQ(sync.state().pendingCount, 5);

    // A failed or throwing count leaves the last one.
    repo->count.reset();
    clock.advance(5000);
    EXPECT_EQ(sync.state().pendingCount, 5);
    repo->countThrows = true;
    clock.advance(5000);
    EXPECT_EQ(sync.state().pendingCount, 5);

    connectivity->set(false);
    EXPECT_FALSE(sync.state().isOnline);
    connectivity->set(true);
    EXPECT_TRUE(sync.state().isOnline);

    // After dispose neither the timer nor the online flag reach it.
    sync.dispose();
    const int calls = repo->countCalls;
    repo->countThrows = false;
    clock.advance(20000);
    connectivity->set(false);
    EXPECT_EQ(repo->countCalls, calls);
    EXPECT_TRUE(sync.state().isOnline);
}

TEST_F(SyncStatusTest, StartsWithTheServiceFlag) {
    connectivity->set(false);
    SyncNotifier sync(*network, *repo);
    EXPECT_FALSE(sync.state().isOnline);
}

TEST_F(SyncStatusTest, SyncNowReportsTheReplayAndRefreshesTheCount) {
    SyncNotifier sync(*network, *repo);
    QList<bool> syncing;
    state::Subscription watch = sync.listen([&](const SyncState& previous, const SyncState& next) {
        if (previous.isSyncing != next.isSyncing) syncing << next.isSyncing;
    });

    // The replay fails: false, no sync time, the count still refreshed.
    repo->replay.reset();
    repo->count = 4;
    const Got<bool> failed = run(sync.syncNow());
    ASSERT_TRUE(failed.value);
    EXPECT_FALSE(*failed.value);
    EXPECT_FALSE(sync.state().lastSyncTime);
    EXPECT_EQ(sync.state().pendingCount, 4);
    EXPECT_FALSE(sync.state().isSyncing);

    repo->replay = 4;
    repo->count = 0;
    clock.set(QDateTime(QDate(2024, 5, 2), QTime(8, 30), Qt::UTC));
    const Got<bool> done = run(sync.syncNow());
    ASSERT_TRUE(done.value);
    EXPECT_TRUE(*done.value);
    ASSERT_TRUE(sync.state().lastSyncTime);
    EXPECT_EQ(*sync.state().lastSyncTime, clock.now());
    EXPECT_EQ(sync.state().pendingCount, 0);

    // A run that sent nothing while tickets still wait (the back office unreachable) is no
    // sync: false, the last sync time kept.
    repo->replay = 0;
    repo->count = 2;
    clock.advance(60000);
    const QDateTime lastSync = *sync.state().lastSyncTime;
    const Got<bool> nothingSent = run(sync.syncNow());
    ASSERT_TRUE(nothingSent.value);
    EXPECT_FALSE(*nothingSent.value);
    EXPECT_EQ(sync.state().lastSyncTime, lastSync);
    EXPECT_EQ(sync.state().pendingCount, 2);
    // Nothing to send and nothing waiting is a sync.
    repo->count = 0;
    const Got<bool> nothingWaits = run(sync.syncNow());
    ASSERT_TRUE(nothingWaits.value);
    EXPECT_TRUE(*nothingWaits.value);
    EXPECT_EQ(*sync.state().lastSyncTime, clock.now());

    // A replay that throws ends the run too, keeping the last sync time.
    repo->replayThrows = true;
    const Got<bool> broken = run(sync.syncNow());
    ASSERT_TRUE(broken.value);
    EXPECT_FALSE(*broken.value);
    EXPECT_EQ(*sync.state().lastSyncTime, clock.now());
    EXPECT_EQ(syncing, (QList<bool>{true, false, true, false, true, false, true, false, true, false}));
}

TEST(SyncStateTest, TextForm) {
    SyncState s;
    s.pendingCount = 3;
    EXPECT_EQ(toString(s), "SyncState(isSyncing: false, isOnline: true, pendingCount: 3, lastSyncTime: null)");
}

// Connectivity events the test sends by hand, whatever kinds it likes.
class HandEvents final : public ConnectivitySource {
public:
    QList<ConnectionKind> currentKinds() override { return {ConnectionKind::Wifi}; }
    void send(QList<ConnectionKind> kinds) { emit changed(kinds); }
};

class ConnectivityListenerTest : public SyncFixture {
protected:
    void SetUp() override {
        SyncFixture::SetUp();
        container.overrideWith(connectivityEventsProvider, std::static_pointer_cast<ConnectivitySource>(events));
        container.overrideWith(offlineSyncProvider, std::make_shared<OfflineSyncNotifier>(sources()));
    }
    // Lets the deliveries started so far run to their end.
    void settle() {
        while (runningDetachedTasks() > 0) QCoro::waitFor(shortPause(5));
    }

    std::shared_ptr<HandEvents> events = std::make_shared<HandEvents>();
    state::ProviderContainer container;
};

TEST_F(ConnectivityListenerTest, DeliversOnConnectionEventsAndEveryFifteenSeconds) {
    OfflineSyncService::initConnectivityListener(container);
    OfflineSyncService::initConnectivityListener(container);  // the home screen opened again

    events->send({ConnectionKind::None});
    settle();
    EXPECT_EQ(repo->replayCalls, 0);

    events->send({ConnectionKind::Wifi});
    events->send({ConnectionKind::Wifi});
    settle();
    EXPECT_EQ(repo->replayCalls, 1);

    events->send({ConnectionKind::Wifi, ConnectionKind::Ethernet});
    settle();
    EXPECT_EQ(repo->replayCalls, 2);

    clock.advance(14999);
    settle();
    EXPECT_EQ(repo->replayCalls, 2);
    clock.advance(1);
    settle();
    EXPECT_EQ(repo->replayCalls, 3);
    clock.advance(15000);
    settle();
    EXPECT_EQ(repo->replayCalls, 4);

    // While the connectivity service says offline, ticks and events send nothing.
    connectivity->set(false);
    clock.advance(15000);
    events->send({ConnectionKind::Mobile});
    settle();
    EXPECT_EQ(repo->replayCalls, 4);
}

// A back office held unreachable is asked at the listener's round; once it answers, the
// pending changes go in the same round.
TEST_F(ConnectivityListenerTest, TheRoundAsksAnUnreachableBackOfficeAndSendsOnceItAnswers) {
    bool answers = false;
    int asks = 0;
    network->setProbe([&]() -> QCoro::Task<void> {
        ++asks;
        if (answers) network->backOfficeAnswered();
        co_return;
    });
    OfflineSyncService::initConnectivityListener(container);
    network->backOfficeUnreachable();
    clock.advance(OfflineSyncService::kPeriodMs);
    settle();
    EXPECT_EQ(asks, 1);
    EXPECT_EQ(repo->replayCalls, 0);
    EXPECT_FALSE(network->isOnline());

    answers = true;
    clock.advance(OfflineSyncService::kPeriodMs);
    settle();
    EXPECT_EQ(asks, 2);
    EXPECT_TRUE(network->isOnline());
    EXPECT_EQ(repo->replayCalls, 1);
}

// The application starts the listener when the home page opens, so queued offline work goes out
// without the close-shift dialog's "Send now"; opening the page again starts no second one.
TEST_F(ConnectivityListenerTest, TheHomePageStartsItAndItOutlivesThePage) {
    {
        HomeScreenController home(container);
        home.start();
        // The start-up steps run once the page is up.
        QCoro::waitFor(shortPause(5));
    }
    HomeScreenController again(container);
    again.start();
    events->send({ConnectionKind::Wifi});
    settle();
    EXPECT_EQ(repo->replayCalls, 1);
    clock.advance(OfflineSyncService::kPeriodMs);
    settle();
    EXPECT_EQ(repo->replayCalls, 2);
}

}  // namespace
}  // namespace quenla::test
