// The back office comes back after the till sold offline: with its state, or restarted without
// it (its logins and shifts gone), after an offline login or an online one. A restart is said on
// the PIN screen whichever login the till had; after the PIN the shift is checked or opened again,
// and the kept sale goes only once a shift there holds it: nothing lost, nothing sent into a shift
// that is not there.
#include "lock_rig.h"

#include "core/network/network_info_service.h"
#include "data/datasources/local/box_store_service.h"
#include "data/datasources/local/ticket_local_data_source.h"
#include "data/datasources/remote/ticket_remote_data_source.h"
#include "data/repositories/ticket_repository.h"
#include "presentation/providers/offline_sync_provider.h"
#include "presentation/providers/sync_provider.h"
#include "presentation/screens/home/home_screen_controller.h"
#include "services/auth/offline_pin.h"
#include "services/session/shift_hold.h"
#include "support/backoffice_process.h"
#include "support/waits.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace quenla {
namespace {

using test::LockRig;
using test::notice;

const QString kDemoInstitution = QStringLiteral("demo-kavarnia-2024");
constexpr qint64 kHall = 1;

// The platform sees a link all along; whether the back office answers is the till's own finding.
class LinkUp final : public ConnectivitySource {
public:
    QList<ConnectionKind> currentKinds() override { return {ConnectionKind::Ethernet}; }
};

// The owner record as start-up reads it: from the stores, afresh on every call.
QCoro::Task<QJsonObject> ownerFromStorage(StorageService* storage) {
    const std::optional<QString> token = storage->getInstitutionToken();
    const std::optional<qint64> cashRegister = storage->getCashRegisterId();
    const std::optional<QString> user = storage->getUserId();
    QJsonObject owner{{"institution", token ? QJsonValue(*token) : QJsonValue()},
                      {"cashRegisterId", cashRegister ? QJsonValue(*cashRegister) : QJsonValue()},
                      {"staffId", user ? QJsonValue(user->toLongLong()) : QJsonValue()}};
    co_return owner;
}

enum class Login { offline, online };
enum class BackOffice { kept, restarted };
// What reaches the back office first once it is back: the replay of the 15 s tick or of a
// connection, "sync now" of the banner or the close-shift dialog, or any request of the login.
enum class FirstContact { replay, syncNow, request };

struct Comeback {
    const char* name;
    Login login;
    BackOffice backOffice;
    FirstContact first;
};

void PrintTo(const Comeback& c, std::ostream* out) { *out << c.name; }

// The till of the lock screen tests with its ticket store, repository and the two roads that
// send kept sales, over the lock rig's API client, gated as start-up gates them.
class ComebackRig : public ::testing::Test {
protected:
    void SetUp() override {
        ToastNotification::dismiss();
        ASSERT_TRUE(dir.isValid());
        backoffice.setArguments({QStringLiteral("--test-hooks")});
        ASSERT_TRUE(backoffice.start()) << backoffice.output().toStdString();
        rig = std::make_unique<LockRig>(backoffice.baseUrl());
        ASSERT_FALSE(test::run(rig->auth.auth.checkInstitution(kDemoInstitution)).error);

        boxes.init();
        boxes.openBoxes();
        network = std::make_unique<NetworkInfoService>(std::make_unique<LinkUp>());
        network->init();
        ApiClient& api = rig->auth.api;
        QObject::connect(&api, &ApiClient::answered, network.get(), &NetworkInfoService::backOfficeAnswered);
        QObject::connect(&api, &ApiClient::unreachable, network.get(), &NetworkInfoService::backOfficeUnreachable);
        network->setProbe([&api] { return api.probe(); });
        remote = std::make_unique<TicketRemoteDataSourceImpl>(api);
        StorageService* storage = &rig->auth.storage;
        repo = std::make_unique<TicketRepositoryImpl>([storage] { return ownerFromStorage(storage); }, local, *network,
                                                      queue, *remote);
        hold = std::make_unique<ShiftHold>(rig->service, rig->auth.auth, rig->auth.cutOff, *network);
        sync = std::make_unique<SyncNotifier>(*network, *repo, hold->gate());
        OfflineSyncSources sources;
        sources.network = [this]() -> NetworkInfoService& { return *network; };
        sources.repository = [this]() -> TicketRepository& { return *repo; };
        sources.salesGate = hold->gate();
        replay = std::make_unique<OfflineSyncNotifier>(std::move(sources));
    }
    void TearDown() override {
        ToastNotification::dismiss();
        sync.reset();
        replay.reset();
        boxes.store().closeAll();
    }

    // From the lock screen to home on the hall, with the PIN of the cashier.
    void loginOnTheHall() {
        auto screen = rig->lockScreen();
        if (screen->selectedCashRegister()->id != kHall) LockRig::choose(*screen, kHall);
        LockRig::typePin(*screen, QStringLiteral("2222"));
        ASSERT_EQ(rig->router().location(), "/home") << notice().toStdString();
    }

    // The shift of the session, or none.
    std::optional<Shift> sessionShift() {
        const auto& session = rig->container.read(currentSessionProvider).state();
        return session ? session->shift : std::nullopt;
    }

    // A takeaway of two teas made and paid in cash while the back office was away; its uuid.
    QString sellOffline() {
        const auto created = test::run(repo->createTicket(QStringLiteral("takeaway"), QStringLiteral("1"), std::nullopt));
        if (!created.value || !*created.value) {
            ADD_FAILURE() << "no ticket made offline";
            return {};
        }
        const TicketModel ticket = **created.value;
        EXPECT_TRUE(ticket.uuid.startsWith("offline-")) << ticket.uuid.toStdString();
        const auto line = test::run(repo->addProductToGuest(ticket.uuid, ticket.guests.at(0).uuid, 40, QStringLiteral("Tea"),
                                                            30, 2, std::nullopt, 1, false, QStringLiteral("piece")));
        EXPECT_TRUE(line.value && *line.value);
        const auto paid = test::run(repo->completeTicket(ticket.uuid, QStringLiteral("takeaway"), QStringLiteral("cash"),
                                                         false, std::nullopt, 0, std::nullopt, false, false));
        EXPECT_TRUE(paid.value && *paid.value);
        return ticket.uuid;
    }

    int pendingCount() {
        const auto count = test::run(repo->getPendingSyncCount());
        return count.value && *count.value ? **count.value : -1;
    }

    // Each road that sends kept sales, as the till runs it.
    void sendKeptSales(FirstContact first) {
        switch (first) {
        case FirstContact::replay:
            EXPECT_FALSE(test::runVoid(replay->syncPendingChanges()));
            break;
        case FirstContact::syncNow:
            EXPECT_FALSE(test::run(sync->syncNow()).error);
            break;
        case FirstContact::request:
            // Any request of the login, then the replay of the next tick.
            test::run(rig->staff.getStaffShifts());
            EXPECT_FALSE(test::runVoid(replay->syncPendingChanges()));
            break;
        }
    }

    // How many "METHOD path" requests the back office took (answered 2xx) since the last clear.
    int taken(const QString& method, const QString& pathPattern) {
        const QRegularExpression path(QStringLiteral("^") + pathPattern + QStringLiteral("$"));
        int count = 0;
        for (const QJsonValue& r : backoffice.hook("GET", "requests")["requests"].toArray()) {
            const int status = r["status"].toInt();
            if (r["method"].toString() == method && path.match(r["path"].toString()).hasMatch() && status >= 200 &&
                status < 300)
                ++count;
        }
        return count;
    }

    // The back office's copies of a ticket made here.
    QList<TicketModel> there(const QString& localUuid) {
        QList<TicketModel> found;
        const auto all = test::run(remote->getTickets());
        EXPECT_TRUE(all.value) << test::textOf(all.error);
        if (!all.value) return found;
        for (const TicketModel& t : *all.value)
            if (t.uuid == QStringLiteral("pos-sync-") + localUuid.mid(8)) found << t;
        return found;
    }

    // The X report of a shift: its tickets and its sales.
    SalesReport report(qint64 shiftId) {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const auto got = test::run(rig->shifts.getSalesReport(now.addSecs(3600), now.addDays(-1), kHall, shiftId));
        EXPECT_TRUE(got.value) << test::textOf(got.error);
        return got.value.value_or(SalesReport{});
    }

    // Another till logs in on the hall with the owner's PIN and closes the hall's shift.
    void closeAtAnotherTill() {
        ApiClient other(test::settingsFor(backoffice.baseUrl()));
        const auto login = test::run(other.post(QStringLiteral("/auth/login-by-pin"),
                                                QJsonObject{{"pin", "1111"}, {"institution", kDemoInstitution}, {"cashRegisterId", kHall}}));
        ASSERT_TRUE(login.value) << test::textOf(login.error);
        ApiRequest close;
        close.method = "POST";
        close.path = QStringLiteral("/shifts/close");
        close.body = QJsonObject{{"amount", 0}, {"closeStaffShift", false}};
        close.headers.set("Authorization", "Bearer " + login.value->json()["accessToken"].toString().toUtf8());
        close.headers.set("Cashregister", QByteArray::number(kHall));
        close.headers.set("Institution", kDemoInstitution.toUtf8());
        const auto closed = test::run(other.send(std::move(close)));
        ASSERT_TRUE(closed.value) << test::textOf(closed.error);
    }

    // Another till logs in on the hall with the owner's PIN and opens its shift; the shift's id.
    qint64 openAtAnotherTill() {
        ApiClient other(test::settingsFor(backoffice.baseUrl()));
        const auto login = test::run(other.post(QStringLiteral("/auth/login-by-pin"),
                                                QJsonObject{{"pin", "1111"}, {"institution", kDemoInstitution}, {"cashRegisterId", kHall}}));
        EXPECT_TRUE(login.value) << test::textOf(login.error);
        if (!login.value) return 0;
        ApiRequest open;
        open.method = "POST";
        open.path = QStringLiteral("/shifts/open");
        open.body = QJsonObject{{"amount", 300}};
        open.headers.set("Authorization", "Bearer " + login.value->json()["accessToken"].toString().toUtf8());
        open.headers.set("Cashregister", QByteArray::number(kHall));
        open.headers.set("Institution", kDemoInstitution.toUtf8());
        const auto opened = test::run(other.send(std::move(open)));
        EXPECT_TRUE(opened.value) << test::textOf(opened.error);
        return opened.value ? qint64(opened.value->json()["data"]["shift"]["id"].toDouble()) : 0;
    }

    QTemporaryDir dir;
    test::BackofficeProcess backoffice;
    std::unique_ptr<LockRig> rig;
    BoxStoreService boxes{{dir.filePath("support"), dir.filePath("documents")}};
    TicketLocalDataSource local{boxes};
    OperationQueueBox queue{boxes};
    std::unique_ptr<NetworkInfoService> network;
    std::unique_ptr<TicketRemoteDataSourceImpl> remote;
    std::unique_ptr<TicketRepositoryImpl> repo;
    std::unique_ptr<ShiftHold> hold;
    std::unique_ptr<SyncNotifier> sync;
    std::unique_ptr<OfflineSyncNotifier> replay;
};

class BackOfficeComeback : public ComebackRig, public ::testing::WithParamInterface<Comeback> {};

TEST_P(BackOfficeComeback, ARestartIsSaidAndTheKeptSaleGoesOnceAShiftThereHoldsIt) {
    const Comeback& c = GetParam();

    // The cashier logs in on the hall and opens its shift; home listens for a login ended.
    loginOnTheHall();
    const std::optional<Shift> opened = sessionShift();
    ASSERT_TRUE(opened && opened->isOpen());
    HomeScreenController home(rig->container);
    home.start();
    sendKeptSales(FirstContact::replay);  // a tick while the back office is there: nothing waits
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return rig->auth.secure.read(OfflinePin::admissionKey(kDemoInstitution)).has_value(); }, 20000));

    // The back office goes away; the till works on, after a PIN login offline in some rows.
    ASSERT_TRUE(backoffice.setOnLine(false));
    if (c.login == Login::offline) {
        rig->router().go(paths::lock);
        auto screen = rig->lockScreen();
        ASSERT_TRUE(screen->registerFromDevice());
        LockRig::typePin(*screen, QStringLiteral("2222"));
        ASSERT_EQ(rig->router().location(), "/home") << notice().toStdString();
        ASSERT_TRUE(rig->auth.auth.hasOfflineLogin());
        ASSERT_TRUE(sessionShift() && sessionShift()->id == opened->id);
    }
    const QString sale = sellOffline();
    ASSERT_FALSE(sale.isEmpty());
    ASSERT_FALSE(network->isOnline());
    ASSERT_EQ(pendingCount(), 1);

    // It comes back, with what it knew or restarted without it.
    if (c.backOffice == BackOffice::kept) {
        ASSERT_TRUE(backoffice.setOnLine(true));
    } else {
        backoffice.stop();
        ASSERT_TRUE(backoffice.start()) << backoffice.output().toStdString();
    }
    backoffice.hook("POST", "requests/clear");
    test::runVoid(network->recheckBackOffice());
    ASSERT_TRUE(network->isOnline());
    sendKeptSales(c.first);

    if (c.backOffice == BackOffice::kept) {
        // Nothing to say: the shift is there, the sale goes into it.
        EXPECT_EQ(rig->router().location().toStdString(), "/home");
        EXPECT_FALSE(rig->auth.cutOff.value());
        EXPECT_EQ(pendingCount(), 0);
        const QList<TicketModel> copies = there(sale);
        ASSERT_EQ(copies.size(), 1);
        EXPECT_EQ(copies.first().status, TicketStatus::COMPLETED);
        const SalesReport x = report(opened->id);
        EXPECT_EQ(x.ticketsCount, 1);
        EXPECT_DOUBLE_EQ(x.totalSales, 60);
        return;
    }

    // Restarted: nothing of the sale is taken into a back office without the shift, and the
    // till says so on the PIN screen, which keeps the reason until a PIN is entered.
    EXPECT_EQ(taken("POST", "/tickets"), 0);
    EXPECT_EQ(taken("PATCH", "/tickets/[^/]+/complete"), 0);
    ASSERT_EQ(rig->router().location().toStdString(), "/lock") << "the restart was not said";
    auto screen = rig->lockScreen();
    // The register list says first that the shift is gone; a request of the login, that the login is.
    const std::string reason = c.first == FirstContact::request ? "auth.dostup.loginEnded" : "auth.dostup.shiftGone";
    (void)QTest::qWaitFor([&] { return screen->reasonKey().toStdString() == reason; }, test::kWaitBoundMs);
    EXPECT_EQ(screen->reasonKey().toStdString(), reason);
    ToastNotification::dismiss();
    for (const QChar digit : QStringLiteral("222")) screen->onNumberTap(QString(digit));
    EXPECT_EQ(screen->reasonKey().toStdString(), reason);
    EXPECT_EQ(pendingCount(), 1);

    // The PIN: the back office has no shift on the hall, so the open-shift dialog is offered;
    // declined, home is reached, and the sale still waits.
    screen->onClear();
    rig->dialogs->openOnOffer = false;
    const int offersBefore = rig->dialogs->offers;
    LockRig::typePin(*screen, QStringLiteral("2222"));
    ASSERT_EQ(rig->router().location(), "/home") << notice().toStdString();
    EXPECT_EQ(screen->reasonKey().toStdString(), "");
    EXPECT_EQ(rig->dialogs->offers, offersBefore + 1);
    EXPECT_FALSE(rig->auth.auth.hasOfflineLogin());
    EXPECT_FALSE(sessionShift() && sessionShift()->isOpen());
    sendKeptSales(FirstContact::replay);
    sendKeptSales(FirstContact::syncNow);
    EXPECT_EQ(taken("POST", "/tickets"), 0);
    EXPECT_EQ(pendingCount(), 1);

    // A shift opened again holds the sale: it goes once, and the shift's X report counts it.
    const QList<qint64> legalEntities{1};
    ASSERT_TRUE(test::run(rig->container.read(shiftProvider).openShift(500, legalEntities)).value.value_or(false));
    const std::optional<Shift> again = sessionShift();
    ASSERT_TRUE(again && again->isOpen());
    sendKeptSales(FirstContact::replay);
    EXPECT_EQ(pendingCount(), 0);
    const QList<TicketModel> copies = there(sale);
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(copies.first().status, TicketStatus::COMPLETED);
    const SalesReport x = report(again->id);
    EXPECT_EQ(x.ticketsCount, 1);
    EXPECT_DOUBLE_EQ(x.totalSales, 60);
    EXPECT_EQ(rig->router().location(), "/home");
    // The completion names no shift: it carries the sale's own close time, marked offline, and
    // the back office places it (the demo in the shift open when it arrives).
    int completions = 0;
    for (const QJsonValue& r : backoffice.hook("GET", "requests")["requests"].toArray()) {
        if (r["method"].toString() != "PATCH" || !r["path"].toString().endsWith("/complete")) continue;
        ++completions;
        const QJsonObject body = r["body"].toObject();
        EXPECT_TRUE(body["offline"].toBool());
        EXPECT_FALSE(body["closeAt"].toString().isEmpty());
        for (const QString& key : body.keys()) EXPECT_FALSE(key.contains(QStringLiteral("shift"), Qt::CaseInsensitive)) << key.toStdString();
    }
    EXPECT_EQ(completions, 1);
}

// The register list says the shift is over only when it names the hall with another shift or
// none: the shift is then closed here and the login ends with that reason. An empty or partial
// list, or no answer, tells nothing: nothing ends, and the next list lets kept sales go.
TEST_F(ComebackRig, OnlyAListThatNamesTheRegisterWithoutItsShiftEndsTheLogin) {
    struct Row {
        const char* name;
        int status;
        QJsonValue body;
        bool ends;
    };
    const auto hall = [](const QJsonArray& shifts) {
        return QJsonObject{{"data", QJsonArray{QJsonObject{{"id", kHall}, {"name", "Main hall"}, {"is_fiscal", false}, {"shifts", shifts}}}}};
    };
    const QJsonObject barOnly{
        {"data", QJsonArray{QJsonObject{{"id", 2}, {"name", "Bar"}, {"is_fiscal", true}, {"shifts", QJsonArray{}}}}}};
    const Row rows[] = {
        {"an empty list", 200, QJsonObject{{"data", QJsonArray{}}}, false},
        {"a list of another register only", 200, barOnly, false},
        {"an answer 503 while the back office starts", 503, QJsonObject{{"message", "starting"}}, false},
        {"the hall listed without a shift", 200, hall({}), true},
        {"the hall listed with another shift", 200, hall({QJsonObject{{"id", 99999}}}), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        rig->auth.cutOff.take();
        loginOnTheHall();
        ASSERT_TRUE(sessionShift() && sessionShift()->isOpen());
        backoffice.hook("POST", "refuse",
                        {{"routes", QJsonArray{QJsonObject{{"method", "GET"}, {"path", "^/cashRegisters$"}, {"status", row.status},
                                                           {"body", row.body}, {"count", 1}}}}});
        EXPECT_FALSE(test::run(hold->holdsSales()).value.value_or(true));
        backoffice.hook("POST", "refuse", {{"routes", QJsonArray{}}});
        if (row.ends) {
            EXPECT_EQ(rig->auth.cutOff.value(), std::optional<AccessLoss>(AccessLoss::shiftGone));
            ASSERT_TRUE(sessionShift());
            EXPECT_FALSE(sessionShift()->isOpen()) << "the shift the back office holds no more is still open here";
            continue;
        }
        EXPECT_FALSE(rig->auth.cutOff.value()) << "the login was ended";
        EXPECT_TRUE(sessionShift() && sessionShift()->isOpen());
        EXPECT_TRUE(test::run(hold->holdsSales()).value.value_or(false)) << "the next list did not let the sales go";
    }
}

// After a restart without its state the cashier declined to open a shift; another till opens
// the hall's shift. The list, read while the sale waits, gives that shift to the session and the
// sale goes into it at the next replay, with no PIN here.
TEST_F(ComebackRig, AKeptSaleGoesIntoTheShiftAnotherTillOpens) {
    loginOnTheHall();
    HomeScreenController home(rig->container);
    home.start();
    ASSERT_TRUE(backoffice.setOnLine(false));
    const QString sale = sellOffline();
    ASSERT_FALSE(sale.isEmpty());
    backoffice.stop();
    ASSERT_TRUE(backoffice.start()) << backoffice.output().toStdString();
    test::runVoid(network->recheckBackOffice());
    sendKeptSales(FirstContact::replay);
    ASSERT_EQ(rig->router().location().toStdString(), "/lock");

    // The PIN: no shift there; the cashier declines to open one.
    auto screen = rig->lockScreen();
    rig->dialogs->openOnOffer = false;
    LockRig::typePin(*screen, QStringLiteral("2222"));
    ASSERT_EQ(rig->router().location(), "/home") << notice().toStdString();
    ASSERT_FALSE(sessionShift() && sessionShift()->isOpen());
    sendKeptSales(FirstContact::replay);
    EXPECT_EQ(pendingCount(), 1);
    EXPECT_TRUE(hold->waitsForShift().state()) << "the wait for a shift is not told";

    // Another till opens the hall's shift: the next replay takes it and sends the sale.
    const qint64 opened = openAtAnotherTill();
    ASSERT_GT(opened, 0);
    sendKeptSales(FirstContact::replay);
    EXPECT_EQ(pendingCount(), 0) << "the sale still waits for this till's PIN";
    ASSERT_TRUE(sessionShift());
    EXPECT_EQ(sessionShift()->id, opened);
    EXPECT_TRUE(sessionShift()->isOpen());
    EXPECT_FALSE(hold->waitsForShift().state());
    EXPECT_EQ(there(sale).size(), 1);
    EXPECT_EQ(rig->router().location(), "/home");
}

// A sale kept while the till held its shift (its first send answered with an error after the
// back office said it holds the shift), then another till closes that shift: whichever road
// sends kept sales next asks the register list again, sends nothing into the closed shift, and
// the login ends with that reason; the sale waits, whole.
TEST_F(ComebackRig, AKeptSaleNeverGoesAfterAnotherTillClosedTheShift) {
    // Home listens for a login ended.
    std::unique_ptr<HomeScreenController> home;
    for (const FirstContact road : {FirstContact::replay, FirstContact::syncNow, FirstContact::request}) {
        SCOPED_TRACE(road == FirstContact::replay ? "the replay" : road == FirstContact::syncNow ? "sync now" : "a request, then the replay");
        // A PIN on the hall; after the row before, its shift is opened again.
        rig->auth.cutOff.take();
        if (rig->router().location() != "/home") loginOnTheHall();
        ASSERT_TRUE(sessionShift() && sessionShift()->isOpen());
        const qint64 shift = sessionShift()->id;
        if (!home) {
            home = std::make_unique<HomeScreenController>(rig->container);
            home->start();
        }

        ASSERT_TRUE(backoffice.setOnLine(false));
        const QString sale = sellOffline();
        ASSERT_FALSE(sale.isEmpty());
        ASSERT_TRUE(backoffice.setOnLine(true));
        test::runVoid(network->recheckBackOffice());
        ASSERT_TRUE(network->isOnline());
        // The shift is held there; the sale's first send is answered with an error and waits.
        backoffice.hook("POST", "refuse",
                        {{"routes", QJsonArray{QJsonObject{{"method", "POST"}, {"path", "^/tickets$"}, {"status", 503}}}}});
        sendKeptSales(FirstContact::replay);
        backoffice.hook("POST", "refuse", {{"routes", QJsonArray{}}});
        ASSERT_EQ(pendingCount(), 1);
        ASSERT_TRUE(network->isOnline());
        ASSERT_EQ(rig->router().location(), "/home");

        closeAtAnotherTill();
        backoffice.hook("POST", "requests/clear");
        sendKeptSales(road);
        EXPECT_EQ(taken("POST", "/tickets"), 0) << "the kept sale went after the shift was closed";
        EXPECT_EQ(taken("PATCH", "/tickets/[^/]+/complete"), 0);
        EXPECT_EQ(pendingCount(), 1);
        ASSERT_TRUE(sessionShift());
        EXPECT_FALSE(sessionShift()->isOpen()) << "shift " << shift << " is still open here";
        (void)QTest::qWaitFor([&] { return rig->router().location() == "/lock"; }, test::kWaitBoundMs);
        EXPECT_EQ(rig->router().location().toStdString(), "/lock");
        // Set aside for the next row, as a person would.
        local.finishSync(sale, true);
        ASSERT_EQ(pendingCount(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Roads, BackOfficeComeback,
    ::testing::Values(Comeback{"OfflineLoginRestartedReplayFirst", Login::offline, BackOffice::restarted, FirstContact::replay},
                      Comeback{"OfflineLoginRestartedSyncNowFirst", Login::offline, BackOffice::restarted, FirstContact::syncNow},
                      Comeback{"OfflineLoginRestartedRequestFirst", Login::offline, BackOffice::restarted, FirstContact::request},
                      Comeback{"OnlineLoginRestartedReplayFirst", Login::online, BackOffice::restarted, FirstContact::replay},
                      Comeback{"OnlineLoginRestartedSyncNowFirst", Login::online, BackOffice::restarted, FirstContact::syncNow},
                      Comeback{"OfflineLoginKept", Login::offline, BackOffice::kept, FirstContact::replay},
                      Comeback{"OnlineLoginKept", Login::online, BackOffice::kept, FirstContact::syncNow}),
    [](const ::testing::TestParamInfo<Comeback>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quenla
