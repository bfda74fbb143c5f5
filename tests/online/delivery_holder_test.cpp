#include "data/datasources/remote/delivery_remote_datasource.h"
#include "data/repositories/delivery_repository.h"
#include "presentation/providers/delivery_notifier.h"
#include "services/notifications/order_notification_service.h"
#include "services/websocket/order_push_channel.h"

#include "core/localization/localization.h"
#include "core/network/api_client.h"
#include "core/network/session_cut_off.h"
#include "core/utils/detached_task.h"
#include "session/shifts/shift_test_support.h"
#include "support/api_settings.h"
#include "support/backoffice_process.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"
#include "support/recording_audio_out.h"
#include "support/task_result.h"
#include "support/waits.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace quenla::test {
namespace {

const QString kDeliveryToken = QStringLiteral("delivery-holder-token");
const QString kDeliveryInstitution = QStringLiteral("demo-kavarnia-2024");

QStringList deliveryIds(const QList<DeliveryOrder>& orders) {
    QStringList ids;
    for (const DeliveryOrder& order : orders) ids << order.id;
    return ids;
}

class DeliveryRig : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        backoffice = new BackofficeProcess;
        backoffice->setArguments({QStringLiteral("--test-hooks"), QStringLiteral("--test-token"), kDeliveryToken});
        ASSERT_TRUE(backoffice->start()) << backoffice->output().toStdString();
    }
    static void TearDownTestSuite() {
        delete backoffice;
        backoffice = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(backoffice);
        steer({{"reset", true}});
        endHooks();
        client = std::make_unique<ApiClient>(settingsFor(backoffice->baseUrl()));
        client->setupAuthInterceptor(tokens, sessionCutOff);
        source = std::make_unique<DeliveryRemoteDatasource>(*client);
        repository = std::make_unique<DeliveryRepository>(*source);
        channel = std::make_unique<DeliveryWebSocketService>(WebSocketService::Settings{backoffice->baseUrl(), 200});
        alert.initialize();
        DeliveryNotifier::Parts parts;
        parts.repository = repository.get();
        parts.channel = channel.get();
        parts.alert = &alert;
        parts.onTokenRenewed = [this](DeliveryNotifier::TokenListener listener) {
            renewed = std::move(listener);
            return state::Subscription([this] { renewed = {}; });
        };
        parts.onLoggedOut = [this](std::function<void()> listener) {
            loggedOut = std::move(listener);
            return state::Subscription([this] { loggedOut = {}; });
        };
        holder = std::make_unique<DeliveryNotifier>(std::move(parts));
    }
    void TearDown() override {
        endHooks();
        holder.reset();
        channel.reset();
    }

    const DeliveryState& ds() const { return holder->state(); }
    void load() { ASSERT_FALSE(runVoid(holder->loadOrders())); }
    static QJsonObject steer(const QJsonObject& body) { return backoffice->hook("POST", QStringLiteral("delivery"), body); }
    static QString addOrder(const QJsonObject& fields, bool push = false) {
        return steer({{"add", fields}, {"push", push}})["ids"].toArray().at(0).toString();
    }
    static QJsonObject orderThere(const QString& id) {
        for (const QJsonValue& o : steer({})["orders"].toArray())
            if (o["id"].toString() == id) return o.toObject();
        return {};
    }
    static void hold(const QString& method, const QString& path, int ms) {
        backoffice->hook("POST", QStringLiteral("slow"),
                         QJsonObject{{"routes", QJsonArray{QJsonObject{{"method", method}, {"path", path}, {"ms", ms}}}}});
    }
    static void refuse(const QString& method, const QString& path, int status) {
        backoffice->hook("POST", QStringLiteral("refuse"),
                         QJsonObject{{"routes", QJsonArray{QJsonObject{{"method", method}, {"path", path}, {"status", status}}}}});
    }
    static void endHooks() {
        backoffice->hook("POST", QStringLiteral("refuse"), QJsonObject{{"routes", QJsonArray{}}});
        backoffice->hook("POST", QStringLiteral("slow"), QJsonObject{{"routes", QJsonArray{}}});
    }
    static QStringList requestsSince(qsizetype from) {
        QStringList seen;
        const QJsonArray all = backoffice->hook("GET", QStringLiteral("requests"))["requests"].toArray();
        for (qsizetype i = from; i < all.size(); ++i) seen << all[i]["method"].toString() + u' ' + all[i]["path"].toString();
        return seen;
    }
    static qsizetype requestCount() { return backoffice->hook("GET", QStringLiteral("requests"))["requests"].toArray().size(); }
    static void serverEmit(const QString& event, const QJsonValue& payload) {
        backoffice->hook("POST", "emit", {{"nsp", "/delivery"}, {"event", event}, {"args", QJsonArray{payload}}});
    }
    // Joins "/delivery" and waits until the back office has the till in its room.
    // How many times a till joined the room of "/delivery": once per connect of its channel.
    static int subscribes() {
        int n = 0;
        for (const QJsonValue& e : backoffice->hook("GET", "state")["received"].toArray())
            if (e["event"].toString() == QLatin1String("delivery:subscribe")) ++n;
        return n;
    }
    void join() {
        const auto subscribed = [] { return subscribes(); };
        const int before = subscribed();
        bool loaded = false;
        const state::Subscription watch = holder->listen([&](const DeliveryState& was, const DeliveryState& now) {
            if (was.isLoading && !now.isLoading) loaded = true;
        });
        holder->connectWebSocket(kDeliveryToken, kDeliveryInstitution);
        ASSERT_TRUE(QTest::qWaitFor([&] { return subscribed() > before; }, 20000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return loaded; }, 20000)) << "no load after the join";
    }
    // How many times the waiting orders were read since `from`.
    static qsizetype pendingReads(qsizetype from) {
        return requestsSince(from).count(QStringLiteral("GET /pos/delivery/orders/pending"));
    }
    // Lets the alert's guard time pass.
    void quiet() { clock.advance(2000); }

    static BackofficeProcess* backoffice;
    FakeClock clock;
    LogCapture logs;
    RecordingAudioOut sound;
    OrderNotificationService alert;
    LoggedIn tokens{kDeliveryToken, 1};
    SessionCutOff sessionCutOff;
    std::unique_ptr<ApiClient> client;
    std::unique_ptr<DeliveryRemoteDatasource> source;
    std::unique_ptr<DeliveryRepository> repository;
    std::unique_ptr<DeliveryWebSocketService> channel;
    std::unique_ptr<DeliveryNotifier> holder;
    DeliveryNotifier::TokenListener renewed;
    std::function<void()> loggedOut;
};

BackofficeProcess* DeliveryRig::backoffice = nullptr;

TEST_F(DeliveryRig, ALoadReadsThreeListsAndAlertsOnlyForOrdersNotSeenBefore) {
    const qsizetype from = requestCount();
    load();
    QStringList calls = requestsSince(from);
    calls.sort();
    EXPECT_EQ(calls, QStringList({"GET /pos/delivery/orders/active", "GET /pos/delivery/orders/pending",
                                  "GET /pos/delivery/orders/stats/summary"}));
    EXPECT_EQ(deliveryIds(ds().pendingOrders), QStringList({"dlv-1002", "dlv-1001"}));
    EXPECT_EQ(ds().activeOrders.size(), 3);
    EXPECT_EQ(ds().stats, (DeliveryOrderStats{2, 3, 1, 1}));
    EXPECT_FALSE(ds().isLoading);
    EXPECT_TRUE(sound.played.isEmpty());  // the first load alerts nothing
    EXPECT_FALSE(logs.contains("via polling"));

    // Two new ones at the next poll: one alert, counted 2.
    addOrder({{"platformType", "UKLON"}});
    addOrder({{"platformType", "GLOVO"}});
    load();
    EXPECT_EQ(sound.played.size(), 1);
    EXPECT_TRUE(logs.contains("DeliveryNotifier: Detected 2 new delivery order(s) via polling"));
    EXPECT_EQ(ds().pendingOrders.size(), 4);
    quiet();

    // Pushed and then polled: the push alerts, the poll finds it known.
    join();
    const QString pushed = addOrder({{"platformType", "BOLT_FOOD"}}, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return deliveryIds(ds().pendingOrders).contains(pushed); }, 20000));
    EXPECT_EQ(ds().pendingOrders.first().id, pushed);
    EXPECT_EQ(ds().stats.pending, 5);  // the previous counter and one
    load();
    EXPECT_EQ(sound.played.size(), 2);
    EXPECT_EQ(ds().pendingOrders.size(), 5);

    // A failed load keeps what was shown and says so.
    refuse("GET", "^/pos/delivery/orders/active$", 503);
    load();
    EXPECT_EQ(ds().error, translate("delivery.loadFailed"));
    EXPECT_EQ(ds().pendingOrders.size(), 5);
    EXPECT_TRUE(logs.contains("DeliveryNotifier: Failed to load orders: "));
    endHooks();
    load();
    EXPECT_FALSE(ds().error);
}

TEST_F(DeliveryRig, TheSelectionFollowsItsOrderAndLeavesWithIt) {
    load();
    const DeliveryOrder first = ds().pendingOrders.last();  // dlv-1001
    holder->selectOrder(first);
    ASSERT_TRUE(run(repository->acceptOrder(first.id)).value->has_value());
    load();
    ASSERT_TRUE(ds().selectedOrder);
    EXPECT_EQ(ds().selectedOrder->status, DeliveryOrderStatus::ACCEPTED);  // the fresh copy, now active
    EXPECT_TRUE(run(repository->cancelOrder(first.id, OrderCancellationReason::OTHER, std::nullopt)).value->has_value());
    load();
    EXPECT_FALSE(ds().selectedOrder);

    // History: final statuses only, newest first; loaded by choosing it and by refresh.
    holder->setFilter(QStringLiteral("history"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ds().historyOrders.isEmpty(); }, 20000));
    EXPECT_EQ(deliveryIds(ds().historyOrders), QStringList({"dlv-1001", "dlv-1007", "dlv-1008", "dlv-1009", "dlv-1010", "dlv-1011"}));
    EXPECT_EQ(ds().filteredOrders(), ds().historyOrders);
    const DeliveryOrder old = ds().historyOrders.at(1);
    holder->selectOrder(old);
    load();
    EXPECT_FALSE(ds().selectedOrder);  // only the pending and active lists are searched
}

TEST_F(DeliveryRig, ActionsReloadOrRemoveAndSayWhyTheyFailed) {
    load();
    const struct {
        const char* name;
        std::function<QCoro::Task<bool>(DeliveryNotifier&, const QString&)> act;
        const char* refuseAs;
        const char* fallback;
        const char* after;  // status at the back office after a success
        bool reloads;
    } rows[] = {
        {"accept", [](DeliveryNotifier& h, const QString& id) { return h.acceptOrder(id); }, "accept", "delivery.acceptFailed", "ACCEPTED", true},
        {"prepare", [](DeliveryNotifier& h, const QString& id) { return h.startPreparing(id); }, "prepare",
         "delivery.startPreparingFailed", "PREPARING", true},
        {"ready", [](DeliveryNotifier& h, const QString& id) { return h.markOrderReady(id); }, "ready", "delivery.markReadyFailed", "READY", true},
        {"cancel", [](DeliveryNotifier& h, const QString& id) { return h.cancelOrder(id, OrderCancellationReason::CUSTOMER_REQUEST, QStringLiteral("Called")); },
         "cancel", "delivery.cancelFailed", "CANCELLED", false},
    };
    const QString id = QStringLiteral("dlv-1001");  // walks PENDING → ACCEPTED → PREPARING → READY → CANCELLED
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Refused with a message: that message, unchanged.
        steer({{"refuse", QJsonObject{{row.refuseAs, QJsonObject{{"message", "Platform says no"}}}}}});
        EXPECT_FALSE(*run(row.act(*holder, id)).value);
        EXPECT_EQ(ds().error, QStringLiteral("Platform says no"));
        EXPECT_FALSE(ds().isActionLoading);
        // Refused without one: the fallback text.
        steer({{"refuse", QJsonObject{{row.refuseAs, QJsonObject{}}}}});
        EXPECT_FALSE(*run(row.act(*holder, id)).value);
        EXPECT_EQ(ds().error, translate(QString::fromLatin1(row.fallback)));
        // A 503 that changed nothing: read back as not made, sent once more, read back again;
        // the fallback text and its log line.
        refuse("POST", QStringLiteral("/%1$").arg(QLatin1String(row.refuseAs)), 503);
        EXPECT_FALSE(*run(row.act(*holder, id)).value);
        EXPECT_EQ(ds().error, translate(QString::fromLatin1(row.fallback)));
        endHooks();

        const qsizetype from = requestCount();
        EXPECT_TRUE(*run(row.act(*holder, id)).value);
        EXPECT_FALSE(ds().isActionLoading);
        EXPECT_EQ(orderThere(id)["status"].toString(), QLatin1String(row.after));
        EXPECT_EQ(requestsSince(from).size(), row.reloads ? 4 : 1) << requestsSince(from).join(", ").toStdString();
        EXPECT_EQ(!ds().error, row.reloads);  // only a load clears the last error
        const bool listed = deliveryIds(ds().pendingOrders + ds().activeOrders).contains(id);
        EXPECT_EQ(listed, row.reloads);
    }
    EXPECT_TRUE(logs.contains("DeliveryRepository: Failed to accept order dlv-1001: NotMadeException"));
    EXPECT_TRUE(logs.contains("DeliveryRepository: Failed to cancel order dlv-1001: NotMadeException"));
    EXPECT_EQ(orderThere(id)["reason"].toString(), QStringLiteral("CUSTOMER_REQUEST"));
    EXPECT_EQ(orderThere(id)["comment"].toString(), QStringLiteral("Called"));

    // A rejection removes the order at once; the counters keep it until the next load.
    const qint64 pendingBefore = ds().stats.pending;
    holder->selectOrder(ds().pendingOrders.first());
    const QString waiting = ds().pendingOrders.first().id;
    EXPECT_TRUE(*run(holder->rejectOrder(waiting, OrderCancellationReason::TOO_BUSY, std::nullopt)).value);
    EXPECT_FALSE(deliveryIds(ds().pendingOrders).contains(waiting));
    EXPECT_FALSE(ds().selectedOrder);
    EXPECT_EQ(ds().stats.pending, pendingBefore);
    EXPECT_FALSE(orderThere(waiting).contains("comment"));

    // An accept whose reload fails is still a success; the load says what failed.
    const QString fresh = addOrder({});
    refuse("GET", "^/pos/delivery/orders/pending$", 503);
    EXPECT_TRUE(*run(holder->acceptOrder(fresh)).value);
    EXPECT_EQ(ds().error, translate("delivery.loadFailed"));
}

TEST_F(DeliveryRig, PushEventsChangeTheListsAndUnreadableOnesReload) {
    load();
    join();
    const auto waitFor = [&](const std::function<bool()>& done) { return QTest::qWaitFor(done, 20000); };
    DeliveryOrder moved = ds().pendingOrders.first();  // dlv-1002
    holder->selectOrder(moved);

    // Updated to ACCEPTED: from pending to the front of active, and the selection follows.
    QJsonObject json = moved.toJson().toJsonValue().toObject();
    json["status"] = "ACCEPTED";
    serverEmit("delivery:order:updated", QJsonObject{{"order", json}});
    ASSERT_TRUE(waitFor([&] { return !ds().activeOrders.isEmpty() && ds().activeOrders.first().id == moved.id; }));
    EXPECT_FALSE(deliveryIds(ds().pendingOrders).contains(moved.id));
    EXPECT_EQ(ds().selectedOrder->status, DeliveryOrderStatus::ACCEPTED);

    // PICKED_UP leaves both lists and goes to no history.
    json["status"] = "PICKED_UP";
    serverEmit("delivery:order:updated", QJsonObject{{"order", json}});
    ASSERT_TRUE(waitFor([&] { return !deliveryIds(ds().activeOrders).contains(moved.id); }));
    EXPECT_FALSE(deliveryIds(ds().pendingOrders).contains(moved.id));
    EXPECT_TRUE(ds().historyOrders.isEmpty());

    // Cancelled: the order goes; without "orderId" nothing changes.
    const QString other = ds().pendingOrders.first().id;
    serverEmit("delivery:order:cancelled", QJsonObject{{"reason", "none given"}});
    serverEmit("delivery:order:cancelled", QJsonObject{{"orderId", other}});
    ASSERT_TRUE(waitFor([&] { return !deliveryIds(ds().pendingOrders).contains(other); }));

    // "New" for an order the holder knows past waiting is a replay: no waiting entry, no count,
    // no alert. An unknown one is added, counted and alerted. An update of another active order
    // after each event marks when the event has been handled.
    const DeliveryOrder active = ds().activeOrders.last();
    QJsonObject marker = ds().activeOrders.first().toJson().toJsonValue().toObject();
    QJsonObject unknown = active.toJson().toJsonValue().toObject();
    unknown["id"] = "dlv-pushed-1";
    unknown["status"] = "PENDING";
    QJsonObject replayed = active.toJson().toJsonValue().toObject();
    replayed["status"] = "PENDING";
    const struct {
        const char* what;
        QJsonObject order;
        bool waits;
    } newEvents[] = {
        {"an active order as it is", active.toJson().toJsonValue().toObject(), false},
        {"an active order replayed as waiting", replayed, false},
        {"an unknown order", unknown, true},
    };
    int alerts = int(sound.played.size());
    bool preparing = false;
    for (const auto& c : newEvents) {
        SCOPED_TRACE(c.what);
        const QString id = c.order["id"].toString();
        const int pending = ds().stats.pending;
        serverEmit("delivery:order:new", QJsonObject{{"order", c.order}});
        preparing = !preparing;
        marker["status"] = preparing ? "PREPARING" : "READY";
        serverEmit("delivery:order:updated", QJsonObject{{"order", marker}});
        const DeliveryOrderStatus markerStatus = preparing ? DeliveryOrderStatus::PREPARING : DeliveryOrderStatus::READY;
        ASSERT_TRUE(waitFor([&] { return ds().activeOrders.first().status == markerStatus; }));
        EXPECT_EQ(deliveryIds(ds().pendingOrders).contains(id), c.waits);
        EXPECT_EQ(deliveryIds(ds().activeOrders).contains(id), !c.waits);
        EXPECT_EQ(ds().stats.pending, pending + (c.waits ? 1 : 0));
        EXPECT_EQ(int(sound.played.size()), alerts + (c.waits ? 1 : 0));
        alerts = int(sound.played.size());
        quiet();
    }

    // Unreadable payloads: logged and a full load instead; a payload without the key is ignored.
    const qsizetype from = requestCount();
    serverEmit("delivery:order:new", QJsonObject{{"order", QJsonObject{{"id", "x"}, {"total", "12"}}}});
    ASSERT_TRUE(waitFor([&] { return logs.contains("DeliveryNotifier: Error handling new order: "); }));
    EXPECT_EQ(sound.played.size(), alerts + 1);  // an unreadable payload still alerts
    ASSERT_TRUE(waitFor([&] { return requestsSince(from).contains("GET /pos/delivery/orders/pending"); }));
    ASSERT_TRUE(waitFor([&] { return !ds().isLoading; }));
    EXPECT_FALSE(deliveryIds(ds().pendingOrders).contains(QStringLiteral("dlv-pushed-1")));  // the load replaced the pushed copy
    serverEmit("delivery:order:cancelled", QJsonObject{{"orderId", 7}});
    ASSERT_TRUE(waitFor([&] { return logs.contains("DeliveryNotifier: Error handling order cancellation: "); }));
    serverEmit("delivery:order:updated", QJsonArray{});

    // A courier update reloads.
    const qsizetype beforeCourier = requestCount();
    serverEmit("delivery:courier:update", QJsonObject{});
    ASSERT_TRUE(waitFor([&] { return requestsSince(beforeCourier).contains("GET /pos/delivery/orders/stats/summary"); }));
    EXPECT_FALSE(logs.contains("Error handling order update"));
}

// Events that ask for a load while one is under way make one more load after it: a burst of 50
// courier updates during a slow load reads the lists twice, not 50 times.
TEST_F(DeliveryRig, ABurstOfEventsDuringALoadMakesOneMoreLoad) {
    // Tasks an earlier case of this process left are not this case's.
    const int before = runningDetachedTasks();
    load();
    join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ds().isLoading && runningDetachedTasks() <= before; }, kWaitBoundMs));
    const qsizetype from = requestCount();
    // Long enough for the whole burst to come while it is under way.
    hold("GET", "^/pos/delivery/orders/pending$", 8000);
    for (int i = 0; i < 50; ++i) serverEmit("delivery:courier:update", QJsonObject{{"n", i}});
    // The events come in order: once the last has come, all have been handled.
    serverEmit("delivery:order:updated", QJsonArray{});
    ASSERT_TRUE(QTest::qWaitFor([&] { return logs.contains("DeliveryWS: Received event \"delivery:order:updated\""); }, 20000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return pendingReads(from) == 1; }, kWaitBoundMs));
    EXPECT_EQ(pendingReads(from), 1);
    endHooks();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ds().isLoading && runningDetachedTasks() <= before; }, 20000));
    EXPECT_EQ(pendingReads(from), 2) << requestsSince(from).join(", ").toStdString();
}

TEST_F(DeliveryRig, OnlyTheNewestStartedLoadPublishes) {
    load();
    const QString id = ds().pendingOrders.first().id;
    qsizetype from = requestCount();
    hold("GET", "^/pos/delivery/orders/pending$", 600);
    auto slow = holder->loadOrders();  // reads the order as waiting
    ASSERT_TRUE(QTest::qWaitFor([&] { return pendingReads(from) == 1; }, kWaitBoundMs));
    endHooks();
    // Accepted meanwhile; the accept's own reload is the newest load.
    EXPECT_TRUE(*run(holder->acceptOrder(id)).value);
    ASSERT_TRUE(deliveryIds(ds().activeOrders).contains(id));
    EXPECT_FALSE(runVoid(std::move(slow)));
    EXPECT_FALSE(deliveryIds(ds().pendingOrders).contains(id));  // not shown as waiting again
    EXPECT_FALSE(ds().isLoading);

    // A rejection during a load: the load's older lists are not shown.
    const QString next = ds().pendingOrders.first().id;
    from = requestCount();
    hold("GET", "^/pos/delivery/orders/pending$", 600);
    auto older = holder->loadOrders();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pendingReads(from) == 1; }, kWaitBoundMs));
    endHooks();
    EXPECT_TRUE(*run(holder->rejectOrder(next, OrderCancellationReason::KITCHEN_CLOSED, QStringLiteral("  "))).value);
    EXPECT_FALSE(runVoid(std::move(older)));
    EXPECT_FALSE(deliveryIds(ds().pendingOrders).contains(next));
    EXPECT_FALSE(ds().isLoading);
    EXPECT_EQ(orderThere(next)["comment"].toString(), QStringLiteral("  "));
}

TEST_F(DeliveryRig, EveryConnectOfTheChannelReloadsOnceAndAlertsWhatCameMeanwhile) {
    // Never loaded before: the first join lists the waiting orders and alerts them.
    const qsizetype first = requestCount();
    join();
    EXPECT_EQ(deliveryIds(ds().pendingOrders), QStringList({"dlv-1002", "dlv-1001"}));
    EXPECT_EQ(ds().activeOrders.size(), 3);
    EXPECT_EQ(sound.played.size(), 1);
    EXPECT_EQ(pendingReads(first), 1);

    const char* platforms[] = {"GLOVO", "BOLT_FOOD"};
    for (const char* platform : platforms) {
        SCOPED_TRACE(platform);
        quiet();
        const int alerts = int(sound.played.size());
        const qsizetype from = requestCount();
        // Placed while "/delivery" is down: no push reaches the till.
        const QString placed = addOrder({{"platformType", platform}});
        const int joins = subscribes();
        backoffice->hook("POST", QStringLiteral("drop"), {{"nsp", "/delivery"}});
        ASSERT_TRUE(QTest::qWaitFor([&] { return deliveryIds(ds().pendingOrders).contains(placed); }, 20000))
            << "the order placed meanwhile is not listed";
        ASSERT_TRUE(QTest::qWaitFor([&] { return !ds().isLoading; }, 20000));
        EXPECT_EQ(sound.played.size(), alerts + 1);
        // Each connect of the channel reloads once: the channel back in the room (one join) and
        // the load after it ended, no other reload is to come.
        ASSERT_TRUE(QTest::qWaitFor([&] { return subscribes() == joins + 1 && !ds().isLoading; }, kWaitBoundMs));
        EXPECT_EQ(pendingReads(from), 1) << requestsSince(from).join(", ").toStdString();
    }
}

TEST_F(DeliveryRig, TheChannelFollowsARenewedTokenAndClosesAtLogout) {
    join();
    ASSERT_TRUE(renewed);
    const QString fresh = QStringLiteral("delivery-holder-token-2");
    backoffice->hook("POST", QStringLiteral("tokens"), {{"token", fresh}});
    renewed(fresh);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (const QJsonValue& c : backoffice->hook("GET", "state")["connections"].toArray())
            if (c["nsp"].toString() == QLatin1String("/delivery") && c["auth"]["accessToken"].toString() == fresh) return true;
        return false;
    }, 20000));
    ASSERT_TRUE(loggedOut);
    loggedOut();
    EXPECT_FALSE(ds().isWebSocketConnected);
    EXPECT_FALSE(channel->hasSocket());
    renewed(QStringLiteral("after-logout"));  // not connected: nothing joins
    EXPECT_FALSE(channel->hasSocket());
}

}  // namespace
}  // namespace quenla::test
