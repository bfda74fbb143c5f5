#pragma once

#include "support/open_shift.h"

// The ticket store over the real repository, use cases and SQLite box store, against the demo
// back office; the real catalogue and promotion holders; the fake clock.
#include "tickets/repository/ticket_repository_test_support.h"

#include "prefs/preferences_store.h"
#include "presentation/providers/promotions_provider.h"
#include "presentation/providers/ticket/ticket_provider.h"
#include "support/backoffice_catalogue.h"
#include "support/backoffice_process.h"
#include "support/fake_clock.h"
#include "support/latch.h"
#include "support/log_capture.h"

#include <QCoroSignal>
#include <QJsonArray>
#include <QObject>
#include <QUuid>

#include <functional>

namespace quenla::test {

inline const QString kStoreToken = QStringLiteral("ticket-store-test-token");

// Products of the demo menu: 111 black tea (40), 112 green tea (45), 122 cinnamon roll (55, buy 2
// get 1 free), 131 chocolate truffles sold by weight (80 per 100 g).
inline constexpr qint64 kTea = 111;
inline constexpr qint64 kGreenTea = 112;
inline constexpr qint64 kRoll = 122;
inline constexpr qint64 kTruffles = 131;

// The real repository; a creation can be held back and made to fail, to time a failure.
class GatedRepo final : public TicketRepositoryImpl {
public:
    using TicketRepositoryImpl::TicketRepositoryImpl;
    QCoro::Task<Result<TicketModel>> createTicket(QString type, QString number,
                                                  std::optional<qint64> tableId) override {
        ++creations;
        Latch* gate = creationGate;
        if (gate && !gate->isOpen) co_await qCoro(gate, &Latch::opened);
        if (failCreation) co_return std::unexpected(ServerFailure(QStringLiteral("Creation refused")));
        auto real = TicketRepositoryImpl::createTicket(std::move(type), std::move(number), tableId);
        Result<TicketModel> result = co_await std::move(real);
        co_return result;
    }
    Latch* creationGate = nullptr;
    bool failCreation = false;
    int creations = 0;

    // ---- ticket-level edits ----
    // The back office refuses kitchen sends while set.
    QCoro::Task<Result<void>> sendToRunners(QString ticketUuid, std::optional<QString> comment,
                                            std::optional<QList<RunnerProductPayload>> products) override {
        if (refuseRunners) co_return std::unexpected(ServerFailure(QStringLiteral("Runners refused")));
        auto real = TicketRepositoryImpl::sendToRunners(std::move(ticketUuid), std::move(comment), std::move(products));
        Result<void> result = co_await std::move(real);
        co_return result;
    }
    bool refuseRunners = false;
    // ---- end ticket-level edits ----

    // ---- line edits ----
    // A quantity change to `heldQuantity` waits for `quantityGate`, then is refused when
    // `refuseHeld` (nothing reaches the back office) or goes through.
    QCoro::Task<Result<TicketProductModel>> changeProductQuantity(QString guestUuid, QString productUuid,
                                                                  qint64 quantity, QString ticketUuid) override {
        Latch* gate = quantityGate;
        if (gate && quantity == heldQuantity) {
            if (!gate->isOpen) co_await qCoro(gate, &Latch::opened);
            if (refuseHeld) co_return std::unexpected(ServerFailure(QStringLiteral("Quantity refused")));
        }
        auto real = TicketRepositoryImpl::changeProductQuantity(std::move(guestUuid), std::move(productUuid), quantity,
                                                                std::move(ticketUuid));
        Result<TicketProductModel> result = co_await std::move(real);
        co_return result;
    }
    Latch* quantityGate = nullptr;
    qint64 heldQuantity = 0;
    bool refuseHeld = false;
    // ---- end line edits ----

    // ---- guest and line edits ----
    // A modifier quantity change to `heldModifierQuantity` waits for `modifierGate`; a quantity
    // in `refusedModifierQuantities` is refused without reaching the back office.
    QCoro::Task<Result<void>> changeModifierQuantity(QString ticketUuid, QString guestUuid, QString productUuid,
                                                     QString modifierUuid, qint64 quantity) override {
        Latch* gate = modifierGate;
        if (gate && quantity == heldModifierQuantity && !gate->isOpen) co_await qCoro(gate, &Latch::opened);
        if (refusedModifierQuantities.contains(quantity))
            co_return std::unexpected(ServerFailure(QStringLiteral("Modifier quantity refused")));
        auto real = TicketRepositoryImpl::changeModifierQuantity(std::move(ticketUuid), std::move(guestUuid),
                                                                 std::move(productUuid), std::move(modifierUuid),
                                                                 quantity);
        Result<void> result = co_await std::move(real);
        co_return result;
    }
    Latch* modifierGate = nullptr;
    qint64 heldModifierQuantity = 0;
    QList<qint64> refusedModifierQuantities;
    // ---- end guest and line edits ----
};

// Records which tickets had their customer restored.
class RecordingClients final : public ClientHolder {
public:
    void restoreClientForTicket(const QString& ticketUuid) override {
        restored << ticketUuid;
        ClientHolder::restoreClientForTicket(ticketUuid);
    }
    QStringList restored;
};

inline SessionContext sessionOf(bool manageTicket) {
    SessionContext session;
    session.user.id = 55;
    session.user.name = QStringLiteral("Olena");
    session.user.surname = QStringLiteral("Koval");
    session.user.role = cashierRole();
    session.user.role.manageTicket = manageTicket;
    return selling(session);
}

class StoreRig : public RepoFixture {
protected:
    void SetUp() override {
        RepoFixture::SetUp();
        backoffice.setArguments({QStringLiteral("--test-hooks"), QStringLiteral("--test-token"), kStoreToken});
        ASSERT_TRUE(backoffice.start()) << backoffice.output().toStdString();
        client = std::make_unique<ApiClient>(settingsFor(backoffice.baseUrl()));
        client->setupAuthInterceptor(tokens, cutOff);
        remote = std::make_unique<TicketRemoteDataSourceImpl>(*client);
        menu = std::make_unique<BackOfficeCatalogue>(*client, boxes, *network);
        catalogue = std::make_unique<ProductNotifier>(menu->sources());
        ASSERT_FALSE(runVoid(catalogue->loadProducts(nullptr)));
        ASSERT_FALSE(catalogue->state().allProducts.isEmpty());
        promotionsApi = std::make_unique<PromotionsApi>(*client);
        promotions = std::make_unique<PromotionsNotifier>(*promotionsApi);
        ASSERT_FALSE(runVoid(promotions->load()));
        ASSERT_FALSE(promotions->state().isEmpty());

        buildTill();
    }
    void TearDown() override {
        store.reset();
        promotions.reset();
        RepoFixture::TearDown();
    }

    // The repository, its use cases and the store over them, as a start of the till makes them
    // over the stores on disk.
    void buildTill() {
        repo = std::make_unique<GatedRepo>(fixedOwner, local, *network, queue, *remote);
        createTicket = std::make_unique<CreateTicketUseCase>(*repo);
        getTickets = std::make_unique<GetTicketsUseCase>(*repo);
        getTicketById = std::make_unique<GetTicketByIdUseCase>(*repo);
        pendingCount = std::make_unique<GetPendingSyncCountUseCase>(*repo);
        // ---- ticket-level edits ----
        sendToRunners = std::make_unique<SendToRunnersUseCase>(*repo);
        // ---- end ticket-level edits ----
        // ---- closing ----
        // Without the kitchen memory: what the store itself forgets is what the tests see.
        completeTicket = std::make_unique<CompleteTicketUseCase>(*repo);
        deleteTicket = std::make_unique<DeleteTicketUseCase>(*repo);
        refundTicket = std::make_unique<RefundTicketUseCase>(*repo);
        // ---- end closing ----
        makeStore();
    }
    // The ticket store over the repository's use cases.
    void makeStore() {
        TicketNotifier::Sources sources;
        sources.createTicket = createTicket.get();
        sources.getTickets = getTickets.get();
        sources.getTicketById = getTicketById.get();
        sources.pendingSyncCount = pendingCount.get();
        sources.repository = [this]() -> TicketRepository& { return *repo; };
        sources.session = &session;
        sources.clients = &clients;
        sources.catalogue = catalogue.get();
        sources.promotions = promotions.get();
        // ---- ticket-level edits ----
        sources.sendToRunners = sendToRunners.get();
        sources.runners = &runners;
        sources.remote = remote.get();
        // ---- end ticket-level edits ----
        // ---- closing ----
        sources.completeTicket = completeTicket.get();
        sources.deleteTicket = deleteTicket.get();
        sources.refundTicket = refundTicket.get();
        sources.local = &local;
        // ---- end closing ----
        sources.shiftStanding = shiftStanding;
        store = std::make_unique<TicketNotifier>(std::move(sources));
    }
    // A start of the till over the same box folder: a new repository and store; what the
    // earlier ones kept in memory is gone, what they wrote is there.
    void restart() {
        store.reset();
        buildTill();
    }

    const TicketState& st() const { return store->state(); }
    // A new ticket at the back office, made current.
    TicketModel created(const QString& number = QStringLiteral("T-1")) {
        auto got = run(store->createSimpleTicket(number, QStringLiteral("in_the_institution")));
        if (!got.value || !*got.value) {
            ADD_FAILURE() << "no ticket created: " << st().error.value_or(QString()).toStdString();
            return {};
        }
        return **got.value;
    }
    std::optional<QString> add(qint64 productId, qint64 quantity, double price, TicketNotifier::LineOptions options = {}) {
        auto got = run(store->addProductToCurrentTicket(productId, quantity, QStringLiteral("P%1").arg(productId),
                                                        price, options));
        if (got.error || !got.value) {
            ADD_FAILURE() << "add threw";
            return std::nullopt;
        }
        return *got.value;
    }
    bool change(qint64 quantity, const QString& uuid) {
        auto got = run(store->changeProductQuantity(quantity, uuid));
        return got.value.value_or(false);
    }
    bool remove(const QString& uuid) {
        auto got = run(store->removeProduct(uuid));
        return got.value.value_or(false);
    }
    QList<TicketProductModel> linesOf(int guest = 0) const {
        if (!st().currentTicket || st().currentTicket->guests.size() <= guest) return {};
        return st().currentTicket->guests.at(guest).products;
    }
    // The back office's own copy; none read is a failure of the test, not a crash.
    TicketModel there(const QString& uuid) {
        auto got = run(remote->getTicketById(uuid));
        if (!got.value) {
            ADD_FAILURE() << "the back office's copy of " << uuid.toStdString()
                          << " was not read: " << thrown(got.error).message.toStdString();
            return {};
        }
        return *std::move(got.value);
    }
    // A line put at the back office behind the till's back, on a guest of its own so that the
    // till's guests stay as they were; its uuid.
    QString lineThere(const TicketModel& ticket, double price = 40, qint64 quantity = 1) {
        const QString guest = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        EXPECT_FALSE(run(client->post(QStringLiteral("/tickets/%1/guests").arg(ticket.uuid), QJsonObject{{"uuid", guest}})).error);
        const QJsonObject line{{"uuid", uuid}, {"productId", 111}, {"title", "Tea"}, {"price", price}, {"quantity", quantity}};
        EXPECT_FALSE(run(client->post(QStringLiteral("/tickets/%1/guests/%2/products").arg(ticket.uuid, guest), line)).error);
        return uuid;
    }
    // Closes the ticket at the back office behind the till's back.
    void closeThere(const QString& uuid, double discountPercent = 0, const QString& payType = QStringLiteral("cash")) {
        auto got = run(remote->completeTicket(std::nullopt, false, payType, std::nullopt, false,
                                              discountPercent, false, QStringLiteral("in_the_institution"), uuid));
        ASSERT_TRUE(got.value) << thrown(got.error).message.toStdString();
    }

    // "METHOD path" of the REST requests the back office answered since the last clear.
    QStringList requests(bool changesOnly = true) {
        QStringList seen;
        for (const QJsonValue& r : backoffice.hook("GET", QStringLiteral("requests"))["requests"].toArray()) {
            const QString method = r["method"].toString();
            if (changesOnly && method == QLatin1String("GET")) continue;
            seen << method + QLatin1Char(' ') + r["path"].toString();
        }
        return seen;
    }
    void clearRequests() { backoffice.hook("POST", QStringLiteral("requests/clear")); }

    FakeClock clock;
    BackofficeProcess backoffice;
    LoggedIn tokens{kStoreToken, 1};
    SessionCutOff cutOff;
    std::unique_ptr<ApiClient> client;
    std::unique_ptr<TicketRemoteDataSourceImpl> remote;
    std::unique_ptr<GatedRepo> repo;
    std::unique_ptr<CreateTicketUseCase> createTicket;
    std::unique_ptr<GetTicketsUseCase> getTickets;
    std::unique_ptr<GetTicketByIdUseCase> getTicketById;
    std::unique_ptr<GetPendingSyncCountUseCase> pendingCount;
    std::unique_ptr<BackOfficeCatalogue> menu;
    std::unique_ptr<ProductNotifier> catalogue;
    std::unique_ptr<PromotionsApi> promotionsApi;
    std::unique_ptr<PromotionsNotifier> promotions;
    state::ValueNotifier<std::optional<SessionContext>> session{sessionOf(true)};
    // What the store's guard asks of the back office; none: the session's shift stands.
    std::function<QCoro::Task<ShiftStanding>()> shiftStanding;
    RecordingClients clients;
    // ---- ticket-level edits ----
    std::unique_ptr<SendToRunnersUseCase> sendToRunners;
    prefs::MemoryPreferencesStore runnerPrefs;
    RunnerDeltaCalculator runners{runnerPrefs};
    // ---- end ticket-level edits ----
    // ---- closing ----
    std::unique_ptr<CompleteTicketUseCase> completeTicket;
    std::unique_ptr<DeleteTicketUseCase> deleteTicket;
    std::unique_ptr<RefundTicketUseCase> refundTicket;
    // Back-office routes that answer an error status ({method, path pattern, status}), or held
    // back ({method, path pattern, ms}); an empty list ends either.
    void refuse(const QString& method, const QString& path, int status = 500) {
        backoffice.hook("POST", QStringLiteral("refuse"),
                        QJsonObject{{"routes", QJsonArray{QJsonObject{{"method", method}, {"path", path}, {"status", status}}}}});
    }
    void hold(const QString& method, const QString& path, int ms) {
        backoffice.hook("POST", QStringLiteral("slow"),
                        QJsonObject{{"routes", QJsonArray{QJsonObject{{"method", method}, {"path", path}, {"ms", ms}}}}});
    }
    void endHooks() {
        backoffice.hook("POST", QStringLiteral("refuse"), QJsonObject{{"routes", QJsonArray{}}});
        backoffice.hook("POST", QStringLiteral("slow"), QJsonObject{{"routes", QJsonArray{}}});
    }
    // ---- end closing ----
    std::unique_ptr<TicketNotifier> store;
};

}  // namespace quenla::test
