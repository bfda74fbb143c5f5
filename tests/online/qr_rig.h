/*
 * Builds a till's QR order holder on the ticket-store rig, wired to a demo back office that tests
 * steer through hooks. A test changes an order there, lets the holder read it with load() or hear
 * of it over "/qr" after join(), then compares the holder's state with the back office. Two reader
 * subclasses can park a read at a Latch, so a test decides what happens meanwhile. OtherTill is a
 * second till with its own boxes and client. Holders keep raw pointers to their repository and
 * channel, so they are built last and dropped first.
 */
#pragma once

#include "order/ticket_store/ticket_store_rig.h"

#include "core/di/service_locator.h"
#include "data/datasources/remote/qr_remote_datasource.h"
#include "data/repositories/qr_repository.h"
#include "presentation/providers/qr_notifier.h"
#include "presentation/providers/qr_provider.h"
#include "services/notifications/order_notification_service.h"
#include "services/websocket/order_push_channel.h"
#include "support/recording_audio_out.h"

#include <boxstore/box.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace quenla::test {

inline const QString kInstitution = QStringLiteral("demo-kavarnia-2024");
// Besides being the default box, this name is what makeHolder compares against to choose the names
// of the three companion boxes.
inline const QString kDeferredBox = QStringLiteral("qr_deferred_additions");

// The QR holder's ticket reads; while `held` is closed an answered read waits before it is told.
class HeldTicketReads final : public TicketRemoteDataSourceImpl {
public:
    using TicketRemoteDataSourceImpl::TicketRemoteDataSourceImpl;
    QCoro::Task<TicketModel> getTicketById(QString ticketUuid) override {
        // The outcome is stored first and told later. A co_await may not stand inside a catch
        // handler, so a failure is kept as an exception_ptr and waits at the gate like an answer
        // does.
        std::optional<TicketModel> got;
        std::exception_ptr failed;
        try {
            auto real = TicketRemoteDataSourceImpl::getTicketById(std::move(ticketUuid));
            got = co_await std::move(real);
        } catch (...) {
            failed = std::current_exception();
        }
        // The gate is looked up after the answer has come, so one set while the request is under
        // way still catches it. The pointer is copied: clearing `held` later does not release a
        // read that already waits, opening the latch does.
        Latch* gate = held;
        if (gate && !gate->isOpen) {
            ++waiting;
            co_await qCoro(gate, &Latch::opened);
        }
        // Past this line the read succeeded, so `got` holds a value and can be dereferenced.
        if (failed) std::rethrow_exception(failed);
        co_return *got;
    }
    Latch* held = nullptr;
    int waiting = 0;  // reads that waited at the gate
};

// The QR holder's order reads; while `held` is closed the next `holdReads` reads wait for it
// before they ask the back office.
class HeldOrderReads final : public QrRepository {
public:
    using QrRepository::QrRepository;
    QCoro::Task<QList<QrOrder>> getOrders(std::optional<QString> since) override {
        Latch* gate = held;
        if (gate && !gate->isOpen && holdReads > 0) {
            // The allowance is used up before the wait. With holdReads at 1 the first read parks
            // here and a second one passes it and is answered earlier, which is how a test gets
            // answers out of order.
            --holdReads;
            ++waiting;
            co_await qCoro(gate, &Latch::opened);
        }
        // The request goes out after the gate, so the answer shows the orders as they are once it
        // opens. HeldTicketReads does the reverse and delivers an answer that may have grown old
        // at the gate.
        auto real = QrRepository::getOrders(std::move(since));
        co_return co_await std::move(real);
    }
    Latch* held = nullptr;
    // At 0 nothing is held, even with a closed latch in `held`; a test has to set both.
    int holdReads = 0;
    int waiting = 0;  // reads that waited at the gate
};

// Another till of the same place on the same demo back office: a profile of its own (boxes),
// its own client, ticket repository, ticket store and QR holder with its own "/qr" channel.
struct OtherTill {
    // The catalogue and promotions belong to the caller and are kept by address, so they must
    // outlive this till. The client is declared before `remote` and `qrSource`, which are built
    // from it.
    OtherTill(const QUrl& backoffice, TicketNotifier::Catalogue& catalogue, TicketNotifier::Promotions& promotions)
        : client(settingsFor(backoffice)), remote(client), channel(WebSocketService::Settings{backoffice, 200}),
          qrSource(client) {
        // The boxes are opened before the first getBox below; the repository and the holder are
        // handed the boxes found there by name.
        boxes.init();
        boxes.openBoxes();
        qrRepo = std::make_unique<QrRepository>(qrSource, boxes.getBox(QStringLiteral("qr_acceptances")));
        auto source = std::make_unique<HandConnectivity>();
        network = std::make_unique<NetworkInfoService>(std::move(source));
        network->init();
        client.setupAuthInterceptor(tokens, cutOff);
        repo = std::make_unique<TicketRepositoryImpl>(fixedOwner, local, *network, queue, remote);
        createTicket = std::make_unique<CreateTicketUseCase>(*repo);
        getTickets = std::make_unique<GetTicketsUseCase>(*repo);
        getTicketById = std::make_unique<GetTicketByIdUseCase>(*repo);
        pendingCount = std::make_unique<GetPendingSyncCountUseCase>(*repo);
        deleteTicket = std::make_unique<DeleteTicketUseCase>(*repo);
        TicketNotifier::Sources sources;
        sources.createTicket = createTicket.get();
        sources.getTickets = getTickets.get();
        sources.getTicketById = getTicketById.get();
        sources.pendingSyncCount = pendingCount.get();
        sources.deleteTicket = deleteTicket.get();
        // This lambda and the pointers around it refer to the object itself, so it must stay where
        // it was built. The unique_ptr members rule out a copy, and the declared destructor keeps
        // an implicit move from being generated.
        sources.repository = [this]() -> TicketRepository& { return *repo; };
        sources.session = &session;
        sources.clients = &clients;
        sources.catalogue = &catalogue;
        sources.promotions = &promotions;
        sources.remote = &remote;
        sources.local = &local;
        store = std::make_unique<TicketNotifier>(std::move(sources));
        // The alert, token, delivery and catalogue hooks that QrRig::makeHolder sets are left
        // unset here, so a test that depends on one of them needs the rig's own holder.
        QrNotifier::Parts parts;
        parts.repository = qrRepo.get();
        parts.channel = &channel;
        parts.deferredBox = boxes.getBox(QStringLiteral("qr_deferred_additions"));
        parts.linksBox = boxes.getBox(QStringLiteral("qr_ticket_links"));
        parts.answeredBox = boxes.getBox(QStringLiteral("qr_answered_items"));
        parts.paidBox = boxes.getBox(QStringLiteral("qr_paid_online"));
        parts.tickets = &remote;
        qr = std::make_unique<QrNotifier>(std::move(parts));
    }
    // Members are destroyed after this body has run, so without the two resets the holder and the
    // store would still exist when their boxes are closed.
    ~OtherTill() {
        qr.reset();
        store.reset();
        boxes.store().closeAll();
    }

    // Declared ahead of `boxes`, whose paths come from it. Members go in reverse order, so the
    // directory is removed after everything that was built on it.
    QTemporaryDir dir;
    BoxStoreService boxes{{dir.filePath("support"), dir.filePath("documents")}};
    TicketLocalDataSource local{boxes};
    OperationQueueBox queue{boxes};
    std::unique_ptr<NetworkInfoService> network;
    LoggedIn tokens{kStoreToken, 2};
    SessionCutOff cutOff;
    ApiClient client;
    TicketRemoteDataSourceImpl remote;
    std::unique_ptr<TicketRepositoryImpl> repo;
    std::unique_ptr<CreateTicketUseCase> createTicket;
    std::unique_ptr<GetTicketsUseCase> getTickets;
    std::unique_ptr<GetTicketByIdUseCase> getTicketById;
    std::unique_ptr<GetPendingSyncCountUseCase> pendingCount;
    std::unique_ptr<DeleteTicketUseCase> deleteTicket;
    state::ValueNotifier<std::optional<SessionContext>> session{sessionOf(true)};
    RecordingClients clients;
    std::unique_ptr<TicketNotifier> store;
    QrWebSocketService channel;
    QrRemoteDatasource qrSource;
    std::unique_ptr<QrRepository> qrRepo;
    std::unique_ptr<QrNotifier> qr;
};

// The QR holder over the demo back office, on the ticket-store rig.

class QrRig : public StoreRig {
protected:
    void SetUp() override {
        StoreRig::SetUp();
        // A fatal assertion in the base SetUp ends just that function. Without this check the
        // lines below would go on with a client or boxes that may not have been made.
        if (HasFatalFailure()) return;
        qrSource = std::make_unique<QrRemoteDatasource>(*client);
        qrRepo = std::make_unique<HeldOrderReads>(*qrSource, boxes.getBox(QStringLiteral("qr_acceptances")));
        ticketReads = std::make_unique<HeldTicketReads>(*client);
        channel = std::make_unique<QrWebSocketService>(WebSocketService::Settings{backoffice.baseUrl(), 200});
        alert.initialize();
        qr = makeHolder();
    }
    void TearDown() override {
        // The holder goes first because it points at the channel, and both go before the base rig
        // takes down what they were built on.
        qr.reset();
        channel.reset();
        StoreRig::TearDown();
    }

    // The holder of this till; another till's has a channel and boxes of its own.
    std::unique_ptr<QrNotifier> makeHolder(QrWebSocketService* push = nullptr, const QString& box = kDeferredBox) {
        // With the default box the companions are "qr_ticket_links", "qr_answered_items" and
        // "qr_paid_online"; with "other_till_additions" they are "other_till_additions_links",
        // "_answered" and "_paid" after the same stem. The repository, ticket reads and alert are
        // shared by the holders made here.
        QrNotifier::Parts parts;
        parts.repository = qrRepo.get();
        parts.channel = push ? push : channel.get();
        parts.alert = &alert;
        parts.deferredBox = boxes.getBox(box);
        parts.tickets = ticketReads.get();
        parts.onTokenRenewed = [this](QrNotifier::TokenListener listener) {
            // There is one slot, so `renewed` is the listener registered last; a test calls it to
            // play a token renewal.
            renewed = std::move(listener);
            return state::Subscription([this] { renewed = {}; });
        };
        parts.linksBox = boxes.getBox(box == kDeferredBox ? QStringLiteral("qr_ticket_links") : box + QStringLiteral("_links"));
        parts.answeredBox =
            boxes.getBox(box == kDeferredBox ? QStringLiteral("qr_answered_items") : box + QStringLiteral("_answered"));
        parts.paidBox = boxes.getBox(box == kDeferredBox ? QStringLiteral("qr_paid_online") : box + QStringLiteral("_paid"));
        parts.onTicketDelivered = [this](QrNotifier::DeliveredListener listener) {
            return repo->onTicketDelivered(std::move(listener));
        };
        // Catalogue ids are text while an order's product ids are numbers, hence the conversion.
        // The catalogue's state is read at each call, so a later change of it counts.
        parts.inCatalogue = [this](qint64 productId) {
            const QString id = QString::number(productId);
            for (const ProductModel& p : catalogue->state().allProducts)
                if (p.id == id) return true;
            return false;
        };
        return std::make_unique<QrNotifier>(std::move(parts));
    }

    const QrState& qs() const { return qr->state(); }
    // A refused read does not trip this check: the holder ends the load normally and keeps the
    // failure in its state, where tests look for it.
    void load() { ASSERT_FALSE(runVoid(qr->loadOrders())); }
    // The answer lists the orders, so orderThere sends an empty body just to read them.
    QJsonObject steer(const QJsonObject& body) { return backoffice.hook("POST", QStringLiteral("qr"), body); }
    // Re-sends an items-added event as the back office sent it.
    void pushAgain(const QString& uuid, const QJsonValue& added) {
        backoffice.hook("POST", "emit", {{"nsp", "/qr"}, {"event", "qr:order:items-added"},
                                         {"args", QJsonArray{QJsonObject{{"uuid", uuid}, {"addedItems", added}, {"newTotalPrice", 1}}}}});
    }
    QString addOrder(const QJsonObject& fields) { return steer({{"add", fields}})["uuid"].toString(); }
    QJsonObject orderThere(const QString& uuid) {
        for (const QJsonValue& o : steer({})["orders"].toArray())
            if (o["uuid"].toString() == uuid) return o.toObject();
        return {};
    }
    std::optional<QrOrder> inState(const QString& uuid) const {
        for (const QrOrder& o : qs().allOrders)
            if (o.uuid == uuid) return o;
        return std::nullopt;
    }
    static QJsonObject item(qint64 productId, const QString& title, double price, qint64 quantity,
                            const QJsonArray& modifiers = {}) {
        return {{"product_id", productId}, {"title", title}, {"price", price}, {"quantity", quantity}, {"modifiers", modifiers}};
    }
    static QJsonObject modifier(qint64 id, const QString& name, double price) {
        return {{"modifier_id", id}, {"name", name}, {"price", price}};
    }
    // Joins "/qr" and waits until the back office has the till in its room and the load that
    // follows the join has ended.
    void join() { joinWith(*qr); }
    // How many times a till joined the room of "/qr": once per connect of its channel.
    int subscribes() {
        int count = 0;
        for (const QJsonValue& e : backoffice.hook("GET", "state")["received"].toArray())
            if (e["event"].toString() == QLatin1String("qr:subscribe")) ++count;
        return count;
    }
    void joinWith(QrNotifier& holder) {
        const auto subscribed = [&] { return subscribes(); };
        bool loaded = false;
        // The watch and the count below are both taken before connecting, so a join or load that
        // ends quickly cannot be missed. The flag stays set once isLoading has gone from true to
        // false.
        const state::Subscription watch = holder.listen([&](const QrState& before, const QrState& after) {
            if (before.isLoading && !after.isLoading) loaded = true;
        });
        const int before = subscribed();
        holder.connectWebSocket(kStoreToken, kInstitution);
        holder.setupWebSocketListeners();
        // Compared with the earlier count, because another till may be in the room already: with
        // one joined, `before` is 1 and the wait ends at 2.
        ASSERT_TRUE(QTest::qWaitFor([&] { return subscribed() > before; }, 20000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return loaded; }, 20000)) << "no load after the join";
    }
    // The holder as after a restart of the till: its boxes read again from their files.
    void restart() {
        // The holder and the repository let go of the boxes before these are closed, and new ones
        // are made from the reopened boxes. Anything else that refers to the old holder, such as a
        // provider container, must be dropped by the caller beforehand.
        qr.reset();
        qrRepo.reset();
        boxes.store().closeAll();
        boxes.openBoxes();
        qrRepo = std::make_unique<HeldOrderReads>(*qrSource, boxes.getBox(QStringLiteral("qr_acceptances")));
        qr = makeHolder();
    }
    // Closes the connection of "/qr" as a network failure would; the channel comes back by itself.
    void dropChannel() { backoffice.hook("POST", QStringLiteral("drop"), {{"nsp", "/qr"}}); }
    // How many times the orders were read since the last clear.
    qsizetype orderReads() { return requests(false).count(QStringLiteral("GET /pos/qr-orders")); }
    // An order accepted into a ticket of this till, and that ticket's server id.
    std::pair<QString, qint64> linkedOrder() {
        const QString uuid = addOrder({{"table_id", 4}, {"items", QJsonArray{item(111, "Black tea", 40, 1)}}});
        load();
        const auto got = run(qr->acceptAndCreateTicket(uuid, *store));
        EXPECT_TRUE(got.value && *got.value) << qs().error.value_or(QString()).toStdString();
        // The first load lets the holder know the order so that it can be accepted; this second
        // one brings the ticket id the back office now has. The checks are EXPECTs because a
        // function that returns a value cannot use ASSERT; a missing link gives id 0.
        load();
        const std::optional<QrOrder> order = inState(uuid);
        EXPECT_TRUE(order && order->ticketId);
        return {uuid, order && order->ticketId ? *order->ticketId : 0};
    }
    QJsonObject pushItems(const QString& uuid, const QJsonArray& items) {
        // Counted before the items are sent, so the wait below ends when this addition has reached
        // the holder. The till must have joined "/qr" by then.
        const int before = seenAdditions();
        const QJsonObject answer = steer({{"items", QJsonObject{{"uuid", uuid}, {"items", items}}}});
        EXPECT_TRUE(QTest::qWaitFor([&] { return seenAdditions() > before; }, 20000));
        return answer;
    }
    // The uuid of the listed ticket with this server id; empty when none.
    QString qrListed(qint64 ticketId) {
        EXPECT_FALSE(runVoid(store->loadTickets()));
        for (const TicketModel& ticket : st().tickets)
            if (ticket.ticketId == ticketId) return ticket.uuid;
        ADD_FAILURE() << "no ticket " << ticketId;
        return {};
    }
    // The pieces of a ticket at the back office, by product.
    QMap<qint64, qint64> piecesThere(const QString& ticketUuid) {
        QMap<qint64, qint64> pieces;
        // Lines of one product add up across guests: a new key starts at 0, so two lines of one
        // croissant each give {121: 2}.
        for (const TicketGuestModel& guest : there(ticketUuid).guests)
            for (const TicketProductModel& line : guest.products) pieces[line.productId] += qint64(line.quantity);
        return pieces;
    }
    // An addition that moves from waiting to pending or deferred leaves the sum unchanged, so a
    // rise means that a new one came. One that is answered leaves all three places and lowers the
    // sum, unless handledAdditions counts it.
    int seenAdditions() const {
        return int(qs().waitingAdditions.size()) + (qs().pendingItemsAddition ? 1 : 0) +
               int(qs().deferredAdditions.size()) + handledAdditions;
    }

    RecordingAudioOut sound;
    OrderNotificationService alert;
    std::unique_ptr<QrRemoteDatasource> qrSource;
    std::unique_ptr<HeldOrderReads> qrRepo;
    std::unique_ptr<HeldTicketReads> ticketReads;
    std::unique_ptr<QrWebSocketService> channel;
    std::unique_ptr<QrNotifier> qr;
    QrNotifier::TokenListener renewed;
    int handledAdditions = 0;
};

}  // namespace quenla::test
