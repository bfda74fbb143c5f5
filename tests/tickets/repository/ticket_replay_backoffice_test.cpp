// The replay of pending tickets against the demo back office's ticket store: tickets made
// offline, queued edits, kitchen sends, cancels and completions reach it once and in order.
#include "tickets/repository/ticket_repository_test_support.h"

#include "data/repositories/ticket_replay_support.h"
#include "presentation/providers/sync_provider.h"
#include "support/backoffice_process.h"
#include "support/fake_clock.h"
#include "support/waits.h"
#include "support/log_capture.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <QUrlQuery>

#include <algorithm>
#include <tuple>

using namespace quenla;
using namespace quenla::test;

namespace {

const QString kToken = QStringLiteral("ticket-replay-test-token");

QString progressKey(const QString& uuid) { return QStringLiteral("sync-progress::") + uuid; }

// What a person is told of a sale the back office no longer held: it went again as sold here.
QString madeAgain(const QString& number) { return number + QStringLiteral(": ") + replay::kMadeAgain; }

class ReplayAgainstBackoffice : public RepoFixture {
protected:
    void SetUp() override {
        RepoFixture::SetUp();
        backoffice.setArguments({QStringLiteral("--test-hooks"), QStringLiteral("--test-token"), kToken});
        ASSERT_TRUE(backoffice.start()) << backoffice.output().toStdString();
        live = linkTo(settingsFor(backoffice.baseUrl()));
    }

    std::unique_ptr<Link> linkTo(ApiSettings settings, OwnerRecordProvider owner = fixedOwner) {
        return std::make_unique<Link>(std::move(settings), local, *network, queue, &tokens, std::move(owner));
    }

    Result<int> sync(TicketRepositoryImpl& repo) {
        auto got = run(repo.syncPendingTickets());
        if (!got.value) {
            ADD_FAILURE() << "the replay threw";
            return std::unexpected(ServerFailure("threw"));
        }
        return *got.value;
    }

    // The back office's tickets with this uuid (more than one would be a duplicate).
    QList<TicketModel> there(const QString& uuid) {
        QList<TicketModel> found;
        const auto all = run(live->remote.getTickets());
        if (!all.value) return found;
        for (const TicketModel& t : *all.value)
            if (t.uuid == uuid) found << t;
        return found;
    }
    QList<QJsonObject> sentToRunners(const QString& uuid) { return *run(live->remote.getSentToRunners(uuid)).value; }
    // "METHOD path" of every request the back office answered since the last clear.
    QStringList requests() {
        QStringList list;
        for (const QJsonValue& r : backoffice.hook("GET", "requests")["requests"].toArray())
            list << r["method"].toString() + " " + r["path"].toString();
        return list;
    }
    int count(const QStringList& list, const QString& pattern) {
        return static_cast<int>(list.filter(QRegularExpression(pattern)).size());
    }
    void slowDown(const QString& method, const QString& path, int ms) {
        backoffice.hook("POST", "slow", {{"routes", QJsonArray{QJsonObject{{"method", method}, {"path", path}, {"ms", ms}}}}});
    }
    // The answers of a route wait until noSlowRoutes().
    void holdAnswers(const QString& method, const QString& path) {
        backoffice.hook("POST", "slow", {{"routes", QJsonArray{QJsonObject{{"method", method}, {"path", path}, {"hold", true}}}}});
    }
    void noSlowRoutes() { backoffice.hook("POST", "slow", {{"routes", QJsonArray{}}}); }
    // The next `times` requests of a route close their connection unanswered, "before" the back
    // office handles them or "after".
    void lose(const QString& method, const QString& path, const QString& when, int times = 1) {
        backoffice.hook("POST", "lose", {{"method", method}, {"path", path}, {"when", when}, {"count", times}});
    }
    void loseNothing() { backoffice.hook("POST", "lose", {{"clear", true}}); }
    // The next request of a route (the next `times`) is answered `status` with `message`, without
    // being handled.
    void answerOnce(const QString& method, const QString& path, int status, const QString& message, int times = 1) {
        backoffice.hook("POST", "refuse",
                        {{"routes", QJsonArray{QJsonObject{{"method", method}, {"path", path}, {"status", status}, {"count", times},
                                                           {"body", QJsonObject{{"message", message}}}}}}});
    }
    void answerAsUsual() { backoffice.hook("POST", "refuse", {{"routes", QJsonArray{}}}); }
    // Every REST request the back office answered since the last clear, with its status (0:
    // closed unanswered before it was handled) and body.
    QList<QJsonObject> answered() {
        QList<QJsonObject> list;
        for (const QJsonValue& r : backoffice.hook("GET", "requests")["requests"].toArray()) list << r.toObject();
        return list;
    }
    qsizetype firstAt(const QStringList& list, const QString& pattern) { return list.indexOf(QRegularExpression(pattern)); }

    // A ticket opened on the back office with a line of tea, then closed here while the back
    // office was away: completed (with a kitchen send of the tea, unless told) or cancelled.
    TicketModel closedHere(const QString& number, TicketStatus as, bool kitchenSend = true) {
        const TicketModel created = *run(live->repo.createTicket("in_the_institution", number, std::nullopt)).value.value();
        const QString t = created.uuid;
        const QString g0 = created.guests.at(0).uuid;
        const TicketProductModel tea =
            *run(live->repo.addProductToGuest(t, g0, 40, "Tea", 30, 2, std::nullopt, 1, false, "piece")).value.value();
        TicketModel closed = *cached(t);
        closed.status = as;
        QMap<QString, QJsonObject> records{{TicketLocalDataSource::ownerKey(t), expectedOwner()}};
        if (as == TicketStatus::CANCELED)
            records.insert(TicketLocalDataSource::completionKey("pending-cancel::" + t),
                           {{"reason", "guest_left"}, {"comment", QJsonValue()}});
        else
            records.insert(TicketLocalDataSource::completionKey(t),
                           {{"ticketType", "in_the_institution"}, {"payType", "cash"}, {"isFiscal", false},
                            {"discountPercent", 0}, {"shouldBeFiscalByQueue", true}, {"printTicket", true}});
        local.saveTicketWithRecords(closed, records, true);
        if (as == TicketStatus::COMPLETED && kitchenSend)
            local.savePendingRunnerData(t, {QJsonObject{{"uuid", tea.uuid}, {"productId", 40}, {"quantity", 2}, {"workShop", 2}}});
        return closed;
    }
    static QJsonObject lineComment(const TicketModel& t, const QString& comment) {
        const TicketProductModel& line = t.guests.at(0).products.at(0);
        return {{"guestUuid", t.guests.at(0).uuid}, {"productUuid", line.uuid}, {"comment", comment}, {"quantity", line.quantity}};
    }
    static QString lineCommentKey(const TicketModel& t) {
        return "productComment_" + t.guests.at(0).uuid + "_" + t.guests.at(0).products.at(0).uuid;
    }

    // A ticket made, served and paid offline: two guests, lines with a comment and modifiers,
    // a kitchen send with a comment and the completion.
    static TicketModel paidOffline(const QString& uuid) {
        TicketModel t;
        t.uuid = uuid;
        t.number = QStringLiteral("12");
        t.status = TicketStatus::COMPLETED;
        t.staffId = 2;
        t.comment = QStringLiteral("by the window");
        t.createdAt = QStringLiteral("2026-01-05T09:00:00.000Z");
        TicketProductModel tea;
        tea.uuid = uuid + "-line-tea";
        tea.productId = 40;
        tea.title = QStringLiteral("Tea");
        tea.price = 30;
        tea.quantity = 2;
        tea.comment = QStringLiteral("no sugar");
        tea.workShop = 2;
        tea.modifiers << TicketModifierModel{uuid + "-mod-lemon", 5, QStringLiteral("Lemon"), 4, 1};
        TicketProductModel cake;
        cake.uuid = uuid + "-line-cake";
        cake.productId = 41;
        cake.title = QStringLiteral("Cake");
        cake.price = 55;
        cake.quantity = 1;
        cake.workShop = 1;
        t.guests << TicketGuestModel{uuid + "-guest-a", {tea}} << TicketGuestModel{uuid + "-guest-b", {cake}};
        return t;
    }
    // Writes the ticket and its records as the offline operations leave them.
    static void queueOffline(TicketLocalDataSource& store, const TicketModel& t, const QJsonObject& owner) {
        store.saveTicketWithRecords(t, {{TicketLocalDataSource::ownerKey(t.uuid), owner}}, true);
        QJsonArray payments{QJsonObject{{"payType", "cash"}, {"sum", 100}}, QJsonObject{{"payType", "card"}, {"sum", 20}}};
        store.saveOfflineCompletionData(t.uuid, {{"ticketType", "takeaway"},
                                                 {"payType", "cash"},
                                                 {"isFiscal", false},
                                                 {"discountPercent", 0},
                                                 {"shouldBeFiscalByQueue", true},
                                                 {"printTicket", true},
                                                 {"clientId", QJsonValue()},
                                                 {"payments", payments},
                                                 {"completedAt", "2026-01-05T09:40:00.000Z"}});
        const TicketProductModel& tea = t.guests.at(0).products.at(0);
        store.savePendingRunnerData(
            t.uuid, {QJsonObject{{"uuid", tea.uuid},
                                 {"productId", 40},
                                 {"quantity", 2},
                                 {"workShop", 2},
                                 {"modifiers", QJsonArray{QJsonObject{{"uuid", tea.modifiers.at(0).uuid}, {"modifierId", 5}, {"quantity", 1}}}}}});
        store.saveOfflineCompletionData("runner-comment::" + t.uuid, {{"comment", "quickly"}});
    }
    void queueOffline(const TicketModel& t) { queueOffline(local, t, expectedOwner()); }

    // Everything of a paid offline ticket on the back office, once.
    void expectDeliveredOnce(const TicketModel& t) {
        const QString back = "pos-sync-" + t.uuid.mid(8);
        const QList<TicketModel> copies = there(back);
        ASSERT_EQ(copies.size(), 1);
        const TicketModel& s = copies.first();
        EXPECT_EQ(s.status, TicketStatus::COMPLETED);
        EXPECT_EQ(s.payType, TicketPayType::MIXED);
        EXPECT_EQ(s.closeAt, "2026-01-05T09:40:00.000Z");
        EXPECT_EQ(s.createdAt, t.createdAt);
        EXPECT_EQ(s.type, TicketType::TAKEAWAY);
        EXPECT_EQ(s.comment, "by the window");
        EXPECT_EQ(s.staffId, 2);
        ASSERT_EQ(s.guests.size(), 2);
        EXPECT_EQ(s.guests.at(0).uuid, back + "-g0");
        EXPECT_EQ(s.guests.at(1).uuid, t.uuid + "-guest-b");
        ASSERT_EQ(s.guests.at(0).products.size(), 1);
        ASSERT_EQ(s.guests.at(1).products.size(), 1);
        const TicketProductModel& tea = s.guests.at(0).products.at(0);
        EXPECT_EQ(tea.uuid, t.uuid + "-line-tea");
        EXPECT_EQ(tea.quantity, 2);
        EXPECT_EQ(tea.comment, "no sugar");
        EXPECT_EQ(tea.modifiers, t.guests.at(0).products.at(0).modifiers);
        EXPECT_EQ(s.guests.at(1).products.at(0).uuid, t.uuid + "-line-cake");
        EXPECT_EQ(s.runners.size(), 1);
        const QList<QJsonObject> sent = sentToRunners(back);
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(sent.at(0)["uuid"], t.uuid + "-line-tea");
        EXPECT_EQ(sent.at(0)["quantity"], 2);
    }
    // Nothing of the ticket is left waiting here; the cache holds it under its new uuid.
    void expectNothingLeft(TicketLocalDataSource& store, const TicketModel& t) {
        const QString back = "pos-sync-" + t.uuid.mid(8);
        EXPECT_FALSE(store.getTicketById(t.uuid));
        const auto kept = store.getTicketById(back);
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->status, TicketStatus::COMPLETED);
        EXPECT_EQ(kept->guests.size(), 2);
        EXPECT_FALSE(store.getTicketOwner(t.uuid));
        EXPECT_FALSE(store.getOfflineCompletionData(t.uuid));
        EXPECT_FALSE(store.getOfflineCompletionData(progressKey(t.uuid)));
        EXPECT_FALSE(store.getOfflineCompletionData("runner-comment::" + t.uuid));
        EXPECT_FALSE(store.getPendingRunnerData(t.uuid));
    }

    BackofficeProcess backoffice;
    LoggedIn tokens{kToken, 3};
    std::unique_ptr<Link> live;
};

TEST_F(ReplayAgainstBackoffice, AnOfflineSaleAppearsOnceUnderItsSyncNameWithEverythingRecorded) {
    const TicketModel t = paidOffline("offline-1767600000000-1-77");
    queueOffline(t);

    EXPECT_EQ(sync(live->repo), Result<int>(1));
    expectDeliveredOnce(t);
    expectNothingLeft(local, t);
    EXPECT_TRUE(pending().isEmpty());
    EXPECT_EQ(count(requests(), "^POST .*/runners$"), 1);

    // A second run has nothing to send.
    backoffice.hook("POST", "requests/clear");
    EXPECT_EQ(sync(live->repo), Result<int>(0));
    EXPECT_TRUE(requests().isEmpty()) << requests().join(", ").toStdString();
}

TEST_F(ReplayAgainstBackoffice, AnInterruptedRunResumesWithoutDuplicates) {
    const TicketModel t = paidOffline("offline-1767600000000-2-78");
    queueOffline(t);
    // The second guest's answer comes too late, and so does the read of the ticket that would
    // tell: the back office has the guest, the till does not know.
    ApiSettings impatient = settingsFor(backoffice.baseUrl());
    impatient.receiveTimeoutMs = 300;
    const auto hurried = linkTo(impatient);
    const QString back = "pos-sync-" + t.uuid.mid(8);
    backoffice.hook("POST", "slow",
                    {{"routes", QJsonArray{QJsonObject{{"method", "POST"}, {"path", "/guests$"}, {"ms", 1500}},
                                           QJsonObject{{"method", "GET"}, {"path", "^/tickets/" + back + "$"}, {"ms", 1500}, {"count", 1}}}}});

    EXPECT_EQ(sync(hurried->repo), Result<int>(0));
    ASSERT_EQ(there(back).size(), 1);
    EXPECT_EQ(there(back).first().status, TicketStatus::OPEN);  // the completion is held back
    ASSERT_TRUE(local.getOfflineCompletionData(progressKey(t.uuid)));
    const QJsonObject progress = *local.getOfflineCompletionData(progressKey(t.uuid));
    EXPECT_EQ(progress["attempts"], 1);
    EXPECT_EQ(progress["guests"].toObject().keys(), QStringList{t.uuid + "-guest-a"});
    EXPECT_EQ(progress["products"].toObject().keys(), QStringList{t.uuid + "-line-tea"});
    EXPECT_EQ(pending(), QStringList{t.uuid});
    EXPECT_TRUE(local.getOfflineCompletionData(t.uuid));
    EXPECT_FALSE(local.getPendingRunnerData(t.uuid));  // the kitchen send went through

    noSlowRoutes();
    // The late guest is on the back office: it records a request once it handled it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return count(requests(), "^POST .*/guests$") > 0; }, kWaitBoundMs));
    backoffice.hook("POST", "requests/clear");
    EXPECT_EQ(sync(live->repo), Result<int>(1));
    const QStringList second = requests();
    // The ticket read, not created again; the late guest found on it, not sent again.
    EXPECT_EQ(count(second, "^POST /tickets$"), 0) << second.join(", ").toStdString();
    EXPECT_EQ(count(second, "^POST .*/guests$"), 0);
    EXPECT_EQ(count(second, "^POST .*/products$"), 1) << second.join(", ").toStdString();  // only the cake
    EXPECT_EQ(count(second, "/modifiers/bulk$"), 0);
    EXPECT_EQ(count(second, "/runners$"), 0);
    EXPECT_EQ(count(second, "/complete$"), 1);
    expectDeliveredOnce(t);
    expectNothingLeft(local, t);
}

// A ticket made here whose guest, lines and modifiers the back office made with their answers
// lost, and whose completion it keeps refusing with a 503: every later run reads the ticket and
// sends nothing its copy shows, and its creation, confirmed, never goes again. The back office
// keeps a repeat as a second one, as the routes allow: each is made once, whatever the runs.
TEST_F(ReplayAgainstBackoffice, WhatTheCopyShowsIsNeverSentAgainNorTheConfirmedCreation) {
    const TicketModel t = paidOffline("offline-1767600000000-5-79");
    queueOffline(t);
    backoffice.hook("POST", "repeats", {{"keep", true}});
    backoffice.hook("POST", "requests/clear");
    lose("POST", "/guests$", "after");
    lose("POST", "/products$", "after", 2);
    lose("POST", "/modifiers/bulk$", "after");
    backoffice.hook("POST", "refuse",
                    {{"routes", QJsonArray{QJsonObject{{"method", "PATCH"}, {"path", "/complete$"}, {"status", 503}}}}});
    for (int k = 0; k < 4; ++k) sync(live->repo);
    answerAsUsual();
    loseNothing();
    const QStringList seen = requests();
    EXPECT_EQ(count(seen, "^POST /tickets$"), 1) << seen.join(", ").toStdString();
    EXPECT_EQ(count(seen, "^POST .*/guests$"), 1);
    EXPECT_EQ(count(seen, "^POST .*/products$"), 2);
    EXPECT_EQ(count(seen, "/modifiers/bulk$"), 1);
    EXPECT_EQ(count(seen, "/runners$"), 1);
    EXPECT_GE(count(seen, "/complete$"), 2) << "tried again on each run";
    EXPECT_EQ(pending(), QStringList{t.uuid});

    EXPECT_EQ(sync(live->repo), Result<int>(1));
    expectDeliveredOnce(t);
    expectNothingLeft(local, t);
    backoffice.hook("POST", "repeats", {{"keep", false}});
}

// A sale made here whose creation the back office answers "already exists" (409), as one that
// forgives no repeat does when it holds a ticket of that uuid: the uuid is this till's own, so
// the ticket is read back and taken; its lines go to it and it is completed once, whole.
TEST_F(ReplayAgainstBackoffice, ACreationAnsweredAlreadyExistsIsReadBackAndTheSaleGoes) {
    const TicketModel t = paidOffline("offline-1767600000000-8-409");
    queueOffline(t);
    const QString back = "pos-sync-" + t.uuid.mid(8);
    // Made by a run whose answer never came back, as the back office holds it.
    ASSERT_TRUE(run(live->remote.createTicket(std::nullopt, t.number, "takeaway", back, back + "-g0", t.createdAt, true)).value);
    backoffice.hook("POST", "repeats", {{"mode", "refuse"}, {"reset", true}});
    backoffice.hook("POST", "requests/clear");

    EXPECT_EQ(sync(live->repo), Result<int>(1));
    const QStringList seen = requests();
    EXPECT_EQ(count(seen, "^POST /tickets$"), 1) << seen.join(", ").toStdString();
    EXPECT_EQ(backoffice.hook("GET", "repeats")["seen"].toObject(), (QJsonObject{{"ticket", 1}}));
    expectDeliveredOnce(t);
    expectNothingLeft(local, t);
    EXPECT_TRUE(live->repo.salesThatCannotGo().isEmpty());
    backoffice.hook("POST", "repeats", {{"mode", "forgive"}});
}

// A guest or line of a sale made here that the back office came to hold after the run read the
// ticket (another till replaying the same sale, or a read behind), on a back office that answers
// a repeat "already exists" (409): the uuid is this till's own, so the step is read back and
// taken; nothing is given up, the sale goes whole and once.
TEST_F(ReplayAgainstBackoffice, AGuestOrLineAnsweredAlreadyExistsIsReadBackNotGivenUp) {
    struct Row {
        const char* name;
        bool guest;  // the second guest, else its line
    };
    int n = 0;
    for (const Row& row : {Row{"a guest", true}, Row{"a line", false}}) {
        SCOPED_TRACE(row.name);
        TicketModel t = paidOffline(QStringLiteral("offline-1767660000000-%1-409").arg(++n));
        t.number = QStringLiteral("G%1").arg(n);
        queueOffline(t);
        const QString back = "pos-sync-" + t.uuid.mid(8);
        const QString guestB = t.uuid + "-guest-b";
        const TicketProductModel cake = t.guests.at(1).products.at(0);
        backoffice.hook("POST", "repeats", {{"mode", "refuse"}, {"reset", true}});
        const qsizetype refusalsBefore = live->repo.refusals().size();
        // A first run makes the ticket; the step is lost before it arrives, read back and sent
        // once more, lost again: owed.
        lose("POST", row.guest ? "^/tickets/" + back + "/guests$" : "^/tickets/" + back + "/guests/" + guestB + "/products$",
             "before", 2);
        EXPECT_EQ(sync(live->repo), Result<int>(0));
        loseNothing();
        ASSERT_EQ(there(back).size(), 1);
        ASSERT_EQ(pending(), QStringList{t.uuid});

        // The next run reads the ticket; before that answer comes, the step is made there.
        holdAnswers("GET", "^/tickets/" + back + "$");
        backoffice.hook("POST", "requests/clear");
        auto running = capture(live->repo.syncPendingTickets());
        ASSERT_TRUE(QTest::qWaitFor([&] { return count(requests(), "^GET /tickets/" + back + "$") > 0; }, kWaitBoundMs));
        if (row.guest) {
            ASSERT_TRUE(run(live->remote.addGuest(back, guestB)).value);
        }
        ASSERT_TRUE(run(live->remote.addProductToGuest("piece", std::nullopt, guestB, false, cake.price, cake.productId, cake.quantity,
                                                       back, cake.title, cake.workShop, cake.uuid))
                        .value);
        noSlowRoutes();
        const auto first = QCoro::waitFor(std::move(running));
        ASSERT_TRUE(first.value);
        for (int k = 0; k < 3 && pending().contains(t.uuid); ++k) sync(live->repo);

        EXPECT_TRUE(live->repo.refusals().mid(refusalsBefore).isEmpty())
            << live->repo.refusals().mid(refusalsBefore).join(", ").toStdString();
        EXPECT_TRUE(live->repo.salesThatCannotGo().isEmpty());
        EXPECT_TRUE(pending().isEmpty());
        expectDeliveredOnce(t);
        EXPECT_EQ(there(back).value(0).price, 123);
    }
    backoffice.hook("POST", "repeats", {{"mode", "forgive"}});
}

// A completion whose answer the replay lost after the back office made it, for a ticket the
// back office held and for one made here: the ticket is read back at once, found completed by
// this completion, and nothing is sent again; the sale leaves the queue in that run.
TEST_F(ReplayAgainstBackoffice, ACompletionWhoseAnswerTheReplayLostIsReadBackNotSentAgain) {
    for (const bool madeHere : {false, true}) {
        SCOPED_TRACE(madeHere ? "made here" : "made online");
        TicketModel t;
        QString back;
        if (madeHere) {
            t = paidOffline("offline-1767600000000-6-80");
            queueOffline(t);
            back = "pos-sync-" + t.uuid.mid(8);
        } else {
            t = closedHere("86", TicketStatus::COMPLETED, false);
            back = t.uuid;
        }
        backoffice.hook("POST", "requests/clear");
        lose("PATCH", "/complete$", "after");
        sync(live->repo);
        loseNothing();
        EXPECT_EQ(there(back).value(0).status, TicketStatus::COMPLETED);
        EXPECT_TRUE(pending().isEmpty());
        sync(live->repo);
        const QStringList seen = requests();
        EXPECT_EQ(count(seen, "/complete$"), 1) << seen.join(", ").toStdString();
        EXPECT_GT(seen.lastIndexOf(QRegularExpression("^GET /tickets/" + back + "$")), firstAt(seen, "/complete$"))
            << "read back after the lost answer";
    }
}
// An edit of the queue the back office refuses for good (a line for a guest it does not have) is
// given up and shown once; the edits behind it, the field edits, the kitchen send and the
// closing go in the same run.
TEST_F(ReplayAgainstBackoffice, AQueuedEditRefusedForGoodIsShownAndTheWorkBehindItGoes) {
    const TicketModel created = *run(live->repo.createTicket("in_the_institution", "40", std::nullopt)).value.value();
    const QString t = created.uuid;
    const QString g0 = created.guests.at(0).uuid;
    const QString tea = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QJsonObject add{{"vid", "poziciya+"}, {"gost", g0},        {"poziciya", tea}, {"productId", 40},
                          {"title", "Tea"},     {"price", 30},       {"quantity", 1},   {"comment", QJsonValue()},
                          {"workShop", 2},      {"isWeightGoods", false}};
    const QJsonObject goneGuest{{"vid", "gost-"}, {"gost", "already-gone"}};
    const QJsonObject refused{{"vid", "poziciya+"}, {"gost", "no-such-guest"}, {"poziciya", "x"}, {"productId", 41},
                              {"title", "Cake"},    {"price", 55},              {"quantity", 1}};
    const QJsonObject more{{"vid", "kolichestvo"}, {"gost", g0}, {"poziciya", tea}, {"quantity", 3}};
    for (const QJsonObject& op : {add, goneGuest, refused, more}) queue.append(t, op);
    TicketModel closed = created;
    closed.status = TicketStatus::COMPLETED;
    local.saveTicketWithRecords(closed, {{TicketLocalDataSource::ownerKey(t), expectedOwner()}}, true);
    local.saveOfflineCompletionData(t, {{"ticketType", "in_the_institution"}, {"payType", "card"}, {"isFiscal", false},
                                        {"discountPercent", 10}, {"shouldBeFiscalByQueue", true}, {"printTicket", true},
                                        {"clientId", 5}, {"completedAt", "2026-01-05T10:00:00.000Z"}});
    local.savePendingRunnerData(t, {QJsonObject{{"uuid", tea}, {"productId", 40}, {"quantity", 1}, {"workShop", 2}}});
    local.saveOfflineFieldUpdate(t, "comment", "terrace");
    const qsizetype refusalsBefore = live->repo.refusals().size();

    EXPECT_EQ(sync(live->repo), Result<int>(2));  // the ticket and its field edits
    const QStringList refusals = live->repo.refusals().mid(refusalsBefore);
    ASSERT_EQ(refusals.size(), 1);
    EXPECT_TRUE(refusals.first().startsWith("40: ")) << refusals.first().toStdString();
    const TicketModel after = there(t).value(0);
    EXPECT_EQ(after.status, TicketStatus::COMPLETED);
    EXPECT_EQ(after.payType, TicketPayType::CARD);
    EXPECT_EQ(after.discountPercent, 10);
    EXPECT_EQ(after.clientId, 5);
    EXPECT_EQ(after.comment, "terrace");
    ASSERT_EQ(after.guests.at(0).products.size(), 1);
    EXPECT_EQ(after.guests.at(0).products.at(0).quantity, 3);
    EXPECT_EQ(after.runners.size(), 1);
    EXPECT_TRUE(queue.operations(t).isEmpty());
    EXPECT_FALSE(local.getPendingRunnerData(t));
    EXPECT_TRUE(pending().isEmpty());
    EXPECT_FALSE(local.getOfflineFieldUpdates(t));
    EXPECT_FALSE(local.getOfflineCompletionData(t));
    EXPECT_EQ(cached(t)->status, TicketStatus::COMPLETED);
    EXPECT_EQ(cached(t)->ticketId, after.ticketId);

    // Never sent again, never said again.
    backoffice.hook("POST", "requests/clear");
    EXPECT_EQ(sync(live->repo), Result<int>(0));
    EXPECT_TRUE(requests().isEmpty()) << requests().join(", ").toStdString();
    EXPECT_EQ(live->repo.refusals().mid(refusalsBefore), refusals);
}

TEST_F(ReplayAgainstBackoffice, FieldEditsOfATicketClosedOfflineGoBeforeItsClosing) {
    struct Row {
        const char* name;
        TicketStatus closedAs;
    };
    for (const Row& row : {Row{"completed", TicketStatus::COMPLETED}, Row{"cancelled", TicketStatus::CANCELED}}) {
        SCOPED_TRACE(row.name);
        const TicketModel closed = closedHere("43", row.closedAs, false);
        const QString t = closed.uuid;
        const QString g0 = closed.guests.at(0).uuid;
        const TicketProductModel tea = closed.guests.at(0).products.at(0);
        // Made while the back office was down, after the line and before the closing.
        local.saveOfflineFieldUpdate(t, "comment", "terrace");
        local.saveOfflineFieldUpdate(t, "productComment_" + g0 + "_" + tea.uuid,
                                     QJsonObject{{"guestUuid", g0}, {"productUuid", tea.uuid}, {"comment", "hot"}, {"quantity", 2}});

        backoffice.hook("POST", "requests/clear");
        EXPECT_EQ(sync(live->repo), Result<int>(2));  // the ticket and its field edits
        const QStringList sent = requests();
        const qsizetype fieldsAt = sent.indexOf("PATCH /tickets/" + t + "/fields");
        const qsizetype closingAt = sent.indexOf(QRegularExpression("PATCH /tickets/" + t + "/complete.*"));
        EXPECT_GE(fieldsAt, 0) << sent.join(", ").toStdString();
        EXPECT_LT(fieldsAt, closingAt) << sent.join(", ").toStdString();
        const TicketModel s = there(t).value(0);
        EXPECT_EQ(s.status, row.closedAs);
        if (row.closedAs == TicketStatus::COMPLETED) {
            EXPECT_EQ(s.comment, "terrace");  // a cancel writes a comment of its own
        }
        EXPECT_EQ(s.guests.value(0).products.value(0).comment, "hot");
        EXPECT_FALSE(local.getOfflineFieldUpdates(t));
        EXPECT_TRUE(pending().isEmpty());
    }
}

TEST_F(ReplayAgainstBackoffice, AnOfflineCancelIsSentInsteadOfTheKitchenSendOrGivenUpWhenRefused) {
    // Made and cancelled offline: created, then cancelled; its kitchen lines are not sent.
    TicketModel made = paidOffline("offline-1767600000000-7-83");
    made.status = TicketStatus::CANCELED;
    queueOffline(made);
    local.removeOfflineCompletionData(made.uuid);
    local.saveOfflineCompletionData("pending-cancel::" + made.uuid,
                                    {{"reason", "guest_left"}, {"comment", "left early"}, {"canceledAt", "2026-01-05T09:30:00.000Z"}});
    // Cancelled here after the back office had completed it: refused, and given up.
    const TicketModel online = *run(live->repo.createTicket("takeaway", "42", std::nullopt)).value.value();
    const auto completed = run(live->remote.completeTicket(std::nullopt, false, "cash", std::nullopt, true, 0, true,
                                                           "takeaway", online.uuid));
    ASSERT_TRUE(completed.value);
    TicketModel cancelledHere = online;
    cancelledHere.status = TicketStatus::CANCELED;
    local.saveTicketWithRecords(cancelledHere, {{TicketLocalDataSource::ownerKey(online.uuid), expectedOwner()}}, true);
    local.saveOfflineCompletionData("pending-cancel::" + online.uuid, {{"reason", "staff_mistake"}, {"comment", QJsonValue()}});

    EXPECT_EQ(sync(live->repo), Result<int>(1));  // the refused cancel is not counted as synced
    const QString back = "pos-sync-" + made.uuid.mid(8);
    const TicketModel s = there(back).value(0);
    EXPECT_EQ(s.status, TicketStatus::CANCELED);
    EXPECT_EQ(s.completedType, TicketCompletedType::GUEST_LEFT);
    EXPECT_EQ(s.comment, "left early");
    EXPECT_EQ(s.closeAt, "2026-01-05T09:30:00.000Z");
    EXPECT_TRUE(sentToRunners(back).isEmpty());
    EXPECT_FALSE(local.getPendingRunnerData(made.uuid));
    EXPECT_FALSE(local.getOfflineCompletionData("runner-comment::" + made.uuid));
    EXPECT_EQ(cached(back)->status, TicketStatus::CANCELED);
    EXPECT_EQ(there(online.uuid).value(0).status, TicketStatus::COMPLETED);
    EXPECT_FALSE(local.getOfflineCompletionData("pending-cancel::" + online.uuid));
    // The till reads the back office's copy back instead of showing a cancel that never was,
    // and the sync status shows the refusal.
    EXPECT_EQ(cached(online.uuid)->status, TicketStatus::COMPLETED);
    EXPECT_EQ(cached(online.uuid)->ticketId, there(online.uuid).value(0).ticketId);
    EXPECT_TRUE(pending().isEmpty());
    ASSERT_EQ(live->repo.refusals().size(), 1);
    EXPECT_TRUE(live->repo.refusals().first().startsWith("42: ")) << live->repo.refusals().first().toStdString();
    SyncNotifier status(*network, live->repo);
    ASSERT_TRUE(run(status.syncNow()).value);
    EXPECT_EQ(status.state().refusals, live->repo.refusals());
    const std::optional<SyncBannerLine> line = buildSyncBannerLine(
        status.state().isOnline, status.state().isSyncing, status.state().pendingCount, status.state().refusals.size());
    EXPECT_EQ(line, (SyncBannerLine{"sync.banner.refused", {{"count", "1"}}}));
}

TEST_F(ReplayAgainstBackoffice, OtherTillsTicketsAndTicketsWithoutOwnerAreLeftAlone) {
    const TicketModel otherRegister = paidOffline("offline-1767600000000-3-79");
    const TicketModel otherInstitution = paidOffline("offline-1767600000000-4-80");
    const TicketModel noOwner = paidOffline("offline-1767600000000-5-81");
    QJsonObject register9 = expectedOwner();
    register9["cashRegisterId"] = 9;
    QJsonObject elsewhere = expectedOwner();
    elsewhere["institution"] = sha256("another-institution");
    queueOffline(local, otherRegister, register9);
    queueOffline(local, otherInstitution, elsewhere);
    queueOffline(local, noOwner, expectedOwner());
    local.removeTicketOwner(noOwner.uuid);
    backoffice.hook("POST", "requests/clear");

    EXPECT_EQ(sync(live->repo), Result<int>(0));
    EXPECT_TRUE(requests().isEmpty()) << requests().join(", ").toStdString();
    EXPECT_EQ(pending(), (QStringList{otherRegister.uuid, otherInstitution.uuid, noOwner.uuid}));
    for (const TicketModel& t : {otherRegister, otherInstitution, noOwner}) {
        EXPECT_FALSE(local.getOfflineCompletionData(progressKey(t.uuid)));  // attempts not counted
        EXPECT_TRUE(local.getOfflineCompletionData(t.uuid));
    }
    EXPECT_EQ(live->repo.heldTickets(), QStringList{noOwner.uuid});

    // A till without an institution or a cash register does not start a run.
    const OwnerRecordProvider nobody = []() -> QCoro::Task<QJsonObject> {
        QJsonObject record{{"institution", QJsonValue()}, {"cashRegisterId", QJsonValue()}, {"staffId", QJsonValue()}};
        co_return record;
    };
    const auto loggedOut = linkTo(settingsFor(backoffice.baseUrl()), nobody);
    EXPECT_FALSE(sync(loggedOut->repo).has_value());
    // Offline: nothing is read or sent.
    connectivity->set(false);
    EXPECT_EQ(sync(live->repo), Result<int>(std::unexpected(NetworkFailure("No internet connection"))));
    EXPECT_TRUE(requests().isEmpty());
}

TEST_F(ReplayAgainstBackoffice, OneRunAtATimeAndACallMeanwhileGetsItsOutcome) {
    const TicketModel t = paidOffline("offline-1767600000000-6-82");
    queueOffline(t);
    slowDown("POST", "^/tickets$", 700);
    const auto other = linkTo(settingsFor(backoffice.baseUrl()));
    const auto both = [](TicketRepository& a, TicketRepository& b) -> QCoro::Task<QList<Result<int>>> {
        auto first = a.syncPendingTickets();
        auto second = b.syncPendingTickets();
        const Result<int> one = co_await std::move(first);
        const Result<int> two = co_await std::move(second);
        co_return QList<Result<int>>{one, two};
    };
    const auto results = run(both(live->repo, other->repo));
    ASSERT_TRUE(results.value);
    EXPECT_EQ(results.value->at(0), Result<int>(1));
    EXPECT_EQ(results.value->at(1), Result<int>(1));
    EXPECT_EQ(count(requests(), "^POST /tickets$"), 1);
    expectDeliveredOnce(t);
}

TEST_F(ReplayAgainstBackoffice, FieldEditsSendOnlyWhatWasThereAndKeepWhatCameMeanwhile) {
    const TicketModel created = *run(live->repo.createTicket("in_the_institution", "41", std::nullopt)).value.value();
    const QString t = created.uuid;
    const QString g0 = created.guests.at(0).uuid;
    const TicketProductModel tea =
        *run(live->repo.addProductToGuest(t, g0, 40, "Tea", 30, 2, std::nullopt, 1, false, "piece")).value.value();
    local.saveOfflineFieldUpdate(t, "comment", "first");
    local.saveOfflineFieldUpdate(t, "clientId", QJsonValue());
    local.saveOfflineFieldUpdate(t, "productComment_" + g0 + "_" + tea.uuid,
                                 QJsonObject{{"guestUuid", g0}, {"productUuid", tea.uuid}, {"comment", "hot"}, {"quantity", 9}});
    local.saveOfflineFieldUpdate(t, "productComment_" + g0 + "_gone",
                                 QJsonObject{{"guestUuid", g0}, {"productUuid", "gone"}, {"comment", "x"}, {"quantity", 1}});
    local.saveOfflineFieldUpdate(t, "productComment_bad", "not a map");
    slowDown("PATCH", "/fields$", 800);

    auto task = live->repo.syncPendingTickets();
    auto running = capture(std::move(task));
    // While the comment's answer is held back, the comment is changed again here.
    ASSERT_TRUE(QTest::qWaitFor([&] { return count(requests(), "^PATCH .*/fields$") > 0; }, 20000));
    local.saveOfflineFieldUpdate(t, "comment", "second");
    const auto got = QCoro::waitFor(std::move(running));
    ASSERT_TRUE(got.value);
    EXPECT_EQ(*got.value, Result<int>(1));

    const QJsonObject left = local.getOfflineFieldUpdates(t).value_or(QJsonObject{});
    QStringList keys = left.keys();
    keys.removeAll("updatedAt");
    EXPECT_EQ(keys, QStringList{"comment"});  // the line comments went, the 404 was dropped
    EXPECT_EQ(left["comment"], "second");
    const TicketModel s = there(t).value(0);
    EXPECT_EQ(s.comment, "first");
    EXPECT_EQ(s.clientId, std::nullopt);
    EXPECT_EQ(s.guests.at(0).products.at(0).comment, "hot");
    EXPECT_EQ(s.guests.at(0).products.at(0).quantity, 2);  // the cached line's quantity
}

// A line's comment made offline goes with the line: once the line (or its guest) is deleted
// here, the replay sends no comment for it, and the comment of a kept line still goes.
TEST_F(ReplayAgainstBackoffice, ALineDeletedOfflineTakesItsCommentAlong) {
    struct Row {
        const char* name;
        bool wholeGuest;
    };
    for (const Row& row : {Row{"the line deleted", false}, Row{"its guest deleted", true}}) {
        SCOPED_TRACE(row.name);
        connectivity->set(true);
        const TicketModel created = *run(live->repo.createTicket("in_the_institution", "44", std::nullopt)).value.value();
        const QString t = created.uuid;
        const QString g0 = created.guests.at(0).uuid;
        const QString g1 = run(live->repo.addGuest(t)).value.value()->uuid;
        const TicketProductModel kept =
            *run(live->repo.addProductToGuest(t, g0, 41, "Cake", 55, 1, std::nullopt, 1, false, "piece")).value.value();
        const TicketProductModel gone =
            *run(live->repo.addProductToGuest(t, g1, 40, "Tea", 30, 2, std::nullopt, 1, false, "piece")).value.value();

        connectivity->set(false);
        ASSERT_TRUE(run(live->repo.changeProductComment(t, g1, gone.uuid, 2, "hot")).value.value());
        ASSERT_TRUE(run(live->repo.changeProductComment(t, g0, kept.uuid, 1, "small")).value.value());
        if (row.wholeGuest)
            ASSERT_TRUE(run(live->repo.deleteGuest(g1, t)).value.value());
        else
            ASSERT_TRUE(run(live->repo.deleteProduct(g1, gone.uuid, t)).value.value());
        const QJsonObject queued = local.getOfflineFieldUpdates(t).value_or(QJsonObject{});
        EXPECT_FALSE(queued.contains("productComment_" + g1 + "_" + gone.uuid));
        EXPECT_TRUE(queued.contains("productComment_" + g0 + "_" + kept.uuid));

        connectivity->set(true);
        backoffice.hook("POST", "requests/clear");
        ASSERT_TRUE(sync(live->repo));
        const QStringList sent = requests();
        EXPECT_EQ(count(sent, "/products/" + gone.uuid + "/quantity$"), 0) << sent.join(", ").toStdString();
        const TicketModel s = there(t).value(0);
        ASSERT_FALSE(s.guests.isEmpty());
        ASSERT_FALSE(s.guests.at(0).products.isEmpty());
        EXPECT_EQ(s.guests.at(0).products.at(0).comment, "small");
        EXPECT_FALSE(local.getOfflineFieldUpdates(t));
        EXPECT_TRUE(pending().isEmpty());
    }
}

// "guest: line x quantity (modifier x quantity ...)" for each line.
QStringList linesAndModifiers(const TicketModel& t) {
    QStringList out;
    for (int g = 0; g < t.guests.size(); ++g)
        for (const TicketProductModel& l : t.guests.at(g).products) {
            QStringList mods;
            for (const TicketModifierModel& m : l.modifiers) mods << QStringLiteral("%1 x %2").arg(m.uuid).arg(m.quantity);
            out << QStringLiteral("%1: %2 x %3 (%4)").arg(g).arg(l.uuid).arg(l.quantity).arg(mods.join(QLatin1Char(' ')));
        }
    return out;
}

// An offline-made ticket partly replayed (its kitchen send refused), edited here, replayed
// again: the back office ends with the ticket as the till has it.
TEST_F(ReplayAgainstBackoffice, EditsOfAnOfflineTicketAfterAPartialRunReachTheBackOffice) {
    enum class First { none, refusedKitchenSend, editedDuringIt };  // the first run
    struct Row {
        const char* name;
        First partial;
        std::function<void(TicketRepositoryImpl&, const TicketModel&)> edit;
        std::function<void(const TicketModel&)> check;
    };
    const auto tea = [](const TicketModel& t) { return t.guests.at(0).products.at(0); };
    const Row rows[] = {
        {"more cakes", First::refusedKitchenSend,
         [](TicketRepositoryImpl& repo, const TicketModel& t) {
             const TicketGuestModel& b = t.guests.at(1);
             const auto got = run(repo.changeProductQuantity(b.uuid, b.products.at(0).uuid, 5, t.uuid));
             ASSERT_TRUE(got.value->has_value()) << got.value->error().toString().toStdString();
         },
         [](const TicketModel& s) { EXPECT_EQ(s.guests.at(1).products.value(0).quantity, 5); }},
        {"the cake removed", First::refusedKitchenSend,
         [](TicketRepositoryImpl& repo, const TicketModel& t) {
             const TicketGuestModel& b = t.guests.at(1);
             const auto got = run(repo.deleteProduct(b.uuid, b.products.at(0).uuid, t.uuid));
             ASSERT_TRUE(got.value->has_value()) << got.value->error().toString().toStdString();
         },
         [](const TicketModel& s) {
             ASSERT_EQ(s.guests.size(), 2);
             EXPECT_TRUE(s.guests.at(1).products.isEmpty());
         }},
        {"the lemon doubled", First::refusedKitchenSend,
         [&](TicketRepositoryImpl& repo, const TicketModel& t) {
             ASSERT_TRUE(run(repo.changeModifierQuantity(t.uuid, t.guests.at(0).uuid, tea(t).uuid,
                                                         tea(t).modifiers.at(0).uuid, 2)).value->has_value());
         },
         [](const TicketModel& s) { EXPECT_EQ(s.guests.at(0).products.at(0).modifiers.value(0).quantity, 2); }},
        {"the lemon taken off, honey added", First::refusedKitchenSend,
         [&](TicketRepositoryImpl& repo, const TicketModel& t) {
             ASSERT_TRUE(run(repo.removeModifier(t.uuid, t.guests.at(0).uuid, tea(t).uuid, tea(t).modifiers.at(0).uuid))
                             .value->has_value());
             ASSERT_TRUE(run(repo.addModifiers(t.uuid, t.guests.at(0).uuid, tea(t).uuid,
                                               {{6, "Honey", 6, 1, std::nullopt}})).value->has_value());
         },
         [](const TicketModel& s) {
             const QList<TicketModifierModel> mods = s.guests.at(0).products.at(0).modifiers;
             ASSERT_EQ(mods.size(), 1);
             EXPECT_EQ(mods.at(0).modifierId, 6);
         }},
        {"the type", First::refusedKitchenSend,
         [](TicketRepositoryImpl& repo, const TicketModel& t) {
             ASSERT_TRUE(run(repo.changeType(t.uuid, "delivery")).value->has_value());
         },
         [](const TicketModel& s) { EXPECT_EQ(s.type, TicketType::DELIVERY); }},
        {"a customer, in one run", First::none,
         [](TicketRepositoryImpl& repo, const TicketModel& t) {
             ASSERT_TRUE(run(repo.changeClient(t.uuid, 12)).value->has_value());
         },
         [](const TicketModel& s) { EXPECT_EQ(s.clientId, 12); }},
        {"a customer", First::refusedKitchenSend,
         [](TicketRepositoryImpl& repo, const TicketModel& t) {
             ASSERT_TRUE(run(repo.changeClient(t.uuid, 13)).value->has_value());
         },
         [](const TicketModel& s) { EXPECT_EQ(s.clientId, 13); }},
        {"more cakes while the run goes on", First::editedDuringIt,
         [](TicketRepositoryImpl& repo, const TicketModel& t) {
             const TicketGuestModel& b = t.guests.at(1);
             const auto got = run(repo.changeProductQuantity(b.uuid, b.products.at(0).uuid, 3, t.uuid));
             ASSERT_TRUE(got.value->has_value()) << got.value->error().toString().toStdString();
         },
         [](const TicketModel& s) { EXPECT_EQ(s.guests.at(1).products.value(0).quantity, 3); }},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TicketModel t = paidOffline(QStringLiteral("offline-17676000%1-11-9").arg(n++));
        t.status = TicketStatus::OPEN;
        t.type = TicketType::TAKEAWAY;
        queueOffline(t);
        local.removeOfflineCompletionData(t.uuid);
        const QString back = "pos-sync-" + t.uuid.mid(8);
        if (row.partial == First::refusedKitchenSend) {
            backoffice.hook("POST", "refuse", {{"routes", QJsonArray{QJsonObject{{"method", "POST"}, {"path", "/runners$"}, {"status", 500}}}}});
            EXPECT_EQ(sync(live->repo), Result<int>(0));
            backoffice.hook("POST", "refuse", {{"routes", QJsonArray{}}});
            row.edit(live->repo, *cached(t.uuid));
        } else if (row.partial == First::editedDuringIt) {
            slowDown("POST", "/runners$", 800);
            backoffice.hook("POST", "requests/clear");
            auto running = capture(live->repo.syncPendingTickets());
            ASSERT_TRUE(QTest::qWaitFor([&] { return count(requests(), "^POST .*/runners$") > 0; }, 20000));
            row.edit(live->repo, *cached(t.uuid));
            const auto first = QCoro::waitFor(std::move(running));
            noSlowRoutes();
            EXPECT_EQ(first.value, Result<int>(0));
        } else {
            row.edit(live->repo, *cached(t.uuid));
        }
        if (HasFatalFailure()) return;
        if (row.partial != First::none) {
            ASSERT_EQ(there(back).size(), 1);
            ASSERT_EQ(pending(), QStringList{t.uuid});
        }
        EXPECT_EQ(sync(live->repo), Result<int>(1));
        EXPECT_TRUE(pending().isEmpty());
        const TicketModel s = there(back).value(0);
        row.check(s);
        EXPECT_EQ(s.guests.size(), 2);
        const TicketModel kept = cached(back).value_or(TicketModel{});
        EXPECT_EQ(linesAndModifiers(s).join(" | ").toStdString(), linesAndModifiers(kept).join(" | ").toStdString());
        EXPECT_EQ(s.type, kept.type);
        EXPECT_EQ(s.clientId, kept.clientId);
    }
}

// ---- requests whose answer never comes ----

// A kitchen send whose answer never came is read back by the list of sent lines before the
// closing goes: found there, it is done; not there, it goes once more.
TEST_F(ReplayAgainstBackoffice, AKitchenSendWithoutAnswerIsReadBackBeforeTheClosing) {
    struct Row {
        const char* name;
        bool offline;
        QString when;
    };
    const Row rows[] = {{"made offline, lost before it arrived", true, "before"},
                        {"made offline, its answer lost", true, "after"},
                        {"online, lost before it arrived", false, "before"},
                        {"online, its answer lost", false, "after"}};
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ++n;
        TicketModel t;
        QString back;
        if (row.offline) {
            t = paidOffline(QStringLiteral("offline-1767610000000-%1-90").arg(n));
            queueOffline(t);
            back = "pos-sync-" + t.uuid.mid(8);
        } else {
            t = closedHere(QString::number(60 + n), TicketStatus::COMPLETED);
            back = t.uuid;
        }
        lose("POST", "/tickets/" + back + "/runners$", row.when);
        backoffice.hook("POST", "requests/clear");
        EXPECT_EQ(sync(live->repo), Result<int>(1));
        loseNothing();
        const QStringList sent = requests();
        const QString send = "^POST /tickets/" + back + "/runners$";
        const qsizetype firstSend = firstAt(sent, send);
        const qsizetype lastSend = sent.lastIndexOf(QRegularExpression(send));
        const qsizetype readAt = sent.indexOf(QRegularExpression("^GET /tickets/" + back + "/runners/sent$"), firstSend);
        const qsizetype closingAt = firstAt(sent, "^PATCH /tickets/" + back + "/complete");
        // What went is read back before deciding: sent once more only when it had not arrived.
        EXPECT_GT(readAt, firstSend) << sent.join(", ").toStdString();
        EXPECT_EQ(count(sent, send), row.when == "before" ? 2 : 1) << sent.join(", ").toStdString();
        if (row.when == "before") {
            EXPECT_GT(lastSend, readAt) << sent.join(", ").toStdString();
        }
        EXPECT_GT(closingAt, std::max(readAt, lastSend)) << sent.join(", ").toStdString();
        const TicketModel s = there(back).value(0);
        EXPECT_EQ(s.status, TicketStatus::COMPLETED);
        EXPECT_EQ(s.runners.size(), 1);
        EXPECT_EQ(sentToRunners(back).size(), 1);
        EXPECT_TRUE(pending().isEmpty());
        EXPECT_FALSE(local.getPendingRunnerData(t.uuid));
        if (row.offline) expectNothingLeft(local, t);
    }
}

// A kitchen send whose answer was lost and that a read-back then found on the back office is
// done: it is never posted again, whichever road it took (the replay's own send or an online
// send kept for the replay, the list read before it or not, a restart in between, lines stored
// meanwhile), on a back office that keeps a repeated send as a second one.
TEST_F(ReplayAgainstBackoffice, AKitchenSendAReadBackFoundIsNeverPostedAgain) {
    backoffice.hook("POST", "repeats", {{"keep", true}});
    struct Row {
        const char* name;
        bool online;          // sent online first (kept for the replay), else by the replay
        QString when;         // how its answer is lost: "after" it was handled, or "error" (503 after handling)
        bool listBefore;      // the list of sent lines read just before the send answers
        bool madeOffline = false;
        bool restart = false;     // the till starts again before the run that reads it back
        bool moreMeanwhile = false;  // another line is sent offline before that run
    };
    const Row rows[] = {
        {"the replay's send, its answer lost", false, "after", true},
        {"the replay's send, answered 503 after handling", false, "error", true},
        {"the replay's send of a ticket made offline, its answer lost", false, "after", true, true},
        {"the replay's send, the list before it unreadable", false, "after", false},
        {"the replay's send, its answer lost, a restart", false, "after", true, false, true},
        {"the replay's send, its answer lost, another line sent meanwhile", false, "after", true, false, false, true},
        {"an online send, its answer lost and the list after it unreadable", true, "after", true},
        {"an online send answered 503 after handling, the list after it unreadable", true, "error", true},
        {"an online send, its answer lost, no list read before or after it", true, "after", false},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ++n;
        backoffice.hook("POST", "requests/clear");
        TicketModel t;
        QString back;
        RunnerProductPayload tea;
        if (row.madeOffline) {
            t = paidOffline(QStringLiteral("offline-1767620000000-%1-91").arg(n));
            queueOffline(t);
            back = "pos-sync-" + t.uuid.mid(8);
        } else if (row.online) {
            const TicketModel created = *run(live->repo.createTicket("in_the_institution", QString::number(90 + n), std::nullopt)).value.value();
            const TicketProductModel line = *run(live->repo.addProductToGuest(created.uuid, created.guests.at(0).uuid, 40, "Tea", 30,
                                                                              2, std::nullopt, 2, false, "piece"))
                                                  .value.value();
            t = *cached(created.uuid);
            back = t.uuid;
            tea = RunnerProductPayload{line.uuid, 40, 2, 2, {}};
        } else {
            t = closedHere(QString::number(90 + n), TicketStatus::COMPLETED);
            back = t.uuid;
        }
        const QString runners = "^/tickets/" + back + "/runners$";
        backoffice.hook("POST", "lose", {{"method", "POST"}, {"path", runners}, {"when", row.when}, {"count", 1}});
        // The list read before the send (unless it is to answer) and the one after it answer 503.
        backoffice.hook("POST", "refuse", {{"routes", QJsonArray{QJsonObject{{"method", "GET"}, {"path", runners.chopped(1) + "/sent$"},
                                                                              {"status", 503}, {"skip", row.listBefore ? 1 : 0},
                                                                              {"count", row.online ? (row.listBefore ? 1 : 2) : (row.listBefore ? 0 : 1)}}}}});
        if (row.online) {
            const auto sent = run(live->repo.sendToRunners(t.uuid, QString("quickly"), QList<RunnerProductPayload>{tea}));
            ASSERT_TRUE(sent.value && sent.value->has_value());
            EXPECT_TRUE(live->repo.kitchenSendUnconfirmed(t.uuid));
        } else {
            sync(live->repo);
        }
        loseNothing();
        answerAsUsual();
        EXPECT_EQ(sentToRunners(back).size(), 1);
        std::unique_ptr<Link> restarted;
        if (row.restart) restarted = linkTo(settingsFor(backoffice.baseUrl()));
        TicketRepositoryImpl& repo = restarted ? restarted->repo : live->repo;
        if (row.moreMeanwhile) {
            // A cake sent while the tea's outcome waits: stored beside it.
            QJsonArray stored;
            for (const QJsonObject& line : local.getPendingRunnerData(t.uuid).value_or(QList<QJsonObject>{})) stored.append(line);
            QList<QJsonObject> lines;
            for (const QJsonValue& line : stored) lines << line.toObject();
            lines << QJsonObject{{"uuid", t.guests.at(0).products.at(0).uuid}, {"productId", 40}, {"quantity", 1}, {"workShop", 2}};
            local.savePendingRunnerData(t.uuid, lines);
        }
        sync(repo);
        sync(repo);
        const QList<QJsonObject> seen = answered();
        QStringList posts;
        for (const QJsonObject& r : seen)
            if (r["method"].toString() == "POST" && QRegularExpression(runners).match(r["path"].toString()).hasMatch())
                posts << r["body"]["uuid"].toString();
        EXPECT_EQ(posts.size(), row.moreMeanwhile ? 2 : 1) << posts.join(", ").toStdString();
        if (row.moreMeanwhile) {
            EXPECT_NE(posts.value(0), posts.value(1));
        }
        EXPECT_EQ(there(back).value(0).runners.size(), row.moreMeanwhile ? 2 : 1);
        EXPECT_EQ(sentToRunners(back).size(), row.moreMeanwhile ? 2 : 1);
        EXPECT_FALSE(local.getPendingRunnerData(t.uuid));
        EXPECT_FALSE(repo.kitchenSendUnconfirmed(t.uuid));
    }
}

// An online edit of a ticket's fields answered with an error (503, 429, 408) or without an answer
// is read back: found made, it is done; not found, or when the ticket cannot be told, it is kept
// here (shown on the ticket, on disk for the replay), sent once the back office answers, and
// the ticket's closing waits for it. A later online edit of the same field stands: the kept one
// is not sent over it.
// The ticket fields an online edit changes, in the field-edit tables below: the first or the
// second value each is set to, how the ticket shows it and the route that carries it.
namespace {
enum class FieldEdit { comment, lineComment, type, staff, client, table };

bool showsFieldEdit(FieldEdit kind, const TicketModel& x, bool second) {
    switch (kind) {
    case FieldEdit::comment: return x.comment == QString(second ? "by the door" : "by the window");
    case FieldEdit::lineComment: return x.guests.value(0).products.value(0).comment == QString(second ? "iced" : "no sugar");
    case FieldEdit::type: return x.type == (second ? TicketType::DELIVERY : TicketType::TAKEAWAY);
    case FieldEdit::staff: return x.staffId == (second ? 3 : 2);
    case FieldEdit::client: return x.clientId == (second ? 13 : 12);
    case FieldEdit::table: return x.tableId == (second ? 6 : 5);
    }
    return false;
}

QString fieldEditRoute(FieldEdit kind, const QString& ticket) {
    return "^/tickets/" + ticket +
           (kind == FieldEdit::table         ? QString("/table$")
            : kind == FieldEdit::lineComment ? QString("/guests/[^/]+/products/[^/]+/quantity$")
                                             : QString("/fields$"));
}
}  // namespace

// One test for each field an online edit sets: the fields share out among the program's shards.
class OnlineFieldEdit : public ReplayAgainstBackoffice, public ::testing::WithParamInterface<FieldEdit> {};

TEST_P(OnlineFieldEdit, AnsweredWithAnErrorIsKeptAndTheClosingWaitsForIt) {
    using Kind = FieldEdit;
    enum class Answer { unavailable, tooMany, timedOut, lostBefore, lostAfter, errorAfterHandling };
    struct Row {
        Kind kind;
        Answer answer;
        bool editedAgain = false;  // then edited online again, with another value
        bool cancelled = false;    // the closing: a cancel, else the completion
    };
    const auto kindName = [](Kind k) {
        switch (k) {
        case Kind::comment: return "ticket comment";
        case Kind::lineComment: return "line comment";
        case Kind::type: return "type";
        case Kind::staff: return "staff";
        case Kind::client: return "client";
        case Kind::table: return "table";
        }
        return "";
    };
    const auto answerName = [](Answer a) {
        switch (a) {
        case Answer::unavailable: return "503";
        case Answer::tooMany: return "429";
        case Answer::timedOut: return "408";
        case Answer::lostBefore: return "lost before it arrived";
        case Answer::lostAfter: return "its answer lost";
        case Answer::errorAfterHandling: return "503 after it was made";
        }
        return "";
    };
    QList<Row> rows;
    const Kind kind = GetParam();
    for (const Answer answer : {Answer::unavailable, Answer::tooMany, Answer::timedOut, Answer::lostBefore, Answer::lostAfter,
                                Answer::errorAfterHandling})
        rows << Row{kind, answer};
    rows << Row{kind, Answer::unavailable, false, true} << Row{kind, Answer::unavailable, true};
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(kindName(row.kind)) + ", " + answerName(row.answer) + (row.editedAgain ? ", then edited again" : "") +
                     (row.cancelled ? ", then cancelled" : ""));
        const TicketModel created = *run(live->repo.createTicket("in_the_institution", QStringLiteral("E%1").arg(++n), std::nullopt)).value.value();
        const QString t = created.uuid;
        const QString g0 = created.guests.at(0).uuid;
        const QString tea =
            run(live->repo.addProductToGuest(t, g0, 40, "Tea", 30, 2, std::nullopt, 2, false, "piece")).value.value()->uuid;
        // The edit, its route and what the back office shows of it; `second` sets another value.
        const auto edit = [&](bool second) -> bool {
            switch (row.kind) {
            case Kind::comment: return run(live->repo.changeComment(t, second ? "by the door" : "by the window")).value->has_value();
            case Kind::lineComment:
                return run(live->repo.changeProductComment(t, g0, tea, 2, second ? "iced" : "no sugar")).value->has_value();
            case Kind::type: return run(live->repo.changeType(t, second ? "delivery" : "takeaway")).value->has_value();
            case Kind::staff: return run(live->repo.changeStaff(t, second ? 3 : 2)).value->has_value();
            case Kind::client: return run(live->repo.changeClient(t, second ? 13 : 12)).value->has_value();
            case Kind::table: return run(live->repo.changeTable(t, second ? 6 : 5)).value->has_value();
            }
            return false;
        };
        const auto shows = [&](const TicketModel& x, bool second) { return showsFieldEdit(row.kind, x, second); };
        const QString path = fieldEditRoute(row.kind, t);
        const QString method = "PATCH";
        const qsizetype refusalsBefore = live->repo.refusals().size();
        // Read back as not made, an edit goes once more: a failure that lasts fails that too.
        switch (row.answer) {
        case Answer::unavailable: answerOnce(method, path, 503, "Service unavailable", 2); break;
        case Answer::tooMany: answerOnce(method, path, 429, "Too many requests", 2); break;
        case Answer::timedOut: answerOnce(method, path, 408, "Request timeout", 2); break;
        case Answer::lostBefore: lose(method, path, "before", 2); break;
        case Answer::lostAfter: lose(method, path, "after"); break;
        case Answer::errorAfterHandling:
            backoffice.hook("POST", "lose", {{"method", method}, {"path", path}, {"when", "error"}, {"count", 1}});
            break;
        }
        backoffice.hook("POST", "requests/clear");
        EXPECT_TRUE(edit(false)) << "said failed";
        loseNothing();
        answerAsUsual();
        const bool made = row.answer == Answer::lostAfter || row.answer == Answer::errorAfterHandling;
        EXPECT_TRUE(shows(*cached(t), false)) << "not shown here";
        EXPECT_EQ(shows(there(t).value(0), false), made);
        const std::optional<QJsonObject> owed = local.getOfflineFieldUpdates(t);
        EXPECT_EQ(owed.has_value(), !made) << "kept: " << QJsonDocument(owed.value_or(QJsonObject{})).toJson().toStdString();
        EXPECT_EQ(pending().contains(t), !made);
        if (row.editedAgain) {
            EXPECT_TRUE(edit(true));
            EXPECT_TRUE(shows(there(t).value(0), true));
            EXPECT_FALSE(local.getOfflineFieldUpdates(t)) << "the kept value would be sent over it";
        }
        // The closing, online.
        if (row.cancelled)
            EXPECT_TRUE(run(live->repo.deleteTicket(t, std::nullopt, "guest_left")).value->has_value());
        else
            EXPECT_TRUE(run(live->repo.completeTicket(t, row.kind == Kind::type ? "takeaway" : "in_the_institution", "cash", false,
                                                      std::nullopt, 0, std::nullopt, false, false))
                            .value->has_value());
        const TicketStatus closing = row.cancelled ? TicketStatus::CANCELED : TicketStatus::COMPLETED;
        const bool owes = !made && !row.editedAgain;
        EXPECT_EQ(there(t).value(0).status, owes ? TicketStatus::OPEN : closing) << "the closing went before the edit it waits for";
        sync(live->repo);
        const TicketModel s = there(t).value(0);
        EXPECT_EQ(s.status, closing);
        // A cancel writes its own comment over the ticket's.
        if (!(row.kind == Kind::comment && row.cancelled)) {
            EXPECT_TRUE(shows(s, row.editedAgain));
        }
        EXPECT_FALSE(local.getOfflineFieldUpdates(t));
        EXPECT_FALSE(pending().contains(t));
        EXPECT_EQ(live->repo.refusals().size(), refusalsBefore) << live->repo.refusals().join(", ").toStdString();
        // The edit went before the closing.
        const QStringList sent = requests();
        const qsizetype closedAt = firstAt(sent, "^PATCH /tickets/" + t + (row.cancelled ? "/complete-without-pay$" : "/complete$"));
        const qsizetype editedAt = sent.lastIndexOf(QRegularExpression("^PATCH " + path.mid(1)));
        EXPECT_LT(editedAt, closedAt) << sent.join(", ").toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(EachField, OnlineFieldEdit,
                         ::testing::Values(FieldEdit::comment, FieldEdit::lineComment, FieldEdit::type, FieldEdit::staff,
                                           FieldEdit::client, FieldEdit::table),
                         [](const ::testing::TestParamInfo<FieldEdit>& info) {
                             switch (info.param) {
                             case FieldEdit::comment: return "ticket_comment";
                             case FieldEdit::lineComment: return "line_comment";
                             case FieldEdit::type: return "type";
                             case FieldEdit::staff: return "staff";
                             case FieldEdit::client: return "client";
                             case FieldEdit::table: return "table";
                             }
                             return "";
                         });

enum class LineRoad { addGuest, removeGuest, addLine, quantity, removeLine, addModifiers, removeModifier, modifierQuantity, move };
const char* lineRoadName(LineRoad r) {
    switch (r) {
    case LineRoad::addGuest: return "add_guest";
    case LineRoad::removeGuest: return "remove_guest";
    case LineRoad::addLine: return "add_line";
    case LineRoad::quantity: return "quantity";
    case LineRoad::removeLine: return "remove_line";
    case LineRoad::addModifiers: return "add_modifiers";
    case LineRoad::removeModifier: return "remove_modifier";
    case LineRoad::modifierQuantity: return "modifier_quantity";
    case LineRoad::move: return "move_line_to_guest";
    }
    return "";
}

// One test for each road of the edit: the roads share out among the program's shards.
class OnlineLineEdit : public ReplayAgainstBackoffice, public ::testing::WithParamInterface<LineRoad> {
protected:
    using Road = LineRoad;
};

// An online guest, line or modifier edit answered with an error (500, 429, 408, 503 after it was
// made) or without an answer is read back by its own uuids in the ticket the back office holds,
// by the one road of a change: found made, it is done; found not made, it goes once more; when
// the ticket cannot be read, it is kept here as made (shown, on disk for the replay) and the
// replay reads it back before it sends it. Never said failed, never sent again blind: on a back
// office that keeps repeats, each lands once. A move has no road of its own for the replay:
// unread it says "may have".
TEST_P(OnlineLineEdit, AnsweredWithAnErrorIsReadBackOrKeptAsMade) {
    enum class Answer { serverError, tooMany, timedOut, lostBefore, lostAfter, errorAfterHandling, madeAndUnreadable };
    const auto answerName = [](Answer a) {
        switch (a) {
        case Answer::serverError: return "500";
        case Answer::tooMany: return "429";
        case Answer::timedOut: return "408";
        case Answer::lostBefore: return "lost before it arrived";
        case Answer::lostAfter: return "its answer lost";
        case Answer::errorAfterHandling: return "503 after it was made";
        case Answer::madeAndUnreadable: return "503 after it was made, the read-back 503 too";
        }
        return "";
    };
    // Repeats under a known uuid are kept as new objects: a blind resend would show.
    backoffice.hook("POST", "repeats", {{"keep", true}});
    int n = 0;
    const Road road = GetParam();
    for (const Answer answer : {Answer::serverError, Answer::tooMany, Answer::timedOut, Answer::lostBefore, Answer::lostAfter,
                                Answer::errorAfterHandling, Answer::madeAndUnreadable}) {
        SCOPED_TRACE(answerName(answer));
        const TicketModel created =
            *run(live->repo.createTicket("in_the_institution", QStringLiteral("L%1").arg(++n), std::nullopt)).value.value();
        const QString t = created.uuid;
        const QString g0 = created.guests.at(0).uuid;
        const QString tea =
            run(live->repo.addProductToGuest(t, g0, 40, "Tea", 30, 2, std::nullopt, 2, false, "piece")).value.value()->uuid;
        const QString lemon = run(live->repo.addModifiers(t, g0, tea, {ModifierPayload{5, "Lemon", 4, 1, std::nullopt}}))
                                  .value.value()
                                  ->value(0)
                                  .uuid;
        const QString g1 = run(live->repo.addGuest(t)).value.value()->uuid;
        ASSERT_FALSE(lemon.isEmpty());
        ASSERT_FALSE(g1.isEmpty());
        ASSERT_FALSE(pending().contains(t));
        const QString line = "^/tickets/" + t + "/guests/" + g0 + "/products/" + tea;
        QString method;
        QString path;
        switch (road) {
        case Road::addGuest: method = "POST", path = "^/tickets/" + t + "/guests$"; break;
        case Road::removeGuest: method = "DELETE", path = "^/tickets/" + t + "/guests/" + g1 + "$"; break;
        case Road::addLine: method = "POST", path = "^/tickets/" + t + "/guests/" + g0 + "/products$"; break;
        case Road::quantity: method = "PATCH", path = line + "/quantity$"; break;
        case Road::removeLine: method = "DELETE", path = line + "$"; break;
        case Road::addModifiers: method = "POST", path = line + "/modifiers/bulk$"; break;
        case Road::removeModifier: method = "DELETE", path = line + "/modifiers/" + lemon + "$"; break;
        case Road::modifierQuantity: method = "PATCH", path = line + "/modifiers/" + lemon + "/quantity$"; break;
        case Road::move: method = "PATCH", path = line + "/move-to-guest$"; break;
        }
        const auto refuse = [&](int status) {
            backoffice.hook("POST", "refuse",
                            {{"routes", QJsonArray{QJsonObject{{"method", method}, {"path", path}, {"status", status}, {"count", 1}}}}});
        };
        switch (answer) {
        case Answer::serverError: refuse(500); break;
        case Answer::tooMany: refuse(429); break;
        case Answer::timedOut: refuse(408); break;
        case Answer::lostBefore: lose(method, path, "before"); break;
        case Answer::lostAfter: lose(method, path, "after"); break;
        case Answer::errorAfterHandling:
            backoffice.hook("POST", "lose", {{"method", method}, {"path", path}, {"when", "error"}, {"count", 1}});
            break;
        case Answer::madeAndUnreadable:
            backoffice.hook("POST", "lose", {{"method", method}, {"path", path}, {"when", "error"}, {"count", 1}});
            backoffice.hook("POST", "refuse",
                            {{"routes", QJsonArray{QJsonObject{{"method", "GET"}, {"path", "^/tickets/" + t + "$"}, {"status", 503}, {"count", 1}}}}});
            break;
        }
        backoffice.hook("POST", "requests/clear");
        // The edit, and what shows it made on a ticket.
        QString added;  // the uuid an add made
        std::optional<Failure> failure;
        switch (road) {
        case Road::addGuest: {
            const auto got = run(live->repo.addGuest(t)).value.value();
            if (got) added = got->uuid; else failure = got.error();
            break;
        }
        case Road::removeGuest: {
            const auto got = run(live->repo.deleteGuest(g1, t)).value.value();
            if (!got) failure = got.error();
            break;
        }
        case Road::addLine: {
            const auto got = run(live->repo.addProductToGuest(t, g0, 41, "Cake", 55, 1, std::nullopt, 1, false, "piece")).value.value();
            if (got) added = got->uuid; else failure = got.error();
            break;
        }
        case Road::quantity: {
            const auto got = run(live->repo.changeProductQuantity(g0, tea, 5, t)).value.value();
            if (!got) failure = got.error();
            break;
        }
        case Road::removeLine: {
            const auto got = run(live->repo.deleteProduct(g0, tea, t)).value.value();
            if (!got) failure = got.error();
            break;
        }
        case Road::addModifiers: {
            const auto got = run(live->repo.addModifiers(t, g0, tea, {ModifierPayload{6, "Honey", 7, 1, std::nullopt}})).value.value();
            if (got) added = got->value(0).uuid; else failure = got.error();
            break;
        }
        case Road::removeModifier: {
            const auto got = run(live->repo.removeModifier(t, g0, tea, lemon)).value.value();
            if (!got) failure = got.error();
            break;
        }
        case Road::modifierQuantity: {
            const auto got = run(live->repo.changeModifierQuantity(t, g0, tea, lemon, 3)).value.value();
            if (!got) failure = got.error();
            break;
        }
        case Road::move: {
            const auto got = run(live->repo.moveProductToGuest(tea, g0, g1, t)).value.value();
            if (!got) failure = got.error();
            break;
        }
        }
        loseNothing();
        answerAsUsual();
        const auto lineOn = [](const TicketModel& x, const QString& guest, const QString& uuid) -> std::optional<TicketProductModel> {
            for (const TicketGuestModel& g : x.guests)
                if (g.uuid == guest)
                    for (const TicketProductModel& p : g.products)
                        if (p.uuid == uuid) return p;
            return std::nullopt;
        };
        const auto hasModifier = [&](const TicketModel& x, const QString& uuid) {
            const std::optional<TicketProductModel> p = lineOn(x, g0, tea);
            return p && std::ranges::any_of(p->modifiers, [&](const TicketModifierModel& m) { return m.uuid == uuid; });
        };
        const auto shows = [&](const TicketModel& x) {
            const auto hasGuest = [&](const QString& uuid) {
                return std::ranges::any_of(x.guests, [&](const TicketGuestModel& g) { return g.uuid == uuid; });
            };
            switch (road) {
            case Road::addGuest: return !added.isEmpty() && hasGuest(added);
            case Road::removeGuest: return !hasGuest(g1);
            case Road::addLine: return !added.isEmpty() && lineOn(x, g0, added).has_value();
            case Road::quantity: return lineOn(x, g0, tea).value_or(TicketProductModel{}).quantity == 5;
            case Road::removeLine: return !lineOn(x, g0, tea);
            case Road::addModifiers: return !added.isEmpty() && hasModifier(x, added);
            case Road::removeModifier: return !hasModifier(x, lemon);
            case Road::modifierQuantity: {
                const std::optional<TicketProductModel> p = lineOn(x, g0, tea);
                return p && std::ranges::any_of(p->modifiers, [&](const TicketModifierModel& m) { return m.uuid == lemon && m.quantity == 3; });
            }
            case Road::move: return lineOn(x, g1, tea).has_value() && !lineOn(x, g0, tea);
            }
            return false;
        };
        // No guest, line or modifier twice.
        const auto once = [](const TicketModel& x) {
            QStringList uuids;
            for (const TicketGuestModel& g : x.guests) {
                uuids << g.uuid;
                for (const TicketProductModel& p : g.products) {
                    uuids << p.uuid;
                    for (const TicketModifierModel& m : p.modifiers) uuids << p.uuid + "/" + m.uuid;
                }
            }
            const qsizetype all = uuids.size();
            uuids.removeDuplicates();
            return uuids.size() == all;
        };
        // The transport repeats a removal whose connection closed unanswered (it changes
        // nothing the second time): that one ends made.
        const bool repeatedByTransport = method == "DELETE" && (answer == Answer::lostBefore || answer == Answer::lostAfter);
        const bool made = answer == Answer::lostAfter || answer == Answer::errorAfterHandling ||
                          answer == Answer::madeAndUnreadable || repeatedByTransport;
        const QString sentPattern = "^" + method + " " + path.mid(1);
        // Found not made, the read shows it safe: it goes once more, by the one road of a change.
        const bool sentAgain = !made;
        if (!repeatedByTransport) {
            EXPECT_EQ(count(requests(), sentPattern), sentAgain ? 2 : 1) << "sent again blind: " << requests().join(", ").toStdString();
        }
        EXPECT_TRUE(once(there(t).value(0))) << "landed twice";
        if (road == Road::move && answer == Answer::madeAndUnreadable) {
            ASSERT_TRUE(failure) << "said done";
            EXPECT_TRUE(is<OutcomeUnknownFailure>(*failure)) << failure->message().toStdString();
            continue;
        }
        if (failure) {
            ADD_FAILURE() << "said failed: " << failure->message().toStdString();
            continue;
        }
        EXPECT_TRUE(shows(there(t).value(0)));
        EXPECT_TRUE(shows(*cached(t))) << "not shown here";
        // Kept for the replay only while it cannot be told.
        const bool kept = answer == Answer::madeAndUnreadable;
        EXPECT_EQ(pending().contains(t), kept) << "kept for the replay";
        sync(live->repo);
        const TicketModel s = there(t).value(0);
        EXPECT_TRUE(shows(s));
        EXPECT_TRUE(once(s)) << "landed twice";
        EXPECT_FALSE(pending().contains(t));
        EXPECT_TRUE(live->repo.refusals().isEmpty()) << live->repo.refusals().join(", ").toStdString();
        // The replay read it back: nothing sent again.
        if (!repeatedByTransport) {
            EXPECT_EQ(count(requests(), sentPattern), sentAgain ? 2 : 1) << requests().join(", ").toStdString();
        }
    }
    backoffice.hook("POST", "repeats", {{"keep", false}});
}

INSTANTIATE_TEST_SUITE_P(EachRoad, OnlineLineEdit,
                         ::testing::Values(LineRoad::addGuest, LineRoad::removeGuest, LineRoad::addLine, LineRoad::quantity,
                                           LineRoad::removeLine, LineRoad::addModifiers, LineRoad::removeModifier,
                                           LineRoad::modifierQuantity, LineRoad::move),
                         [](const ::testing::TestParamInfo<LineRoad>& info) { return std::string(lineRoadName(info.param)); });

// A field edited twice on the ticket, the first edit's answer an error whose read-back comes only
// after the second edit was made: the first one's outcome never writes over the second, neither
// here nor, kept for the replay, at the back office.
TEST_F(ReplayAgainstBackoffice, AnEarlierEditSettledLateNeverWritesOverALaterOne) {
    using Kind = FieldEdit;
    enum class Answer { unavailable, lostAfter, errorAfterHandling };
    struct Row {
        Kind kind;
        Answer answer;
    };
    const auto kindName = [](Kind k) {
        switch (k) {
        case Kind::comment: return "ticket comment";
        case Kind::lineComment: return "line comment";
        case Kind::type: return "type";
        case Kind::staff: return "staff";
        case Kind::client: return "client";
        case Kind::table: return "table";
        }
        return "";
    };
    const auto answerName = [](Answer a) {
        switch (a) {
        case Answer::unavailable: return "503";
        case Answer::lostAfter: return "its answer lost";
        case Answer::errorAfterHandling: return "503 after it was made";
        }
        return "";
    };
    const Row rows[] = {{Kind::comment, Answer::unavailable},        {Kind::comment, Answer::lostAfter},
                        {Kind::comment, Answer::errorAfterHandling}, {Kind::lineComment, Answer::unavailable},
                        {Kind::lineComment, Answer::errorAfterHandling}, {Kind::type, Answer::lostAfter},
                        {Kind::staff, Answer::errorAfterHandling},   {Kind::client, Answer::unavailable},
                        {Kind::table, Answer::unavailable},          {Kind::table, Answer::lostAfter}};
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(kindName(row.kind)) + ", " + answerName(row.answer));
        const TicketModel created = *run(live->repo.createTicket("in_the_institution", QStringLiteral("L%1").arg(++n), std::nullopt)).value.value();
        const QString t = created.uuid;
        const QString g0 = created.guests.at(0).uuid;
        const QString tea =
            run(live->repo.addProductToGuest(t, g0, 40, "Tea", 30, 2, std::nullopt, 2, false, "piece")).value.value()->uuid;
        // The edit as a running task: true when it was said done.
        const auto edit = [&](bool second) -> QCoro::Task<bool> {
            switch (row.kind) {
            case Kind::comment: co_return (co_await live->repo.changeComment(t, second ? "by the door" : "by the window")).has_value();
            case Kind::lineComment:
                co_return (co_await live->repo.changeProductComment(t, g0, tea, 2, second ? "iced" : "no sugar")).has_value();
            case Kind::type: co_return (co_await live->repo.changeType(t, second ? "delivery" : "takeaway")).has_value();
            case Kind::staff: co_return (co_await live->repo.changeStaff(t, second ? 3 : 2)).has_value();
            case Kind::client: co_return (co_await live->repo.changeClient(t, second ? 13 : 12)).has_value();
            case Kind::table: co_return (co_await live->repo.changeTable(t, second ? 6 : 5)).has_value();
            }
            co_return false;
        };
        const auto shows = [&](const TicketModel& x, bool second) { return showsFieldEdit(row.kind, x, second); };
        const QString path = fieldEditRoute(row.kind, t);
        switch (row.answer) {
        case Answer::unavailable: answerOnce("PATCH", path, 503, "Service unavailable"); break;
        case Answer::lostAfter: lose("PATCH", path, "after"); break;
        case Answer::errorAfterHandling:
            backoffice.hook("POST", "lose", {{"method", "PATCH"}, {"path", path}, {"when", "error"}, {"count", 1}});
            break;
        }
        // The first edit's read-back is answered late: the second edit is answered meanwhile.
        holdAnswers("GET", "^/tickets/" + t + "$");
        backoffice.hook("POST", "requests/clear");
        auto first = capture(edit(false));
        ASSERT_TRUE(QTest::qWaitFor([&] { return count(requests(), "^PATCH " + path.mid(1)) > 0; }, 20000));
        loseNothing();
        answerAsUsual();
        EXPECT_TRUE(run(edit(true)).value.value_or(false)) << "the second edit said failed";
        noSlowRoutes();
        ASSERT_TRUE(shows(there(t).value(0), true));
        const auto firstDone = QCoro::waitFor(std::move(first));
        EXPECT_TRUE(firstDone.value.value_or(false)) << "the first edit said failed";

        EXPECT_TRUE(shows(*cached(t), true)) << "the first edit's value shown over the second";
        EXPECT_FALSE(local.getOfflineFieldUpdates(t))
            << "kept: " << QJsonDocument(local.getOfflineFieldUpdates(t).value_or(QJsonObject{})).toJson().toStdString();
        sync(live->repo);
        EXPECT_TRUE(shows(there(t).value(0), true)) << "the first edit's value sent over the second";
        EXPECT_FALSE(pending().contains(t));
    }
}

// An offline sale whose run was cut off before its completion went, while another till closed
// the ticket under its sync name: the next run finds it closed there with the same lines, and
// that closing is the other sale's, not this till's. It is settled as closed by another sale,
// said once, and nothing of this till's completion is taken as held there.
TEST_F(ReplayAgainstBackoffice, AnOfflineSaleTheOtherTillClosedAfterACutOffRunIsNotTakenAsDelivered) {
    enum class Other { card, cashLater, cancel };
    const struct Row {
        const char* name;
        Other other;
        const char* uuid;
    } rows[] = {{"paid by card there", Other::card, "offline-1767600000000-6-91"},
                {"paid in cash there at another time", Other::cashLater, "offline-1767600000000-6-92"},
                {"cancelled there", Other::cancel, "offline-1767600000000-6-93"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TicketModel t = paidOffline(row.uuid);
        t.number = QString::fromLatin1(row.uuid).right(2);
        queueOffline(t);
        const QString back = "pos-sync-" + t.uuid.mid(8);
        // The run is cut off just before the completion reaches the back office, once more after
        // the read-back showed it open.
        lose("PATCH", "^/tickets/" + back + "/complete$", "before", 2);
        EXPECT_EQ(sync(live->repo), Result<int>(0));
        loseNothing();
        ASSERT_EQ(there(back).value(0).status, TicketStatus::OPEN);
        ASSERT_EQ(pending(), QStringList{t.uuid});

        // The other till closes it meanwhile.
        if (row.other == Other::cancel) {
            ASSERT_FALSE(runVoid(live->remote.deleteTicket(back, std::nullopt, QStringLiteral("guest_left"))));
        } else {
            ASSERT_TRUE(run(live->remote.completeTicket(std::nullopt, false, row.other == Other::card ? "card" : "cash", std::nullopt,
                                                        false, 0, false, "takeaway", back, QStringLiteral("2026-01-05T09:55:00.000Z")))
                            .value);
        }
        const TicketModel closedThere = there(back).value(0);
        QList<TicketRepository::ClosingSettled> settled;
        const state::Subscription following =
            live->repo.onClosingSettled([&](const TicketRepository::ClosingSettled& s) { settled << s; });
        const qsizetype refusalsBefore = live->repo.refusals().size();

        sync(live->repo);
        EXPECT_EQ(there(back).value(0).status, closedThere.status);
        EXPECT_EQ(there(back).value(0).closeAt, closedThere.closeAt);
        ASSERT_EQ(settled.size(), 1);
        EXPECT_TRUE(settled.at(0).closedElsewhere) << "the other till's closing taken as this till's sale";
        EXPECT_EQ(settled.at(0).there.status, closedThere.status);
        EXPECT_EQ(live->repo.refusals().size(), refusalsBefore + 1) << live->repo.refusals().join(", ").toStdString();
        EXPECT_TRUE(pending().isEmpty());
    }
}

// A completion kept by an older version names no closing time: a repeat after its answer was
// lost is answered with the first one's time, which tells nothing against it; it is delivered
// once and leaves the queue.
TEST_F(ReplayAgainstBackoffice, AnOwedCompletionWithoutItsClosingTimeIsDeliveredAfterALostAnswer) {
    const TicketModel t = closedHere("96", TicketStatus::COMPLETED, false);
    lose("PATCH", "^/tickets/" + t.uuid + "/complete$", "after");
    sync(live->repo);
    loseNothing();
    ASSERT_EQ(there(t.uuid).value(0).status, TicketStatus::COMPLETED);
    const qsizetype refusalsBefore = live->repo.refusals().size();

    sync(live->repo);
    EXPECT_TRUE(pending().isEmpty());
    EXPECT_FALSE(local.getOfflineCompletionData(t.uuid));
    EXPECT_EQ(live->repo.refusals().size(), refusalsBefore) << live->repo.refusals().join(", ").toStdString();
    EXPECT_EQ(cached(t.uuid).value_or(TicketModel{}).status, TicketStatus::COMPLETED);
}

// A line comment whose answer never came and which cannot be read back holds the closing until
// it went.
TEST_F(ReplayAgainstBackoffice, ALineCommentWithoutAnswerHoldsTheClosing) {
    struct Row {
        const char* name;
        TicketStatus closedAs;
        QString when;
    };
    const Row rows[] = {{"completed, lost before it arrived", TicketStatus::COMPLETED, "before"},
                        {"completed, its answer lost", TicketStatus::COMPLETED, "after"},
                        {"cancelled, lost before it arrived", TicketStatus::CANCELED, "before"},
                        {"cancelled, its answer lost", TicketStatus::CANCELED, "after"}};
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const TicketModel t = closedHere(QString::number(70 + ++n), row.closedAs);
        local.saveOfflineFieldUpdate(t.uuid, lineCommentKey(t), lineComment(t, "hot"));
        // Its answer lost, and the ticket that would tell not read either: it stays owed.
        lose("PATCH", "/tickets/" + t.uuid + "/guests/[^/]+/products/[^/]+/quantity$", row.when);
        answerOnce("GET", "^/tickets/" + t.uuid + "$", 503, "Service unavailable");
        sync(live->repo);
        EXPECT_EQ(there(t.uuid).value(0).status, TicketStatus::OPEN);
        EXPECT_EQ(pending(), QStringList{t.uuid});

        loseNothing();
        answerAsUsual();
        sync(live->repo);
        const TicketModel s = there(t.uuid).value(0);
        EXPECT_EQ(s.status, row.closedAs);
        EXPECT_EQ(s.guests.value(0).products.value(0).comment, "hot");
        EXPECT_FALSE(local.getOfflineFieldUpdates(t.uuid));
        EXPECT_TRUE(pending().isEmpty());
    }
}

TEST_F(ReplayAgainstBackoffice, AnEditRefusedAsItsTicketIsClosedIsSettledByTheClosedCopy) {
    struct Row {
        const char* name;
        bool arrived;  // the comment reached the back office before its ticket was closed there
    };
    int n = 0;
    for (const Row& row : {Row{"held there already", true}, Row{"never arrived", false}}) {
        SCOPED_TRACE(row.name);
        const QString number = QString::number(80 + ++n);
        const TicketModel created = *run(live->repo.createTicket("in_the_institution", number, std::nullopt)).value.value();
        const QString g0 = created.guests.at(0).uuid;
        ASSERT_TRUE(run(live->repo.addProductToGuest(created.uuid, g0, 40, "Tea", 30, 2, std::nullopt, 1, false, "piece")).value);
        const TicketModel t = *cached(created.uuid);
        if (row.arrived) {
            ASSERT_TRUE(run(live->remote.changeProductComment("hot", g0, t.guests.at(0).products.at(0).uuid, 1, t.uuid)).value);
        }
        ASSERT_TRUE(run(live->remote.completeTicket(std::nullopt, false, "cash", std::nullopt, true, 0, true,
                                                    "in_the_institution", t.uuid))
                        .value);
        local.saveOfflineFieldUpdate(t.uuid, lineCommentKey(t), lineComment(t, "hot"));
        const qsizetype refusalsBefore = live->repo.refusals().size();

        sync(live->repo);
        EXPECT_FALSE(local.getOfflineFieldUpdates(t.uuid));
        const QStringList refusals = live->repo.refusals().mid(refusalsBefore);
        if (row.arrived) {
            EXPECT_TRUE(refusals.isEmpty()) << refusals.join(", ").toStdString();
        } else {
            ASSERT_EQ(refusals.size(), 1);
            EXPECT_TRUE(refusals.first().startsWith(number + ": ")) << refusals.first().toStdString();
        }
        // Never sent again.
        backoffice.hook("POST", "requests/clear");
        sync(live->repo);
        EXPECT_EQ(count(requests(), "/quantity$"), 0) << requests().join(", ").toStdString();
    }
}

TEST_F(ReplayAgainstBackoffice, AnOfflineCancelWaitsForEveryGuestLineAndModifierItsTicketOwes) {
    struct Row {
        const char* name;
        QString method;
        QString path;  // after the ticket's own path
        QString when;
    };
    const Row rows[] = {{"a guest", "POST", "/guests$", "before"},
                        {"a guest, its answer lost", "POST", "/guests$", "after"},
                        {"a line", "POST", "/products$", "before"},
                        {"a line, its answer lost", "POST", "/products$", "after"},
                        {"modifiers", "POST", "/modifiers/bulk$", "before"},
                        {"modifiers, their answer lost", "POST", "/modifiers/bulk$", "after"},
                        {"a line comment", "PATCH", "/quantity$", "before"}};
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TicketModel made = paidOffline(QStringLiteral("offline-1767620000000-%1-91").arg(++n));
        made.status = TicketStatus::CANCELED;
        queueOffline(made);
        local.removeOfflineCompletionData(made.uuid);
        local.saveOfflineCompletionData("pending-cancel::" + made.uuid, {{"reason", "guest_left"}, {"comment", "left early"}});
        const QString back = "pos-sync-" + made.uuid.mid(8);
        // Without an answer, and the ticket that would tell not read either.
        lose(row.method, "/tickets/" + back + "(/.*)?" + row.path, row.when);
        answerOnce("GET", "^/tickets/" + back + "$", 503, "Service unavailable");
        sync(live->repo);
        EXPECT_EQ(there(back).value(0).status, TicketStatus::OPEN);
        EXPECT_EQ(pending(), QStringList{made.uuid});

        loseNothing();
        answerAsUsual();
        sync(live->repo);
        const TicketModel s = there(back).value(0);
        EXPECT_EQ(s.status, TicketStatus::CANCELED);
        ASSERT_EQ(s.guests.size(), 2);
        ASSERT_EQ(s.guests.at(0).products.size(), 1);
        ASSERT_EQ(s.guests.at(1).products.size(), 1);
        EXPECT_EQ(s.guests.at(0).products.at(0).comment, "no sugar");
        EXPECT_EQ(s.guests.at(0).products.at(0).modifiers, made.guests.at(0).products.at(0).modifiers);
        EXPECT_TRUE(pending().isEmpty());
        EXPECT_EQ(cached(back).value_or(TicketModel{}).status, TicketStatus::CANCELED);
    }
}

// A cancel whose answer was lost and that could not be read back then (the ticket unread): it
// stays owed; the next run reads the ticket first, finds it cancelled, and sends nothing again,
// even to a back office that refuses a repeated cancel; no refusal is shown.
TEST_F(ReplayAgainstBackoffice, ACancelWhoseAnswerWasLostIsNotShownAsRefused) {
    const TicketModel t = closedHere("88", TicketStatus::CANCELED);
    const QString cancelPath = "/tickets/" + t.uuid + "/complete-without-pay$";
    lose("PATCH", cancelPath, "after");
    backoffice.hook("POST", "refuse",
                    {{"routes", QJsonArray{QJsonObject{{"method", "GET"}, {"path", "^/tickets/" + t.uuid + "$"}, {"status", 503},
                                                       {"count", 1}, {"skip", 1}}}}});
    sync(live->repo);
    EXPECT_EQ(there(t.uuid).value(0).status, TicketStatus::CANCELED);
    EXPECT_EQ(pending(), QStringList{t.uuid});

    loseNothing();
    backoffice.hook("POST", "refuse",
                    {{"routes", QJsonArray{QJsonObject{{"method", "PATCH"}, {"path", cancelPath}, {"status", 409},
                                                       {"body", QJsonObject{{"message", "Ticket is closed"}}}}}}});
    backoffice.hook("POST", "requests/clear");
    sync(live->repo);
    backoffice.hook("POST", "refuse", {{"routes", QJsonArray{}}});
    EXPECT_EQ(count(requests(), cancelPath), 0) << requests().join(", ").toStdString();
    EXPECT_TRUE(live->repo.refusals().isEmpty()) << live->repo.refusals().join(", ").toStdString();
    EXPECT_TRUE(pending().isEmpty());
    EXPECT_EQ(cached(t.uuid).value_or(TicketModel{}).status, TicketStatus::CANCELED);
}

// Closed on the back office without what the till sent (an earlier run went on over a lost
// answer): not taken as delivered, whatever the lines' quantities say. What the closed ticket
// refuses is given up and said.
TEST_F(ReplayAgainstBackoffice, ATicketClosedThereWithoutItsModifiersOrCommentsIsNotTakenAsDelivered) {
    struct Row {
        const char* name;
        bool modifiers;
        bool comment;
    };
    int n = 0;
    for (const Row& row : {Row{"without its modifiers", false, true}, Row{"without a line's comment", true, false}}) {
        SCOPED_TRACE(row.name);
        TicketModel made = paidOffline(QStringLiteral("offline-1767630000000-%1-92").arg(++n));
        made.status = TicketStatus::CANCELED;
        made.number = QStringLiteral("92-%1").arg(n);
        queueOffline(made);
        local.removeOfflineCompletionData(made.uuid);
        local.saveOfflineCompletionData("pending-cancel::" + made.uuid, {{"reason", "guest_left"}, {"comment", QJsonValue()}});
        const QString back = "pos-sync-" + made.uuid.mid(8);
        const auto created = run(live->remote.createTicket(std::nullopt, made.number, "takeaway", back, back + "-g0",
                                                           made.createdAt, true));
        ASSERT_TRUE(created.value);
        ASSERT_TRUE(run(live->remote.addGuest(back, made.guests.at(1).uuid)).value);
        for (int k = 0; k < 2; ++k) {
            const TicketProductModel& line = made.guests.at(k).products.at(0);
            const QString guest = k == 0 ? back + "-g0" : made.guests.at(1).uuid;
            const std::optional<QString> comment = row.comment ? line.comment : std::nullopt;
            ASSERT_TRUE(run(live->remote.addProductToGuest(line.amountType, comment, guest, line.isWeightGoods, line.price,
                                                           line.productId, line.quantity, back, line.title, line.workShop,
                                                           line.uuid))
                            .value);
            if (row.modifiers && !line.modifiers.isEmpty()) {
                QList<ModifierPayload> payload;
                for (const TicketModifierModel& m : line.modifiers)
                    payload << ModifierPayload{m.modifierId, m.title, m.price, m.quantity, m.uuid};
                ASSERT_TRUE(run(live->remote.addModifiers(guest, payload, line.uuid, back)).value);
            }
        }
        ASSERT_FALSE(runVoid(live->remote.deleteTicket(back, std::nullopt, "guest_left", std::nullopt)));

        const qsizetype refusalsBefore = live->repo.refusals().size();
        sync(live->repo);
        const QStringList refused = live->repo.refusals().mid(refusalsBefore);
        ASSERT_FALSE(refused.isEmpty());
        EXPECT_TRUE(refused.first().startsWith(made.number + ": ")) << refused.first().toStdString();
        const TicketModel s = there(back).value(0);
        EXPECT_EQ(s.status, TicketStatus::CANCELED);
        if (!row.modifiers) {
            EXPECT_TRUE(s.guests.value(0).products.value(0).modifiers.isEmpty());
        }
        if (!row.comment) {
            EXPECT_EQ(s.guests.value(0).products.value(0).comment, std::nullopt);
        }
        for (const QString& left : pending()) local.finishSync(left, true);  // set aside, as a person would
    }
}

// ---- error answers: the work stays owed until the back office refuses it for good ----

namespace owed {

enum class Kind { guest, line, modifier, lineComment, ticketComment, kitchen, completion, cancel };
enum class Answer { lostBefore, lostAfter, unavailable, tooMany, tooManyWaitAsked, timedOut, notFound, refused400, refused422 };

const char* kindName(Kind k) {
    switch (k) {
    case Kind::guest: return "a guest";
    case Kind::line: return "a line";
    case Kind::modifier: return "modifiers";
    case Kind::lineComment: return "a line comment";
    case Kind::ticketComment: return "the ticket comment";
    case Kind::kitchen: return "the kitchen send";
    case Kind::completion: return "the completion";
    case Kind::cancel: return "the cancel";
    }
    return "";
}

const char* answerName(Answer a) {
    switch (a) {
    case Answer::lostBefore: return "lost before it arrived";
    case Answer::lostAfter: return "its answer lost";
    case Answer::unavailable: return "503";
    case Answer::tooMany: return "429";
    case Answer::tooManyWaitAsked: return "429 with a wait asked";
    case Answer::timedOut: return "408";
    case Answer::notFound: return "404 once (a back office behind)";
    case Answer::refused400: return "400";
    case Answer::refused422: return "422";
    }
    return "";
}

bool final(Answer a) { return a == Answer::refused400 || a == Answer::refused422; }

}  // namespace owed

struct OwedRow {
    owed::Kind kind;
    owed::Answer answer;
    bool cancelled;  // the ticket's closing: a cancel, else the completion
};

// One ticket's work done while the back office was away: a second guest, a line on each guest,
// modifiers and a comment on the first line, the ticket comment, a kitchen send of both lines,
// then the completion or a cancel.
struct OfflineWork {
    QString local;   // the ticket's uuid here
    QString back;    // and on the back office
    QString number;
    QString g1;
    QString tea;     // on the first guest, with its lemon and comment
    QString cake;    // on the second guest
};

class ReplayOwed : public ReplayAgainstBackoffice {
protected:
    void replayRow(bool madeOnline, const OwedRow& row, int n);
    // The rows of these kinds, each request answered every way, for tickets made online or offline.
    void replayKinds(bool madeOnline, std::initializer_list<owed::Kind> kinds);

    OfflineWork workWhileAway(bool madeOnline, const QString& number, bool cancelled) {
        OfflineWork w;
        w.number = number;
        connectivity->set(madeOnline);
        const auto created = run(live->repo.createTicket("in_the_institution", number, std::nullopt));
        connectivity->set(false);
        if (!created.value || !created.value->has_value()) {
            ADD_FAILURE() << "no ticket";
            return w;
        }
        w.local = (*created.value)->uuid;
        w.back = madeOnline ? w.local : "pos-sync-" + w.local.mid(8);
        const QString g0 = (*created.value)->guests.at(0).uuid;
        const auto guest = run(live->repo.addGuest(w.local));
        w.g1 = guest.value && guest.value->has_value() ? (*guest.value)->uuid : QString();
        const auto tea = run(live->repo.addProductToGuest(w.local, g0, 40, "Tea", 30, 2, std::nullopt, 2, false, "piece"));
        const auto cake = run(live->repo.addProductToGuest(w.local, w.g1, 41, "Cake", 55, 1, std::nullopt, 1, false, "piece"));
        if (!tea.value || !tea.value->has_value() || !cake.value || !cake.value->has_value()) {
            ADD_FAILURE() << "no lines";
            return w;
        }
        w.tea = (*tea.value)->uuid;
        w.cake = (*cake.value)->uuid;
        const auto lemon = run(live->repo.addModifiers(w.local, g0, w.tea, {{5, "Lemon", 4, 1, std::nullopt}}));
        EXPECT_TRUE(lemon.value && lemon.value->has_value());
        EXPECT_TRUE(run(live->repo.changeProductComment(w.local, g0, w.tea, 2, "no sugar")).value->has_value());
        EXPECT_TRUE(run(live->repo.changeComment(w.local, "by the window")).value->has_value());
        if (cancelled) {
            EXPECT_TRUE(run(live->repo.deleteTicket(w.local, QString("left early"), "guest_left")).value->has_value());
        } else {
            const TicketModel t = *cached(w.local);
            QList<RunnerProductPayload> lines;
            for (const TicketGuestModel& g : t.guests)
                for (const TicketProductModel& l : g.products) {
                    RunnerProductPayload p{l.uuid, l.productId, l.quantity, l.workShop.value_or(1), {}};
                    for (const TicketModifierModel& m : l.modifiers) p.modifiers << RunnerModifierPayload{m.uuid, m.modifierId, m.quantity};
                    lines << p;
                }
            EXPECT_TRUE(run(live->repo.sendToRunners(w.local, QString("quickly"), lines)).value->has_value());
            EXPECT_TRUE(run(live->repo.completeTicket(w.local, "in_the_institution", "cash", false, std::nullopt, 0,
                                                      std::nullopt, true, true))
                            .value->has_value());
        }
        connectivity->set(true);
        return w;
    }

    // The request of that kind, as "METHOD", "path pattern".
    static std::pair<QString, QString> requestOf(owed::Kind kind, const OfflineWork& w) {
        const QString t = "^/tickets/" + w.back;
        switch (kind) {
        case owed::Kind::guest: return {"POST", t + "/guests$"};
        case owed::Kind::line: return {"POST", t + "/guests/" + w.g1 + "/products$"};
        case owed::Kind::modifier: return {"POST", t + "/guests/[^/]+/products/" + w.tea + "/modifiers/bulk$"};
        case owed::Kind::lineComment: return {"PATCH", t + "/guests/[^/]+/products/" + w.tea + "/quantity$"};
        case owed::Kind::ticketComment: return {"PATCH", t + "/fields$"};
        case owed::Kind::kitchen: return {"POST", t + "/runners$"};
        case owed::Kind::completion: return {"PATCH", t + "/complete$"};
        case owed::Kind::cancel: return {"PATCH", t + "/complete-without-pay$"};
        }
        return {};
    }

    void answerNext(owed::Answer answer, const QString& method, const QString& path) {
        switch (answer) {
        case owed::Answer::lostBefore: lose(method, path, "before"); break;
        case owed::Answer::lostAfter: lose(method, path, "after"); break;
        case owed::Answer::unavailable: answerOnce(method, path, 503, "Service unavailable"); break;
        case owed::Answer::tooMany: answerOnce(method, path, 429, "Too many requests"); break;
        case owed::Answer::tooManyWaitAsked:
            backoffice.hook("POST", "refuse",
                            {{"routes", QJsonArray{QJsonObject{{"method", method}, {"path", path}, {"status", 429}, {"count", 1},
                                                               {"retryAfter", 1}, {"body", QJsonObject{{"message", "Too many requests"}}}}}}});
            break;
        case owed::Answer::timedOut: answerOnce(method, path, 408, "Request timeout"); break;
        case owed::Answer::notFound: answerOnce(method, path, 404, "Ticket not found"); break;
        case owed::Answer::refused400: answerOnce(method, path, 400, "Product is not on sale"); break;
        case owed::Answer::refused422: answerOnce(method, path, 422, "Not accepted"); break;
        }
    }

    // Nothing named by a kitchen send reached the kitchen before it reached the back office:
    // the first send that got through comes after every accepted add of the lines and
    // modifiers of the work.
    void expectKitchenAfterItsLines(const OfflineWork& w, const QList<QJsonObject>& seen) {
        const auto accepted = [](const QJsonObject& r) { return r["status"].toInt() >= 200 && r["status"].toInt() < 300; };
        qsizetype sendAt = -1;
        qsizetype lastAdd = -1;
        for (qsizetype k = 0; k < seen.size(); ++k) {
            const QJsonObject& r = seen.at(k);
            if (!accepted(r) || r["method"].toString() != "POST") continue;
            const QString path = r["path"].toString();
            if (!path.startsWith("/tickets/" + w.back + "/")) continue;
            if (path.endsWith("/runners")) {
                if (sendAt < 0) sendAt = k;
            } else if ((path.endsWith("/products") && (r["body"]["uuid"] == w.tea || r["body"]["uuid"] == w.cake)) ||
                       path.endsWith(w.tea + "/modifiers/bulk")) {
                lastAdd = k;
            }
        }
        if (sendAt >= 0) {
            EXPECT_GT(sendAt, lastAdd) << "the kitchen send went before a line it names";
        }
    }
};

// One row of the table below: the work of one ticket, one request of it answered so.
void ReplayOwed::replayRow(bool madeOnline, const OwedRow& row, int n) {
    using owed::Answer;
    using owed::Kind;
    const OfflineWork w = workWhileAway(madeOnline, QStringLiteral("R%1").arg(n), row.cancelled);
    ASSERT_FALSE(w.tea.isEmpty() || w.cake.isEmpty());
    const auto [method, path] = requestOf(row.kind, w);
    const qsizetype refusalsBefore = live->repo.refusals().size();
    backoffice.hook("POST", "requests/clear");
    answerNext(row.answer, method, path);
    sync(live->repo);
    loseNothing();
    answerAsUsual();
    const QList<QJsonObject> first = answered();
    const TicketModel afterFirst = there(w.back).value(0);
    const QStringList refused = live->repo.refusals().mid(refusalsBefore);
    const auto closing = row.cancelled ? TicketStatus::CANCELED : TicketStatus::COMPLETED;

    if (!owed::final(row.answer)) {
        // Owed: nothing of it is dropped or shown. Read back at once by the one road of a change
        // (made, or not made and sent once more), it goes in this run; else the ticket stays, not
        // closed before the work it waits for, until it went.
        EXPECT_TRUE(refused.isEmpty()) << refused.join(", ").toStdString();
        if (row.answer == Answer::tooManyWaitAsked) {
            // The wait asked holds the once-more back: not sent again in this run, and still owed.
            const auto same = [&](const QJsonObject& r) {
                return r["method"].toString() == method && QRegularExpression(path).match(r["path"].toString()).hasMatch();
            };
            const auto busy = std::find_if(first.begin(), first.end(), [&](const QJsonObject& r) { return same(r) && r["status"].toInt() == 429; });
            ASSERT_NE(busy, first.end());
            EXPECT_EQ(std::count_if(busy + 1, first.end(), [&](const QJsonObject& r) { return same(r) && r["body"] == (*busy)["body"]; }), 0);
            EXPECT_TRUE(pending().contains(w.local));
        }
        if (pending().contains(w.local)) {
            if (row.kind != Kind::completion && row.kind != Kind::cancel) {
                EXPECT_EQ(afterFirst.status, TicketStatus::OPEN) << "the closing went before the work it waits for";
            }
            sync(live->repo);
            // A wait asked holds the ticket's later work back until it is over.
            if (row.answer == Answer::tooManyWaitAsked) {
                EXPECT_TRUE(QTest::qWaitFor(
                    [&] {
                        if (pending().contains(w.local)) sync(live->repo);
                        return !pending().contains(w.local);
                    },
                    kWaitBoundMs));
            }
        }
        const TicketModel s = there(w.back).value(0);
        EXPECT_EQ(s.status, closing);
        EXPECT_TRUE(pending().isEmpty());
        EXPECT_TRUE(live->repo.refusals().mid(refusalsBefore).isEmpty());
        ASSERT_EQ(s.guests.size(), 2);
        ASSERT_EQ(s.guests.at(0).products.size(), 1);
        const TicketProductModel& tea = s.guests.at(0).products.at(0);
        EXPECT_EQ(tea.uuid, w.tea);
        EXPECT_EQ(tea.quantity, 2);
        EXPECT_EQ(tea.comment, "no sugar");
        ASSERT_EQ(tea.modifiers.size(), 1);
        EXPECT_EQ(tea.modifiers.at(0).quantity, 1);
        EXPECT_EQ(s.guests.at(1).uuid, w.g1);
        ASSERT_EQ(s.guests.at(1).products.size(), 1);
        EXPECT_EQ(s.guests.at(1).products.at(0).uuid, w.cake);
        if (!row.cancelled) {
            EXPECT_EQ(s.comment, "by the window");
            EXPECT_EQ(s.runners.size(), 1);
            const QList<QJsonObject> sent = sentToRunners(w.back);
            EXPECT_EQ(sent.size(), 2);
        }
        const QList<QJsonObject> both = answered();
        expectKitchenAfterItsLines(w, both);
        if (row.kind == Kind::kitchen && row.answer == Answer::lostAfter) {
            // Read back, not sent again.
            EXPECT_EQ(std::count_if(both.begin() + first.size(), both.end(), [&](const QJsonObject& r) {
                          return r["method"].toString() == "POST" && r["path"].toString().endsWith("/runners");
                      }),
                      0);
        }
        EXPECT_FALSE(local.getOfflineCompletionData(progressKey(w.local)));
        EXPECT_FALSE(local.getPendingRunnerData(w.local));
        EXPECT_FALSE(local.getOfflineFieldUpdates(w.local));
        return;
    }

    if (row.kind == Kind::completion) {
        // Money taken stays owed: named as a sale that cannot go (no refusal: nothing was given
        // up), and sent again once the back office takes it.
        EXPECT_TRUE(refused.isEmpty()) << refused.join(", ").toStdString();
        const auto held = live->repo.salesThatCannotGo();
        ASSERT_EQ(held.size(), 1);
        EXPECT_EQ(held.first().number, w.number);
        EXPECT_FALSE(held.first().reason.isEmpty());
        EXPECT_FALSE(held.first().linesRefused);
        EXPECT_FALSE(live->repo.sendWithoutRefusedLines(w.local)) << "nothing of it to leave out";
        EXPECT_EQ(afterFirst.status, TicketStatus::OPEN);
        EXPECT_TRUE(pending().contains(w.local));
        EXPECT_EQ(sentToRunners(w.back).size(), 2);
        sync(live->repo);
        EXPECT_EQ(there(w.back).value(0).status, TicketStatus::COMPLETED);
        EXPECT_TRUE(pending().isEmpty());
        EXPECT_TRUE(live->repo.salesThatCannotGo().isEmpty());
        return;
    }
    // Refused for good: shown once, never sent again; what waits behind it goes.
    ASSERT_FALSE(refused.isEmpty());
    EXPECT_TRUE(refused.first().startsWith(w.number + ": ")) << refused.first().toStdString();
    expectKitchenAfterItsLines(w, first);
    backoffice.hook("POST", "requests/clear");
    sync(live->repo);
    const QList<QJsonObject> second = answered();
    EXPECT_FALSE(std::any_of(second.begin(), second.end(), [&](const QJsonObject& r) {
        return r["method"].toString() == method && QRegularExpression(path).match(r["path"].toString()).hasMatch();
    })) << "sent again after its refusal";
    EXPECT_EQ(live->repo.refusals().mid(refusalsBefore), refused) << "said again";
    const TicketModel s = there(w.back).value(0);
    const bool missingLines = row.kind == Kind::guest || row.kind == Kind::line || row.kind == Kind::modifier;
    switch (row.kind) {
    case Kind::cancel:
        EXPECT_EQ(s.status, TicketStatus::OPEN);
        EXPECT_TRUE(pending().isEmpty());
        EXPECT_EQ(cached(w.back).value_or(TicketModel{}).status, TicketStatus::OPEN);
        break;
    default:
        if (missingLines && !row.cancelled) {
            // Never closed with lines missing: kept and said.
            EXPECT_EQ(s.status, TicketStatus::OPEN);
            EXPECT_TRUE(pending().contains(w.local));
        } else {
            EXPECT_EQ(s.status, closing);
            EXPECT_TRUE(pending().isEmpty());
        }
    }
    if (row.kind == Kind::guest) {
        EXPECT_EQ(s.guests.size(), 1);
    }
    if (row.kind == Kind::line) {
        EXPECT_TRUE(s.guests.value(1).products.isEmpty());
    }
    if (row.kind == Kind::modifier) {
        EXPECT_TRUE(s.guests.value(0).products.value(0).modifiers.isEmpty());
    }
    if (row.kind == Kind::lineComment) {
        EXPECT_EQ(s.guests.value(0).products.value(0).comment, std::nullopt);
    }
    if (row.kind == Kind::ticketComment) {
        EXPECT_EQ(s.comment, std::nullopt);
    }
    if (!row.cancelled) {
        // The kitchen gets what it can: never a line the back office refused.
        const QList<QJsonObject> sent = sentToRunners(w.back);
        const qsizetype expected = row.kind == Kind::kitchen ? 0 : (row.kind == Kind::guest || row.kind == Kind::line) ? 1 : 2;
        EXPECT_EQ(sent.size(), expected);
        EXPECT_FALSE(local.getPendingRunnerData(w.local));
    }
}

void ReplayOwed::replayKinds(bool madeOnline, std::initializer_list<owed::Kind> kinds) {
    using owed::Answer;
    using owed::Kind;
    QList<OwedRow> rows;
    for (const Kind kind : kinds)
        for (const Answer answer : {Answer::lostBefore, Answer::lostAfter, Answer::unavailable, Answer::tooMany,
                                    Answer::tooManyWaitAsked, Answer::timedOut, Answer::notFound, Answer::refused400, Answer::refused422}) {
            const bool edit = kind == Kind::guest || kind == Kind::line || kind == Kind::modifier;
            rows << OwedRow{kind, answer, kind == Kind::cancel};
            // An edit refused for good lets the cancel behind it go.
            if (edit && owed::final(answer)) rows << OwedRow{kind, answer, true};
        }
    int n = 0;
    for (const OwedRow& row : rows) {
        SCOPED_TRACE(std::string(madeOnline ? "made online, " : "made offline, ") + owed::kindName(row.kind) + " " +
                     owed::answerName(row.answer) + (row.cancelled ? ", then cancelled" : ""));
        replayRow(madeOnline, row, ++n);
        for (const QString& left : pending()) local.finishSync(left, true);  // set aside, as a person would
    }
}

// Every request of the work of a ticket, answered every way: an error answer keeps the work
// owed and only a refusal for good drops it. One test for each kind of work, of a ticket made
// offline and of one made online.
class ReplayOwedWork : public ReplayOwed, public ::testing::WithParamInterface<std::tuple<bool, owed::Kind>> {};

TEST_P(ReplayOwedWork, StaysOwedUntilRefusedForGood) {
    replayKinds(std::get<0>(GetParam()), {std::get<1>(GetParam())});
}

INSTANTIATE_TEST_SUITE_P(
    EachKind, ReplayOwedWork,
    ::testing::Combine(::testing::Bool(),
                       ::testing::Values(owed::Kind::guest, owed::Kind::line, owed::Kind::modifier, owed::Kind::lineComment,
                                         owed::Kind::ticketComment, owed::Kind::kitchen, owed::Kind::completion,
                                         owed::Kind::cancel)),
    [](const ::testing::TestParamInfo<std::tuple<bool, owed::Kind>>& info) {
        QString name = QString::fromLatin1(owed::kindName(std::get<1>(info.param)));
        name.replace(u' ', u'_');
        return (std::get<0>(info.param) ? "made_online_" : "made_offline_") + name.toStdString();
    });

// A line sent to the kitchen while the back office was away, once or in two sends, then taken
// off the ticket and taken back from the kitchen: the replay leaves the kitchen without it,
// sends the rest and closes the sale; nothing stays owed and a second run sends nothing.
TEST_F(ReplayOwed, ALineSentToTheKitchenThenTakenBackLeavesItWholeAndOnce) {
    int n = 0;
    for (const bool madeOnline : {false, true})
        for (const bool twice : {false, true}) {
            SCOPED_TRACE(std::string(madeOnline ? "made online, " : "made offline, ") + (twice ? "sent in two sends" : "sent once"));
            connectivity->set(madeOnline);
            const auto created = run(live->repo.createTicket("in_the_institution", QStringLiteral("K%1").arg(++n), std::nullopt));
            connectivity->set(false);
            ASSERT_TRUE(created.value && created.value->has_value());
            const QString t = (*created.value)->uuid;
            const QString g0 = (*created.value)->guests.at(0).uuid;
            const QString back = madeOnline ? t : "pos-sync-" + t.mid(8);
            const auto tea = run(live->repo.addProductToGuest(t, g0, 40, "Tea", 30, twice ? 1 : 2, std::nullopt, 2, false, "piece"));
            const auto cake = run(live->repo.addProductToGuest(t, g0, 41, "Cake", 55, 1, std::nullopt, 1, false, "piece"));
            ASSERT_TRUE(tea.value && tea.value->has_value() && cake.value && cake.value->has_value());
            const QString teaUuid = (*tea.value)->uuid;
            const QString cakeUuid = (*cake.value)->uuid;
            const auto send = [&](const QList<RunnerProductPayload>& lines) {
                EXPECT_TRUE(run(live->repo.sendToRunners(t, std::nullopt, lines)).value->has_value());
            };
            send({{teaUuid, 40, twice ? 1 : 2, 2, {}}, {cakeUuid, 41, 1, 1, {}}});
            if (twice) {
                ASSERT_TRUE(run(live->repo.changeProductQuantity(g0, teaUuid, 2, t)).value->has_value());
                send({{teaUuid, 40, 1, 2, {}}});
            }
            ASSERT_TRUE(run(live->repo.deleteProduct(g0, teaUuid, t)).value->has_value());
            send({{teaUuid, 40, -2, 2, {}}});
            ASSERT_TRUE(run(live->repo.completeTicket(t, "in_the_institution", "cash", false, QList<PaymentLine>{{"cash", 55}}, 0,
                                                      std::nullopt, true, true))
                            .value->has_value());
            connectivity->set(true);

            sync(live->repo);
            sync(live->repo);
            const TicketModel s = there(back).value(0);
            EXPECT_EQ(s.status, TicketStatus::COMPLETED);
            ASSERT_EQ(s.guests.value(0).products.size(), 1);
            EXPECT_EQ(s.guests.at(0).products.at(0).uuid, cakeUuid);
            QMap<QString, qint64> kitchen;
            for (const QJsonObject& line : sentToRunners(back)) kitchen[line["uuid"].toString()] += line["quantity"].toInteger();
            EXPECT_EQ(kitchen.value(teaUuid), 0) << "the tea stays in the kitchen";
            EXPECT_EQ(kitchen.value(cakeUuid), 1);
            EXPECT_FALSE(pending().contains(t));
            EXPECT_FALSE(local.getPendingRunnerData(t));
            backoffice.hook("POST", "requests/clear");
            sync(live->repo);
            EXPECT_EQ(count(requests(), "/runners$"), 0) << requests().join(", ").toStdString();
        }
}

// A paid sale the back office will not complete: a line of it refused for good (taken off sale)
// or the completion itself refused. It stays owed and is named with the back office's words, run
// after run and after a restart, until a person chooses: sent without the refused line (the
// refusal on record), or set aside with a reason, kept on the till. Either way nothing waits.
TEST_F(ReplayOwed, APaidSaleThatCannotGoIsNamedUntilAPersonChoosesWhatBecomesOfIt) {
    enum class Refused { aLine, theCompletion };
    enum class Choice { leaveOutTheLine, setAside };
    struct Row {
        Refused refused;
        Choice choice;
        bool restart;  // the till restarts before the choice
    };
    QList<Row> rows;
    for (const Refused refused : {Refused::aLine, Refused::theCompletion})
        for (const Choice choice : {Choice::leaveOutTheLine, Choice::setAside})
            for (const bool restart : {false, true})
                if (refused == Refused::aLine || choice == Choice::setAside) rows << Row{refused, choice, restart};
    int n = 0;
    for (const bool madeOnline : {false, true})
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(madeOnline ? "made online, " : "made offline, ") +
                         (row.refused == Refused::aLine ? "a line refused, " : "the completion refused, ") +
                         (row.choice == Choice::leaveOutTheLine ? "sent without it" : "set aside") +
                         (row.restart ? ", after a restart" : ""));
            const OfflineWork w = workWhileAway(madeOnline, QStringLiteral("H%1").arg(++n), false);
            ASSERT_FALSE(w.tea.isEmpty() || w.cake.isEmpty());
            const auto [method, path] = row.refused == Refused::aLine ? requestOf(owed::Kind::line, w)
                                                                      : requestOf(owed::Kind::completion, w);
            backoffice.hook("POST", "refuse",
                            {{"routes", QJsonArray{QJsonObject{{"method", method}, {"path", path}, {"status", 400},
                                                               {"body", QJsonObject{{"message", "Product is not on sale"}}}}}}});
            for (int k = 0; k < 10; ++k) sync(live->repo);
            EXPECT_TRUE(pending().contains(w.local));
            EXPECT_EQ(there(w.back).value(0).status, TicketStatus::OPEN);
            if (row.restart) {
                live = linkTo(settingsFor(backoffice.baseUrl()));
                sync(live->repo);
            }
            const auto held = live->repo.salesThatCannotGo();
            ASSERT_EQ(held.size(), 1);
            EXPECT_EQ(held.first().ticketUuid, w.local);
            EXPECT_EQ(held.first().number, w.number);
            EXPECT_TRUE(held.first().reason.contains("Product is not on sale")) << held.first().reason.toStdString();
            EXPECT_EQ(held.first().linesRefused, row.refused == Refused::aLine);
            const QStringList refusals = live->repo.refusals();
            EXPECT_EQ(refusals.filter(w.number + ": ").size(), row.refused == Refused::aLine && !row.restart ? 1 : 0)
                << "only what was given up is a refusal: " << refusals.join(", ").toStdString();

            if (row.choice == Choice::leaveOutTheLine) {
                EXPECT_FALSE(live->repo.setAsideForAPerson(w.local, "  ")) << "a reason is asked for";
                ASSERT_TRUE(live->repo.sendWithoutRefusedLines(w.local));
                sync(live->repo);
                const TicketModel s = there(w.back).value(0);
                EXPECT_EQ(s.status, TicketStatus::COMPLETED);
                EXPECT_TRUE(s.guests.value(1).products.isEmpty()) << "the refused line";
                EXPECT_EQ(s.guests.value(0).products.size(), 1);
                EXPECT_FALSE(live->repo.refusals().filter(w.number + ": ").isEmpty()) << "the refusal on record";
            } else {
                ASSERT_TRUE(live->repo.setAsideForAPerson(w.local, "Cake taken off the menu; settle by hand"));
                EXPECT_EQ(there(w.back).value(0).status, TicketStatus::OPEN);
                live = linkTo(settingsFor(backoffice.baseUrl()));
                sync(live->repo);
                const QList<QJsonObject> aside = live->repo.salesSetAside();
                const auto mine = std::find_if(aside.begin(), aside.end(), [&](const QJsonObject& r) { return r["ticketUuid"] == w.local; });
                ASSERT_NE(mine, aside.end());
                EXPECT_EQ((*mine)["number"].toString(), w.number);
                EXPECT_EQ((*mine)["reason"].toString(), "Cake taken off the menu; settle by hand");
                EXPECT_TRUE((*mine)["refusal"].toString().contains("Product is not on sale"));
                EXPECT_EQ((*mine)["completion"]["payType"].toString(), "cash");
                EXPECT_EQ(TicketModel::fromJson((*mine)["ticket"].toObject()).guests.size(), 2);
            }
            answerAsUsual();
            EXPECT_FALSE(pending().contains(w.local));
            EXPECT_TRUE(live->repo.salesThatCannotGo().isEmpty());
            // Chosen for, it is never looked for again: in this run, the next, or after a restart.
            for (const bool restart : {false, false, true}) {
                if (restart) live = linkTo(settingsFor(backoffice.baseUrl()));
                backoffice.hook("POST", "requests/clear");
                sync(live->repo);
                EXPECT_FALSE(pending().contains(w.local));
                EXPECT_EQ(count(requests(), w.back), 0) << requests().join(", ").toStdString();
            }
        }
}

// The choice for a sale that cannot go, made while a run is under way and its turn in that run
// still to come (another sale ahead is being sent): set aside, nothing of it goes in that run or
// after; sent without its refused line, it goes once.
TEST_F(ReplayOwed, AChoiceMadeWhileARunIsUnderWayHoldsAndIsTakenOnce) {
    enum class Choice { leaveOutTheLine, setAside };
    int n = 0;
    for (const bool madeOnline : {false, true})
        for (const Choice choice : {Choice::setAside, Choice::leaveOutTheLine}) {
            SCOPED_TRACE(std::string(madeOnline ? "made online, " : "made offline, ") +
                         (choice == Choice::setAside ? "set aside" : "sent without the line"));
            ++n;
            const OfflineWork ahead = workWhileAway(madeOnline, QStringLiteral("A%1").arg(n), false);
            const OfflineWork w = workWhileAway(madeOnline, QStringLiteral("B%1").arg(n), false);
            ASSERT_FALSE(ahead.tea.isEmpty() || w.cake.isEmpty());
            const auto [lineMethod, linePath] = requestOf(owed::Kind::line, w);
            const auto [aheadMethod, aheadPath] = requestOf(owed::Kind::completion, ahead);
            const QJsonObject refusedLine{{"method", lineMethod}, {"path", linePath}, {"status", 400},
                                          {"body", QJsonObject{{"message", "Product is not on sale"}}}};
            // The first run: the sale ahead waits (its completion answered 503), this one cannot go.
            backoffice.hook("POST", "refuse",
                            {{"routes", QJsonArray{refusedLine, QJsonObject{{"method", aheadMethod}, {"path", aheadPath}, {"status", 503}}}}});
            for (int k = 0; k < 10 && live->repo.salesThatCannotGo().isEmpty(); ++k) sync(live->repo);
            ASSERT_TRUE(pending().contains(ahead.local));
            ASSERT_EQ(live->repo.salesThatCannotGo().size(), 1);
            ASSERT_EQ(live->repo.salesThatCannotGo().first().ticketUuid, w.local);

            // The next run is held at the sale ahead; the choice is made meanwhile.
            backoffice.hook("POST", "refuse", {{"routes", QJsonArray{refusedLine}}});
            holdAnswers(aheadMethod, aheadPath);
            backoffice.hook("POST", "requests/clear");
            auto running = capture(live->repo.syncPendingTickets());
            ASSERT_TRUE(QTest::qWaitFor([&] { return count(requests(), "^" + aheadMethod + " " + aheadPath.mid(1)) == 1; }, 20000));
            if (choice == Choice::setAside)
                ASSERT_TRUE(live->repo.setAsideForAPerson(w.local, "Cake taken off the menu; settle by hand"));
            else
                ASSERT_TRUE(live->repo.sendWithoutRefusedLines(w.local));
            noSlowRoutes();
            const auto ran = QCoro::waitFor(std::move(running));
            ASSERT_TRUE(ran.value);
            EXPECT_TRUE(there(ahead.back).value(0).status == TicketStatus::COMPLETED);
            sync(live->repo);
            answerAsUsual();
            sync(live->repo);

            QStringList ofIt;
            for (const QJsonObject& r : answered()) {
                const QString method = r["method"].toString(), path = r["path"].toString();
                if (method == "GET") continue;
                if (path.contains(w.back) || (path == "/tickets" && r["body"]["uuid"].toString() == w.back)) ofIt << method + " " + path;
            }
            const QList<TicketModel> copies = there(w.back);
            ASSERT_EQ(copies.size(), 1);
            EXPECT_FALSE(pending().contains(w.local));
            EXPECT_TRUE(live->repo.salesThatCannotGo().isEmpty());
            if (choice == Choice::setAside) {
                EXPECT_TRUE(ofIt.isEmpty()) << "sent after it was set aside: " << ofIt.join(", ").toStdString();
                EXPECT_EQ(copies.first().status, TicketStatus::OPEN);
                const QList<QJsonObject> aside = live->repo.salesSetAside();
                EXPECT_EQ(std::count_if(aside.begin(), aside.end(), [&](const QJsonObject& r) { return r["ticketUuid"] == w.local; }), 1);
            } else {
                EXPECT_EQ(copies.first().status, TicketStatus::COMPLETED);
                EXPECT_EQ(ofIt.filter(QRegularExpression("/complete$")).size(), 1) << ofIt.join(", ").toStdString();
                EXPECT_TRUE(copies.first().guests.value(1).products.isEmpty()) << "the refused line";
            }
            for (const QString& left : pending()) local.finishSync(left, true);
        }
}

// A ticket the back office held, closed here while it was away, then the back office started
// again without its tickets: the sale is brought in as a ticket made here, once, with its lines,
// payments and what else it owes; nothing stays waiting and a second run sends nothing.
TEST_F(ReplayOwed, ASaleOfATicketTheBackOfficeForgotIsBroughtInOnce) {
    struct Row {
        const char* name;
        QString payType;
        bool queuedLine;    // a line added while away
        bool kitchenSend;   // a kitchen send made while away
        bool comment;       // a ticket comment made while away
    };
    const QList<Row> rows{
        {"cash", "cash", false, false, false},
        {"card", "card", false, false, false},
        {"cash, a queued line", "cash", true, false, false},
        {"cash, a kitchen send owed", "cash", false, true, false},
        {"card, a comment owed", "card", false, false, true},
        {"cash and card, a queued line, a kitchen send and a comment owed", "mixed", true, true, true},
    };
    FakeClock clock{QDateTime::currentDateTimeUtc()};
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        connectivity->set(true);
        const auto created = run(live->repo.createTicket("in_the_institution", QStringLiteral("F%1").arg(++n), std::nullopt));
        ASSERT_TRUE(created.value && created.value->has_value());
        const QString t = (*created.value)->uuid;
        const QString g0 = (*created.value)->guests.at(0).uuid;
        const auto tea = run(live->repo.addProductToGuest(t, g0, 40, "Tea", 35, 2, std::nullopt, 2, false, "piece"));
        ASSERT_TRUE(tea.value && tea.value->has_value());
        connectivity->set(false);
        QString cake;
        QStringList toKitchen;
        if (row.queuedLine) {
            const auto added = run(live->repo.addProductToGuest(t, g0, 41, "Cake", 55, 1, std::nullopt, 1, false, "piece"));
            ASSERT_TRUE(added.value && added.value->has_value());
            cake = (*added.value)->uuid;
            EXPECT_FALSE(queue.operations(t).isEmpty());
        }
        if (row.comment) {
            EXPECT_TRUE(run(live->repo.changeComment(t, "by the window")).value->has_value());
        }
        if (row.kitchenSend) {
            QList<RunnerProductPayload> lines;
            const TicketModel now = *cached(t);
            for (const TicketProductModel& l : now.guests.at(0).products)
                lines << RunnerProductPayload{l.uuid, l.productId, l.quantity, l.workShop.value_or(1), {}};
            for (const RunnerProductPayload& l : lines) toKitchen << l.uuid;
            EXPECT_TRUE(run(live->repo.sendToRunners(t, QString("quickly"), lines)).value->has_value());
            EXPECT_TRUE(local.getPendingRunnerData(t));
        }
        const double total = row.queuedLine ? 125 : 70;
        const QList<PaymentLine> payments = row.payType == "mixed" ? QList<PaymentLine>{{"cash", 100}, {"card", total - 100}}
                                                                   : QList<PaymentLine>{{row.payType, total}};
        EXPECT_TRUE(run(live->repo.completeTicket(t, "in_the_institution", row.payType, false, payments, 0, std::nullopt,
                                                  true, true))
                        .value->has_value());
        connectivity->set(true);
        ASSERT_EQ(pending(), QStringList{t});

        // The back office starts again without its tickets.
        backoffice.stop();
        ASSERT_TRUE(backoffice.start()) << backoffice.output().toStdString();
        const qsizetype refusalsBefore = live->repo.refusals().size();
        const QString back = "pos-sync-" + t;
        // Absent once is no evidence yet; absent again minutes later is.
        sync(live->repo);
        EXPECT_TRUE(there(back).isEmpty());
        EXPECT_EQ(pending(), QStringList{t});
        clock.advance(3 * 60 * 1000);
        sync(live->repo);

        EXPECT_TRUE(there(t).isEmpty());
        const QList<TicketModel> copies = there(back);
        ASSERT_EQ(copies.size(), 1);
        const TicketModel& s = copies.first();
        EXPECT_EQ(s.status, TicketStatus::COMPLETED);
        EXPECT_EQ(s.payType, row.payType == "card"    ? TicketPayType::CARD
                             : row.payType == "mixed" ? TicketPayType::MIXED
                                                      : TicketPayType::CASH);
        ASSERT_EQ(s.guests.size(), 1);
        const QList<TicketProductModel>& lines = s.guests.at(0).products;
        ASSERT_EQ(lines.size(), row.queuedLine ? 2 : 1);
        EXPECT_EQ(lines.at(0).uuid, (*tea.value)->uuid);
        EXPECT_EQ(lines.at(0).quantity, 2);
        if (row.queuedLine) {
            EXPECT_EQ(lines.at(1).uuid, cake);
        }
        EXPECT_EQ(s.comment, row.comment ? std::optional<QString>("by the window") : std::nullopt);
        const QList<QJsonObject> seen = answered();
        const auto completions = std::count_if(seen.begin(), seen.end(), [&](const QJsonObject& r) {
            return r["path"].toString() == "/tickets/" + back + "/complete" && r["status"].toInt() == 200;
        });
        EXPECT_EQ(completions, 1);
        for (const QJsonObject& r : seen)
            if (r["path"].toString() == "/tickets/" + back + "/complete") {
                EXPECT_EQ(r["body"]["payType"], row.payType);
                if (payments.size() > 1) {
                    EXPECT_EQ(r["body"]["payments"].toArray(),
                              (QJsonArray{QJsonObject{{"payType", "cash"}, {"sum", 100}}, QJsonObject{{"payType", "card"}, {"sum", 25}}}));
                }
            }
        EXPECT_EQ(count(requests(), "^POST /tickets$"), 1);
        if (row.kitchenSend) {
            QStringList sent;
            for (const QJsonObject& line : sentToRunners(back)) sent << line["uuid"].toString();
            EXPECT_EQ(sent, toKitchen);
            EXPECT_EQ(count(requests(), "^POST /tickets/" + back + "/runners$"), 1);
        }
        // Nothing of it waits here, nothing was given up; the person is told it went again.
        EXPECT_TRUE(pending().isEmpty()) << pending().join(", ").toStdString();
        EXPECT_EQ(live->repo.refusals().mid(refusalsBefore), QStringList{madeAgain(QStringLiteral("F%1").arg(n))});
        EXPECT_FALSE(cached(t));
        EXPECT_EQ(cached(back).value_or(TicketModel{}).status, TicketStatus::COMPLETED);
        EXPECT_TRUE(queue.operations(t).isEmpty());
        EXPECT_FALSE(local.getOfflineCompletionData(t));
        EXPECT_FALSE(local.getOfflineCompletionData(progressKey(t)));
        EXPECT_FALSE(local.getPendingRunnerData(t));
        EXPECT_FALSE(local.getOfflineFieldUpdates(t));

        // A second run has nothing to send.
        backoffice.hook("POST", "requests/clear");
        EXPECT_EQ(sync(live->repo), Result<int>(0));
        EXPECT_TRUE(requests().isEmpty()) << requests().join(", ").toStdString();
    }
}

// A ticket the back office held and forgot, cancelled here: it goes as a ticket made here and is
// cancelled there, once; nothing is refused, the person is told it went again, and nothing waits.
TEST_F(ReplayOwed, ACancelOfATicketTheBackOfficeForgotGoesOnce) {
    FakeClock clock{QDateTime::currentDateTimeUtc()};
    const auto created = run(live->repo.createTicket("in_the_institution", "C1", std::nullopt));
    ASSERT_TRUE(created.value && created.value->has_value());
    const QString t = (*created.value)->uuid;
    const QString g0 = (*created.value)->guests.at(0).uuid;
    ASSERT_TRUE(run(live->repo.addProductToGuest(t, g0, 40, "Tea", 35, 2, std::nullopt, 2, false, "piece")).value->has_value());
    connectivity->set(false);
    EXPECT_TRUE(run(live->repo.deleteTicket(t, QString("left early"), "guest_left")).value->has_value());
    connectivity->set(true);
    ASSERT_EQ(pending(), QStringList{t});
    backoffice.stop();
    ASSERT_TRUE(backoffice.start()) << backoffice.output().toStdString();
    const qsizetype refusalsBefore = live->repo.refusals().size();

    const QString back = "pos-sync-" + t;
    sync(live->repo);
    EXPECT_TRUE(there(back).isEmpty());
    clock.advance(3 * 60 * 1000);
    sync(live->repo);
    EXPECT_TRUE(there(t).isEmpty());
    ASSERT_EQ(there(back).size(), 1);
    EXPECT_EQ(there(back).first().status, TicketStatus::CANCELED);
    EXPECT_TRUE(pending().isEmpty());
    EXPECT_EQ(live->repo.refusals().mid(refusalsBefore), QStringList{madeAgain("C1")});
    EXPECT_EQ(count(requests(), "^PATCH /tickets/" + back + "/complete-without-pay$"), 1);

    backoffice.hook("POST", "requests/clear");
    EXPECT_EQ(sync(live->repo), Result<int>(0));
    EXPECT_TRUE(requests().isEmpty()) << requests().join(", ").toStdString();
}

// A till killed in the middle of a replay and started again: the back office ends up with
// each ticket once and with everything recorded for it.
class ReplayKilled : public ReplayAgainstBackoffice {
protected:
    // The replay program over the box folder; its output.
    // `options` go first ("--kill-at-write=N", "--report").
    QProcess* startReplay(const QString& folder, const QString& killBeforeWrite = {}, const QDateTime& now = {},
                          const QStringList& options = {}) {
        auto* child = new QProcess(&owner);
        child->setProcessChannelMode(QProcess::MergedChannels);
        QStringList args{folder, backoffice.baseUrl().toString(), kToken, kInstitutionToken, QStringLiteral("3")};
        if (now.isValid()) args.prepend("--now=" + now.toUTC().toString(Qt::ISODateWithMs));
        args = options + args;
        if (!killBeforeWrite.isEmpty()) args << killBeforeWrite;
        child->start(QStringLiteral(QUENLA_REPLAY_RUN), args);
        return child;
    }
    QObject owner;
};

TEST_F(ReplayKilled, AKillMidRunThenARestartLosesAndDuplicatesNothing) {
    // Two tickets the back office holds have edits queued here; the second's copy is read
    // while the first's edits go.
    struct Row {
        const char* name;
        QString method;
        QString path;  // the request the till is killed waiting for
        int held = 0;  // of that ticket with queued edits (its requests only)
        int write = -1;  // or the write of the queue of that ticket it is killed before
    };
    const Row rows[] = {
        {"waiting for a line", "POST", "/products$"},
        {"waiting for the kitchen send", "POST", "/runners$"},
        {"waiting for the completion", "PATCH", "/complete$"},
        {"waiting for an edit, the next ticket's copy read", "PATCH", "/quantity$"},
        {"waiting for an edit of the ticket read ahead", "PATCH", "/quantity$", 1},
        {"between a batch's answers and its write", {}, {}, 0, 0},
        {"between the batch of the ticket read ahead and its write", {}, {}, 0, 1},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ++n;
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        QList<TicketModel> tickets;
        QList<TicketModel> online;
        {
            BoxStoreService store({folder.filePath("support"), folder.filePath("documents")});
            store.init();
            store.openBoxes();
            TicketLocalDataSource crashLocal(store);
            for (int k = 0; k < 3; ++k) {
                tickets << paidOffline(QStringLiteral("offline-17676%1-%2-9").arg(n).arg(k));
                queueOffline(crashLocal, tickets.last(), expectedOwner());
            }
            // Each: two lines added, then their quantities changed.
            for (int k = 0; k < 2; ++k) {
                online << *run(live->remote.createTicket(std::nullopt, QStringLiteral("%1-%2").arg(n).arg(k), "takeaway")).value;
                const QString g0 = online.last().guests.at(0).uuid;
                const QString lineA = QUuid::createUuid().toString(QUuid::WithoutBraces);
                const QString lineB = QUuid::createUuid().toString(QUuid::WithoutBraces);
                const auto add = [&g0](const QString& line) {
                    return QJsonObject{{"vid", "poziciya+"}, {"gost", g0}, {"poziciya", line}, {"productId", 40}, {"title", "Tea"},
                                       {"price", 30},        {"quantity", 1}, {"workShop", 2},  {"isWeightGoods", false}};
                };
                const auto change = [&g0](const QString& line, int quantity) {
                    return QJsonObject{{"vid", "kolichestvo"}, {"gost", g0}, {"poziciya", line}, {"quantity", quantity}};
                };
                const QJsonArray edits{add(lineA), change(lineA, 3), add(lineB), change(lineB, 2), change(lineA, 4)};
                crashLocal.saveTicketWithRecords(online.last(),
                                                 {{TicketLocalDataSource::ownerKey(online.last().uuid), expectedOwner()},
                                                  {OperationQueueBox::storageKey(online.last().uuid), QJsonObject{{"ops", edits}}}},
                                                 true);
            }
            store.store().closeAll();
        }
        backoffice.hook("POST", "requests/clear");
        const QString readAhead = "^GET /tickets/" + online.at(1).uuid + "$";
        if (row.write < 0) {
            // An edit's row holds only the edits of its ticket.
            const bool edit = row.path == "/quantity$";
            const QString path = (edit ? "/tickets/" + online.at(row.held).uuid + "/" : QString()) + ".*" + row.path;
            const QString awaited = "^" + row.method + " " + path;
            slowDown(row.method, path, 3000);
            QProcess* first = startReplay(folder.path());
            ASSERT_TRUE(QTest::qWaitFor([&] { return count(requests(), awaited) > 0; }, 20000))
                << QString::fromUtf8(first->readAll()).toStdString();
            if (edit) {
                ASSERT_TRUE(QTest::qWaitFor([&] { return count(requests(), readAhead) > 0; }, 20000));
            }
            first->kill();  // SIGKILL while the back office holds the answer
            ASSERT_TRUE(first->waitForFinished(5000));
            EXPECT_EQ(first->exitStatus(), QProcess::CrashExit);
        } else {
            QProcess* first = startReplay(folder.path(), OperationQueueBox::storageKey(online.at(row.write).uuid));
            ASSERT_TRUE(first->waitForFinished(15000));
            EXPECT_EQ(first->exitStatus(), QProcess::CrashExit) << QString::fromUtf8(first->readAll()).toStdString();
            EXPECT_GT(count(requests(), readAhead), 0);
        }

        noSlowRoutes();
        QProcess* second = startReplay(folder.path());
        ASSERT_TRUE(second->waitForFinished(30000));
        const QString out = QString::fromUtf8(second->readAll());
        EXPECT_EQ(second->exitCode(), 0) << out.toStdString();
        EXPECT_TRUE(out.contains("synced ")) << out.toStdString();

        for (const TicketModel& t : tickets) {
            SCOPED_TRACE(t.uuid.toStdString());
            expectDeliveredOnce(t);
        }
        // Each queued edit reached the back office, and was sent once over both runs.
        const QStringList sent = requests();
        for (const TicketModel& t : online) {
            SCOPED_TRACE(t.uuid.toStdString());
            const QString lines = "^POST /tickets/" + t.uuid + "/guests/[^/]+/products$";
            const QString quantities = "^PATCH /tickets/" + t.uuid + "/guests/[^/]+/products/[^/]+/quantity$";
            EXPECT_EQ(count(sent, lines), 2) << sent.join(", ").toStdString();
            EXPECT_EQ(count(sent, quantities), 3) << sent.join(", ").toStdString();
            const TicketModel held = there(t.uuid).value(0);
            ASSERT_EQ(held.guests.value(0).products.size(), 2);
            EXPECT_EQ(held.guests.at(0).products.at(0).quantity, 4);
            EXPECT_EQ(held.guests.at(0).products.at(1).quantity, 2);
        }
        BoxStoreService store({folder.filePath("support"), folder.filePath("documents")});
        store.init();
        store.openBoxes();
        TicketLocalDataSource after(store);
        EXPECT_TRUE(after.getPendingSyncTickets().isEmpty());
        for (const TicketModel& t : tickets) expectNothingLeft(after, t);
        OperationQueueBox afterQueue(store);
        for (const TicketModel& t : online) EXPECT_FALSE(afterQueue.hasAny(t.uuid));
        store.store().closeAll();
    }
}

// A ticket the back office held and forgot, paid here: a kill anywhere in the run that brings
// it in as a ticket made here, then a restart, leaves it on the back office once, paid, with its
// line and one kitchen send.
TEST_F(ReplayKilled, AForgottenTicketBroughtInAgainSurvivesAKill) {
    struct Row {
        const char* name;
        QString method;
        QString path;    // the request the till is killed waiting for
        QString before;  // or the write of a "sync_queue" key it is killed before ("<u>" is the ticket)
    };
    const Row rows[] = {
        {"before the ticket is noted as forgotten", {}, {}, "completion_sync-progress::<u>"},
        {"waiting for its creation", "POST", "/tickets$", {}},
        {"waiting for its line", "POST", "/products$", {}},
        {"waiting for the kitchen send", "POST", "/runners$", {}},
        {"waiting for the completion", "PATCH", "/complete$", {}},
        {"before the write that lets it go", {}, {}, "ops_<u>"},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        TicketModel ticket = *run(live->remote.createTicket(std::nullopt, QStringLiteral("K%1").arg(++n), "takeaway")).value;
        const QString u = ticket.uuid;
        const QString back = "pos-sync-" + u;
        const QString tea = QUuid::createUuid().toString(QUuid::WithoutBraces);
        {
            BoxStoreService store({folder.filePath("support"), folder.filePath("documents")});
            store.init();
            store.openBoxes();
            TicketLocalDataSource crashLocal(store);
            // A line added and the ticket paid while the back office was away.
            TicketProductModel line;
            line.uuid = tea;
            line.productId = 40;
            line.title = QStringLiteral("Tea");
            line.price = 35;
            line.quantity = 2;
            line.workShop = 2;
            ticket.guests[0].products << line;
            ticket.status = TicketStatus::COMPLETED;
            const QJsonObject add{{"vid", "poziciya+"}, {"gost", ticket.guests.at(0).uuid}, {"poziciya", tea}, {"productId", 40},
                                  {"title", "Tea"},     {"price", 35}, {"quantity", 2}, {"workShop", 2}, {"isWeightGoods", false}};
            crashLocal.saveTicketWithRecords(
                ticket,
                {{TicketLocalDataSource::ownerKey(u), expectedOwner()},
                 {OperationQueueBox::storageKey(u), QJsonObject{{"ops", QJsonArray{add}}}},
                 {TicketLocalDataSource::completionKey(u),
                  {{"ticketType", "takeaway"}, {"payType", "cash"}, {"isFiscal", false}, {"discountPercent", 0},
                   {"shouldBeFiscalByQueue", true}, {"printTicket", true}, {"completedAt", "2026-01-05T09:40:00.000Z"}}}},
                true);
            crashLocal.savePendingRunnerData(u, {QJsonObject{{"uuid", tea}, {"productId", 40}, {"quantity", 2}, {"workShop", 2}}});
            store.store().closeAll();
        }
        // The back office starts again without its tickets; a first run finds the ticket absent,
        // the runs minutes later take it as forgotten.
        backoffice.stop();
        ASSERT_TRUE(backoffice.start()) << backoffice.output().toStdString();
        const QDateTime noted = QDateTime::currentDateTimeUtc();
        const QDateTime later = noted.addSecs(180);
        QProcess* noting = startReplay(folder.path(), {}, noted);
        ASSERT_TRUE(noting->waitForFinished(15000));
        EXPECT_TRUE(there(back).isEmpty());
        if (row.before.isEmpty()) {
            const QString awaited = "^" + row.method + " .*" + row.path;
            slowDown(row.method, ".*" + row.path, 3000);
            QProcess* first = startReplay(folder.path(), {}, later);
            ASSERT_TRUE(QTest::qWaitFor([&] { return count(requests(), awaited) > 0; }, 20000))
                << QString::fromUtf8(first->readAll()).toStdString();
            first->kill();  // SIGKILL while the back office holds the answer
            ASSERT_TRUE(first->waitForFinished(5000));
            EXPECT_EQ(first->exitStatus(), QProcess::CrashExit);
            // The back office made the change before it held the answer back (it records a
            // request once it handled it): what the restart meets is there already.
        } else {
            QProcess* first = startReplay(folder.path(), QString(row.before).replace("<u>", u), later);
            ASSERT_TRUE(first->waitForFinished(15000));
            EXPECT_EQ(first->exitStatus(), QProcess::CrashExit) << QString::fromUtf8(first->readAll()).toStdString();
        }

        noSlowRoutes();
        QProcess* second = startReplay(folder.path(), {}, later.addSecs(15));
        ASSERT_TRUE(second->waitForFinished(30000));
        const QString out = QString::fromUtf8(second->readAll());
        EXPECT_EQ(second->exitCode(), 0) << out.toStdString();
        EXPECT_TRUE(out.contains("synced ")) << out.toStdString();
        // Nothing refused; at most the person told that it went again.
        for (const QString& line : out.split(u'\n')) {
            if (line.startsWith("refused ")) {
                EXPECT_EQ(line, "refused " + madeAgain(QStringLiteral("K%1").arg(n))) << out.toStdString();
            }
        }

        EXPECT_TRUE(there(u).isEmpty());
        const QList<TicketModel> copies = there(back);
        ASSERT_EQ(copies.size(), 1);
        EXPECT_EQ(copies.at(0).status, TicketStatus::COMPLETED);
        EXPECT_EQ(copies.at(0).payType, TicketPayType::CASH);
        ASSERT_EQ(copies.at(0).guests.size(), 1);
        ASSERT_EQ(copies.at(0).guests.at(0).products.size(), 1);
        EXPECT_EQ(copies.at(0).guests.at(0).products.at(0).uuid, tea);
        EXPECT_EQ(copies.at(0).guests.at(0).products.at(0).quantity, 2);
        EXPECT_EQ(sentToRunners(back).size(), 1);

        BoxStoreService store({folder.filePath("support"), folder.filePath("documents")});
        store.init();
        store.openBoxes();
        TicketLocalDataSource after(store);
        EXPECT_TRUE(after.getPendingSyncTickets().isEmpty());
        EXPECT_FALSE(after.getTicketById(u));
        EXPECT_EQ(after.getTicketById(back).value_or(TicketModel{}).status, TicketStatus::COMPLETED);
        EXPECT_FALSE(after.getOfflineCompletionData(u));
        EXPECT_FALSE(after.getOfflineCompletionData(progressKey(u)));
        EXPECT_FALSE(after.getPendingRunnerData(u));
        EXPECT_FALSE(OperationQueueBox(store).hasAny(u));
        store.store().closeAll();
    }
}

// A till killed after every answer of the back office, before any write: its store as it was
// before the run is replayed against the back office that has the tickets closed.
TEST_F(ReplayKilled, AnUntouchedCopyReplayedAfterTheBackOfficeClosedItsTicketsFinishesThem) {
    QTemporaryDir folder;
    QTemporaryDir copy;
    ASSERT_TRUE(folder.isValid() && copy.isValid());
    QList<TicketModel> tickets;
    {
        BoxStoreService store({folder.filePath("support"), folder.filePath("documents")});
        store.init();
        store.openBoxes();
        TicketLocalDataSource crashLocal(store);
        for (int k = 0; k < 3; ++k) {
            tickets << paidOffline(QStringLiteral("offline-1767699-%1-9").arg(k));
            queueOffline(crashLocal, tickets.last(), expectedOwner());
        }
        store.store().closeAll();
    }
    QDirIterator files(folder.path(), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString from = files.next();
        const QString to = copy.filePath(QDir(folder.path()).relativeFilePath(from));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(to).path()));
        ASSERT_TRUE(QFile::copy(from, to)) << to.toStdString();
    }
    QProcess* first = startReplay(folder.path());
    ASSERT_TRUE(first->waitForFinished(30000));
    ASSERT_TRUE(QString::fromUtf8(first->readAll()).contains("synced 3"));

    backoffice.hook("POST", "requests/clear");
    QProcess* again = startReplay(copy.path());
    ASSERT_TRUE(again->waitForFinished(30000));
    const QString out = QString::fromUtf8(again->readAll());
    EXPECT_TRUE(out.contains("synced 3")) << out.toStdString();
    const QStringList sent = requests();
    EXPECT_EQ(count(sent, "^POST .*/products$"), 0) << sent.join(", ").toStdString();
    EXPECT_EQ(count(sent, "/modifiers/bulk$"), 0);
    EXPECT_EQ(count(sent, "/complete$"), 0);
    for (const TicketModel& t : tickets) {
        SCOPED_TRACE(t.uuid.toStdString());
        expectDeliveredOnce(t);
    }
    BoxStoreService store({copy.filePath("support"), copy.filePath("documents")});
    store.init();
    store.openBoxes();
    TicketLocalDataSource after(store);
    EXPECT_TRUE(after.getPendingSyncTickets().isEmpty());
    for (const TicketModel& t : tickets) expectNothingLeft(after, t);
    store.store().closeAll();
}

// A guest whose add got no answer reaches the back office a run later than the guest after it,
// so the back office lists the guests in another order. Killed in its clean-up after the
// closing went, the next start settles the ticket by its closed copy (its guests matched by
// uuid): nothing is sent to the closed ticket and nothing is shown as refused.
TEST_F(ReplayKilled, AClosedCopyWithItsGuestsInAnotherOrderSettlesTheLeftovers) {
    struct Row {
        const char* name;
        bool cancelled;
    };
    int n = 0;
    for (const Row& row : {Row{"completed", false}, Row{"cancelled", true}}) {
        SCOPED_TRACE(row.name);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        TicketModel t = paidOffline(QStringLiteral("offline-1767650000000-%1-94").arg(++n));
        TicketProductModel bun;
        bun.uuid = t.uuid + "-line-bun";
        bun.productId = 42;
        bun.title = QStringLiteral("Bun");
        bun.price = 20;
        bun.quantity = 1;
        bun.comment = QStringLiteral("warm");
        bun.workShop = 1;
        t.guests << TicketGuestModel{t.uuid + "-guest-c", {bun}};
        if (row.cancelled) t.status = TicketStatus::CANCELED;
        {
            BoxStoreService store({folder.filePath("support"), folder.filePath("documents")});
            store.init();
            store.openBoxes();
            TicketLocalDataSource crashLocal(store);
            queueOffline(crashLocal, t, expectedOwner());
            if (row.cancelled) {
                crashLocal.removeOfflineCompletionData(t.uuid);
                crashLocal.saveOfflineCompletionData("pending-cancel::" + t.uuid, {{"reason", "guest_left"}, {"comment", "left early"}});
            }
            store.store().closeAll();
        }
        const QString back = "pos-sync-" + t.uuid.mid(8);
        lose("POST", "^/tickets/" + back + "/guests$", "before", 2);  // the second guest's add, and once more
        QProcess* first = startReplay(folder.path());
        ASSERT_TRUE(first->waitForFinished(30000));
        loseNothing();
        QProcess* second = startReplay(folder.path(), "sync_queue/pending_" + t.uuid);
        ASSERT_TRUE(second->waitForFinished(30000));
        EXPECT_EQ(second->exitStatus(), QProcess::CrashExit) << QString::fromUtf8(second->readAll()).toStdString();
        const TicketModel closed = there(back).value(0);
        ASSERT_EQ(closed.status, row.cancelled ? TicketStatus::CANCELED : TicketStatus::COMPLETED);
        ASSERT_EQ(closed.guests.size(), 3);
        ASSERT_EQ(closed.guests.at(1).uuid, t.uuid + "-guest-c");  // the order the back office got them in

        backoffice.hook("POST", "requests/clear");
        QProcess* third = startReplay(folder.path());
        ASSERT_TRUE(third->waitForFinished(30000));
        const QString out = QString::fromUtf8(third->readAll());
        EXPECT_TRUE(out.contains("synced 1")) << out.toStdString();
        EXPECT_FALSE(out.contains(QRegularExpression("(^|\n)refused "))) << out.toStdString();
        QStringList changes;
        for (const QString& r : requests())
            if (!r.startsWith("GET ") && r != "POST /tickets") changes << r;
        EXPECT_TRUE(changes.isEmpty()) << changes.join(", ").toStdString();
        EXPECT_EQ(there(back).size(), 1);

        BoxStoreService store({folder.filePath("support"), folder.filePath("documents")});
        store.init();
        store.openBoxes();
        TicketLocalDataSource after(store);
        EXPECT_TRUE(after.getPendingSyncTickets().isEmpty());
        EXPECT_FALSE(after.getTicketById(t.uuid));
        EXPECT_EQ(after.getTicketById(back).value_or(TicketModel{}).status, closed.status);
        EXPECT_FALSE(after.getOfflineCompletionData(progressKey(t.uuid)));
        EXPECT_FALSE(after.getOfflineCompletionData(t.uuid));
        EXPECT_FALSE(after.getOfflineCompletionData("pending-cancel::" + t.uuid));
        EXPECT_FALSE(after.getPendingRunnerData(t.uuid));
        store.store().closeAll();
    }
}

// A till upgraded with a backlog kept in the one record of older tills: the first start moves
// it to a mark per ticket in one write, the replay keeps its order, and a kill before or after
// the move loses and repeats nothing.
TEST_F(ReplayKilled, AnOlderTillsPendingRecordIsMovedOnceAndAKillAroundTheMoveLosesNothing) {
    struct Row {
        const char* name;
        QString killBefore;  // box/key prefix of the write it is killed before
        int leftAfterKill;   // tickets still marked after the kill, the first ones delivered
        bool moved;          // the record was moved before the kill
    };
    const Row rows[] = {{"killed before the move", "sync_queue/pending_", 3, false},
                        {"killed after the move, as the first ticket is delivered", "tickets/pos-sync-", 2, true}};
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ++n;
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        QList<TicketModel> tickets;
        QStringList order;
        {
            BoxStoreService store({folder.filePath("support"), folder.filePath("documents")});
            store.init();
            store.openBoxes();
            TicketLocalDataSource crashLocal(store);
            for (int k = 0; k < 3; ++k) {
                tickets << paidOffline(QStringLiteral("offline-1767710-%1-%2-95").arg(n).arg(k));
                queueOffline(crashLocal, tickets.last(), expectedOwner());
            }
            // Not in key order: the older till marked them so.
            order = {tickets.at(2).uuid, tickets.at(0).uuid, tickets.at(1).uuid};
            const auto queue = store.getBox("sync_queue");
            QStringList marks;
            for (const QString& key : queue->keys())
                if (key.startsWith("pending_")) marks << key;
            queue->removeAll(marks);
            queue->put("pending_tickets", {{"uuids", QJsonArray::fromStringList(order)}});
            store.store().closeAll();
        }
        backoffice.hook("POST", "requests/clear");
        QProcess* first = startReplay(folder.path(), row.killBefore);
        ASSERT_TRUE(first->waitForFinished(30000));
        EXPECT_EQ(first->exitStatus(), QProcess::CrashExit) << QString::fromUtf8(first->readAll()).toStdString();
        if (!row.moved) {
            EXPECT_TRUE(requests().isEmpty()) << requests().join(", ").toStdString();
        }
        {
            BoxStoreService store({folder.filePath("support"), folder.filePath("documents")});
            store.init();
            store.openBoxes();
            const auto queue = store.getBox("sync_queue");
            EXPECT_EQ(queue->contains("pending_tickets"), !row.moved);
            EXPECT_EQ(storedPending(*queue), order.mid(order.size() - row.leftAfterKill));
            store.store().closeAll();
        }

        QProcess* second = startReplay(folder.path());
        ASSERT_TRUE(second->waitForFinished(30000));
        const QString out = QString::fromUtf8(second->readAll());
        EXPECT_TRUE(out.contains(QStringLiteral("synced %1").arg(row.leftAfterKill))) << out.toStdString();
        for (const TicketModel& t : tickets) {
            SCOPED_TRACE(t.uuid.toStdString());
            expectDeliveredOnce(t);
        }
        // Delivered in the order they were marked.
        QStringList delivered;
        for (const QString& r : requests()) {
            for (const QString& uuid : std::as_const(order)) {
                const QString back = "pos-sync-" + uuid.mid(8);
                if (r.contains(back) && !delivered.contains(uuid)) delivered << uuid;
            }
        }
        EXPECT_EQ(delivered, order);

        BoxStoreService store({folder.filePath("support"), folder.filePath("documents")});
        store.init();
        store.openBoxes();
        TicketLocalDataSource after(store);
        EXPECT_TRUE(after.getPendingSyncTickets().isEmpty());
        EXPECT_FALSE(store.getBox("sync_queue")->contains("pending_tickets"));
        EXPECT_TRUE(storedPending(*store.getBox("sync_queue")).isEmpty());
        for (const TicketModel& t : tickets) expectNothingLeft(after, t);
        store.store().closeAll();
    }
}

// Killed while a delivered ticket made here leaves the queue: the next start finishes it, and
// nothing of it stays waiting.
TEST_F(ReplayKilled, AKillWhileADeliveredTicketLeavesTheQueueIsFinishedByTheNextStart) {
    struct Row {
        const char* name;
        QString killBefore;  // box/key prefix of the write it is killed before
    };
    const Row rows[] = {{"before the queue lets it go", "sync_queue/pending_"},
                        {"after the queue let it go, before the tickets' write", "tickets/pos-sync-"}};
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const TicketModel t = paidOffline(QStringLiteral("offline-1767640000000-%1-93").arg(++n));
        {
            BoxStoreService store({folder.filePath("support"), folder.filePath("documents")});
            store.init();
            store.openBoxes();
            TicketLocalDataSource crashLocal(store);
            queueOffline(crashLocal, t, expectedOwner());
            crashLocal.saveOfflineFieldUpdate(t.uuid, "comment", "by the window");
            store.store().closeAll();
        }
        QProcess* first = startReplay(folder.path(), row.killBefore);
        ASSERT_TRUE(first->waitForFinished(15000));
        EXPECT_EQ(first->exitStatus(), QProcess::CrashExit) << QString::fromUtf8(first->readAll()).toStdString();

        QProcess* second = startReplay(folder.path());
        ASSERT_TRUE(second->waitForFinished(30000));
        const QString out = QString::fromUtf8(second->readAll());
        EXPECT_TRUE(out.contains("synced ")) << out.toStdString();
        expectDeliveredOnce(t);

        BoxStoreService store({folder.filePath("support"), folder.filePath("documents")});
        store.init();
        store.openBoxes();
        TicketLocalDataSource after(store);
        EXPECT_FALSE(after.hasUnsentEdits(t.uuid));
        EXPECT_FALSE(after.getOfflineFieldUpdates(t.uuid));
        EXPECT_TRUE(storedPending(*store.getBox("sync_queue")).isEmpty());
        expectNothingLeft(after, t);
        store.store().closeAll();
    }
}

// A replay left running while the test changes the back office; its outcome lands in `out`.
QCoro::Task<void> syncInto(TicketRepositoryImpl* repo, std::optional<Result<int>>* out) {
    *out = co_await repo->syncPendingTickets();
}

// ---- a kill before each write of the replay, against a back office that forgives no repeat ----

namespace killed {

// What the back office does with a repeated create, guest, line, modifier, kitchen send or
// completion: refuses it (409) or makes it again.
enum class Repeats { refused, applied };
const char* modeOf(Repeats r) { return r == Repeats::refused ? "refuse" : "apply"; }

// The writes of a replay are shared among this many tests (N = slice, slice + kSlices, ...), so
// that the shards share them.
constexpr int kSlices = 6;

// "refused_slice2": a case of the kill tables by its back office's mode and its slice.
std::string caseName(const ::testing::TestParamInfo<std::tuple<Repeats, int>>& info) {
    return std::string(std::get<0>(info.param) == Repeats::refused ? "refused" : "applied") + "_slice" +
           std::to_string(std::get<1>(info.param));
}

// The ticket a request names: in its path, or the uuid a creation sends.
QString ticketOf(const QJsonObject& request) {
    const QString path = request["path"].toString();
    if (path == "/tickets") return request["body"].toObject()["uuid"].toString();
    static const QRegularExpression named("^/tickets/([^/]+)");
    const QRegularExpressionMatch m = named.match(path);
    return m.hasMatch() ? m.captured(1) : QString();
}

// A request that makes something the back office could hold twice: a ticket, guest, line,
// modifiers, a kitchen send or a closing.
bool makes(const QJsonObject& request) {
    const QString method = request["method"].toString();
    const QString path = request["path"].toString();
    return method == "POST" || path.endsWith("/complete") || path.endsWith("/complete-without-pay");
}

}  // namespace killed

class KilledBeforeEachWrite : public ReplayKilled,
                              public ::testing::WithParamInterface<std::tuple<killed::Repeats, int>> {
protected:
    // One day of this till, kept in a box folder of its own: a sale made and paid here (two
    // guests, comments, a modifier, a kitchen send), a ticket of the back office's given a
    // kitchen send and then cancelled here, and one given a line, a quantity, a comment and a
    // kitchen send, then paid by card here.
    struct Day {
        TicketModel paidHere;
        QString cancelled;
        QString paidByCard;
        QString cardLine;  // the line the card sale got here
    };
    Day makeDay(const QString& folder, int n) {
        Day day;
        BoxStoreService store({folder + "/support", folder + "/documents"});
        store.init();
        store.openBoxes();
        TicketLocalDataSource dayLocal(store);
        day.paidHere = paidOffline(QStringLiteral("offline-17677%1-1-5").arg(n, 4, 10, QLatin1Char('0')));
        day.paidHere.number = QStringLiteral("K%1").arg(n);
        queueOffline(dayLocal, day.paidHere, expectedOwner());

        const auto heldWithTea = [&](const QString& number, int quantity) {
            const TicketModel t = *run(live->remote.createTicket(std::nullopt, number, "takeaway")).value;
            const TicketProductModel tea = *run(live->remote.addProductToGuest("piece", std::nullopt, t.guests.at(0).uuid, false, 30,
                                                                               40, quantity, t.uuid, "Tea", 2, std::nullopt))
                                                .value;
            TicketModel cachedCopy = t;
            cachedCopy.guests[0].products << tea;
            return cachedCopy;
        };
        const auto kitchenLine = [](const QString& uuid, int productId, int quantity, int workShop) {
            return QJsonObject{{"uuid", uuid}, {"productId", productId}, {"quantity", quantity}, {"workShop", workShop}};
        };

        TicketModel c = heldWithTea(QStringLiteral("C%1").arg(n), 1);
        day.cancelled = c.uuid;
        c.status = TicketStatus::CANCELED;
        dayLocal.saveTicketWithRecords(
            c,
            {{TicketLocalDataSource::ownerKey(c.uuid), expectedOwner()},
             {TicketLocalDataSource::completionKey("pending-cancel::" + c.uuid), {{"reason", "guest_left"}, {"comment", "left early"}}}},
            true);
        dayLocal.savePendingRunnerData(c.uuid, {kitchenLine(c.guests.at(0).products.at(0).uuid, 40, 1, 2)});

        TicketModel p = heldWithTea(QStringLiteral("P%1").arg(n), 1);
        day.paidByCard = p.uuid;
        const QString g0 = p.guests.at(0).uuid;
        const QString tea = p.guests.at(0).products.at(0).uuid;
        day.cardLine = QUuid::createUuid().toString(QUuid::WithoutBraces);
        TicketProductModel cake;
        cake.uuid = day.cardLine;
        cake.productId = 41;
        cake.title = "Cake";
        cake.price = 55;
        cake.quantity = 1;
        cake.workShop = 1;
        p.guests[0].products[0].quantity = 3;
        p.guests[0].products << cake;
        p.comment = "by the door";
        p.status = TicketStatus::COMPLETED;
        const QJsonArray edits{QJsonObject{{"vid", "poziciya+"}, {"gost", g0}, {"poziciya", cake.uuid}, {"productId", 41},
                                           {"title", "Cake"}, {"price", 55}, {"quantity", 1}, {"workShop", 1},
                                           {"isWeightGoods", false}},
                               QJsonObject{{"vid", "kolichestvo"}, {"gost", g0}, {"poziciya", tea}, {"quantity", 3}}};
        dayLocal.saveTicketWithRecords(
            p,
            {{TicketLocalDataSource::ownerKey(p.uuid), expectedOwner()},
             {OperationQueueBox::storageKey(p.uuid), QJsonObject{{"ops", edits}}},
             {TicketLocalDataSource::completionKey(p.uuid),
              {{"ticketType", "takeaway"}, {"payType", "card"}, {"isFiscal", false}, {"discountPercent", 0},
               {"shouldBeFiscalByQueue", true}, {"printTicket", true}, {"cardCharged", true},
               {"payments", QJsonArray{QJsonObject{{"payType", "card"}, {"sum", 145}}}},
               {"completedAt", "2026-01-05T10:10:00.000Z"}}}},
            true);
        dayLocal.saveOfflineFieldUpdate(p.uuid, "comment", "by the door");
        dayLocal.savePendingRunnerData(p.uuid, {kitchenLine(cake.uuid, 41, 1, 1)});
        store.store().closeAll();
        return day;
    }

    // The day as the back office holds it: each sale once, whole, at its price; nothing of the
    // cancelled ticket went to the kitchen.
    void expectDayHeld(const Day& day) {
        expectDeliveredOnce(day.paidHere);
        const QString back = "pos-sync-" + day.paidHere.uuid.mid(8);
        EXPECT_EQ(there(back).value(0).price, 123);

        const QList<TicketModel> cancelled = there(day.cancelled);
        ASSERT_EQ(cancelled.size(), 1);
        EXPECT_EQ(cancelled.first().status, TicketStatus::CANCELED);
        EXPECT_TRUE(sentToRunners(day.cancelled).isEmpty()) << "a kitchen send of a cancelled ticket";

        const QList<TicketModel> card = there(day.paidByCard);
        ASSERT_EQ(card.size(), 1);
        const TicketModel& s = card.first();
        EXPECT_EQ(s.status, TicketStatus::COMPLETED);
        EXPECT_EQ(s.payType, TicketPayType::CARD);
        EXPECT_EQ(s.price, 145);
        EXPECT_EQ(s.comment, "by the door");
        ASSERT_EQ(s.guests.size(), 1);
        ASSERT_EQ(s.guests.at(0).products.size(), 2);
        EXPECT_EQ(s.guests.at(0).products.at(0).quantity, 3);
        EXPECT_EQ(s.guests.at(0).products.at(1).uuid, day.cardLine);
        const QList<QJsonObject> sent = sentToRunners(day.paidByCard);
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(sent.at(0)["uuid"], day.cardLine);
    }
};

// The replay killed before its Nth write, for every write of a day in turn, then run again until
// nothing is pending, against a back office that refuses or makes again whatever comes twice: no
// second ticket, no line, guest, modifier, kitchen send or completion twice, nothing stuck, every
// sale whole at its price; a run after a kill reads a ticket it sent something for before it
// sends it anything that makes.
TEST_P(KilledBeforeEachWrite, NothingGoesTwiceNothingIsStuckAndEverySaleIsWhole) {
    const auto [mode, slice] = GetParam();
    backoffice.hook("POST", "repeats", {{"mode", killed::modeOf(mode)}});
    bool ranToItsEnd = false;
    for (int n = slice + 1; !ranToItsEnd; n += killed::kSlices) {
        SCOPED_TRACE(QStringLiteral("killed before write %1").arg(n).toStdString());
        ASSERT_LT(n, 400) << "a run that never ends by itself";
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const Day day = makeDay(folder.path(), n);
        backoffice.hook("POST", "repeats", {{"reset", true}});
        backoffice.hook("POST", "requests/clear");

        QProcess* first = startReplay(folder.path(), {}, {}, {QStringLiteral("--kill-at-write=%1").arg(n)});
        ASSERT_TRUE(first->waitForFinished(60000));
        ranToItsEnd = first->exitStatus() == QProcess::NormalExit;
        const QString firstOut = QString::fromUtf8(first->readAll());
        const qsizetype secondFrom = answered().size();

        QString out;
        bool left = true;
        for (int k = 0; k < 4 && left; ++k) {
            QProcess* again = startReplay(folder.path(), {}, {}, {QStringLiteral("--report")});
            ASSERT_TRUE(again->waitForFinished(60000));
            out = QString::fromUtf8(again->readAll());
            ASSERT_EQ(again->exitCode(), 0) << out.toStdString();
            left = out.contains(QRegularExpression("^pending ", QRegularExpression::MultilineOption));
        }
        EXPECT_FALSE(left) << out.toStdString();
        EXPECT_FALSE(out.contains("cannot-go ")) << out.toStdString();
        EXPECT_TRUE(out.contains("pending-count 0")) << out.toStdString();

        const QJsonObject seen = backoffice.hook("GET", "repeats")["seen"].toObject();
        EXPECT_TRUE(seen.isEmpty()) << QJsonDocument(seen).toJson(QJsonDocument::Compact).toStdString() << "\n"
                                    << firstOut.toStdString();
        expectDayHeld(day);

        // The run after the kill reads a ticket it sent something for before it makes anything of it.
        const QList<QJsonObject> all = answered();
        QSet<QString> sentBefore;
        for (qsizetype k = 0; k < secondFrom; ++k)
            if (all.at(k)["method"].toString() != "GET") sentBefore.insert(killed::ticketOf(all.at(k)));
        QSet<QString> readSince;
        for (qsizetype k = secondFrom; k < all.size(); ++k) {
            const QString t = killed::ticketOf(all.at(k));
            if (all.at(k)["method"].toString() == "GET") readSince.insert(t);
            if (sentBefore.contains(t) && killed::makes(all.at(k))) {
                EXPECT_TRUE(readSince.contains(t)) << "sent unread after the kill: " << all.at(k)["method"].toString().toStdString()
                                                   << " " << all.at(k)["path"].toString().toStdString();
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Repeats, KilledBeforeEachWrite,
    ::testing::Combine(::testing::Values(killed::Repeats::refused, killed::Repeats::applied), ::testing::Range(0, killed::kSlices)),
    killed::caseName);

// The same with a ticket of the back office's given every kind of queued edit here (a guest, a
// line on it, modifiers added and their quantity changed, a line removed, a quantity changed),
// then paid here: killed before each write, it ends as edited here, each edit once.
class KilledBeforeEachEdit : public KilledBeforeEachWrite {
protected:
    struct Edited {
        QString uuid;
        QString g1;
        QString juice;
        QString lemon;
    };
    Edited makeEdited(const QString& folder, int n) {
        Edited e;
        BoxStoreService store({folder + "/support", folder + "/documents"});
        store.init();
        store.openBoxes();
        TicketLocalDataSource dayLocal(store);
        TicketModel p = *run(live->remote.createTicket(std::nullopt, QStringLiteral("E%1").arg(n), "takeaway")).value;
        const QString g0 = p.guests.at(0).uuid;
        const TicketProductModel tea = *run(live->remote.addProductToGuest("piece", std::nullopt, g0, false, 30, 40, 1, p.uuid, "Tea", 2,
                                                                           std::nullopt))
                                            .value;
        const TicketProductModel cake = *run(live->remote.addProductToGuest("piece", std::nullopt, g0, false, 55, 41, 1, p.uuid, "Cake",
                                                                            1, std::nullopt))
                                             .value;
        e.uuid = p.uuid;
        e.g1 = QUuid::createUuid().toString(QUuid::WithoutBraces);
        e.juice = QUuid::createUuid().toString(QUuid::WithoutBraces);
        e.lemon = QUuid::createUuid().toString(QUuid::WithoutBraces);
        TicketProductModel teaHere = tea;
        teaHere.quantity = 3;
        teaHere.modifiers << TicketModifierModel{e.lemon, 5, QStringLiteral("Lemon"), 4, 2};
        TicketProductModel juice;
        juice.uuid = e.juice;
        juice.productId = 42;
        juice.title = "Juice";
        juice.price = 25;
        juice.quantity = 1;
        juice.workShop = 1;
        p.guests[0].products = {teaHere};
        p.guests << TicketGuestModel{e.g1, {juice}};
        p.status = TicketStatus::COMPLETED;
        const QJsonArray edits{
            QJsonObject{{"vid", "gost+"}, {"gost", e.g1}},
            QJsonObject{{"vid", "poziciya+"}, {"gost", e.g1}, {"poziciya", e.juice}, {"productId", 42}, {"title", "Juice"}, {"price", 25},
                        {"quantity", 1}, {"workShop", 1}, {"isWeightGoods", false}},
            QJsonObject{{"vid", "modifikatory+"}, {"gost", g0}, {"poziciya", tea.uuid},
                        {"modifikatory", QJsonArray{QJsonObject{{"uuid", e.lemon}, {"modifierId", 5}, {"title", "Lemon"}, {"price", 4}, {"quantity", 1}}}}},
            QJsonObject{{"vid", "modifikator="}, {"gost", g0}, {"poziciya", tea.uuid}, {"modifikator", e.lemon}, {"quantity", 2}},
            QJsonObject{{"vid", "poziciya-"}, {"gost", g0}, {"poziciya", cake.uuid}},
            QJsonObject{{"vid", "kolichestvo"}, {"gost", g0}, {"poziciya", tea.uuid}, {"quantity", 3}}};
        dayLocal.saveTicketWithRecords(
            p,
            {{TicketLocalDataSource::ownerKey(p.uuid), expectedOwner()},
             {OperationQueueBox::storageKey(p.uuid), QJsonObject{{"ops", edits}}},
             {TicketLocalDataSource::completionKey(p.uuid),
              {{"ticketType", "takeaway"}, {"payType", "cash"}, {"isFiscal", false}, {"discountPercent", 0},
               {"shouldBeFiscalByQueue", true}, {"printTicket", true}, {"completedAt", "2026-01-05T11:10:00.000Z"}}}},
            true);
        store.store().closeAll();
        return e;
    }
    // "guest: line x quantity (modifier x quantity)" of the back office's copy.
    QString heldAs(const Edited& e) {
        const QList<TicketModel> copies = there(e.uuid);
        if (copies.size() != 1) return QStringLiteral("%1 copies").arg(copies.size());
        const TicketModel& s = copies.first();
        return QString::number(static_cast<int>(s.status)) + " " + linesAndModifiers(s).join(" | ") + " price " +
               QString::number(s.price);
    }
};

TEST_P(KilledBeforeEachEdit, EveryEditGoesOnceAndTheSaleIsWhole) {
    const auto [mode, slice] = GetParam();
    backoffice.hook("POST", "repeats", {{"mode", killed::modeOf(mode)}});
    // The day replayed unkilled: how the back office holds it.
    QString expected;
    {
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const Edited e = makeEdited(folder.path(), 0);
        QProcess* whole = startReplay(folder.path(), {}, {}, {QStringLiteral("--report")});
        ASSERT_TRUE(whole->waitForFinished(60000));
        expected = heldAs(e);
        ASSERT_TRUE(QString::fromUtf8(whole->readAll()).contains("pending-count 0"));
        ASSERT_TRUE(expected.startsWith(QString::number(static_cast<int>(TicketStatus::COMPLETED)) + " ")) << expected.toStdString();
        expected.replace(e.juice, "JUICE").replace(e.lemon, "LEMON");
        const QString teaThere = there(e.uuid).value(0).guests.value(0).products.value(0).uuid;
        expected.replace(teaThere, "TEA");
    }
    bool ranToItsEnd = false;
    for (int n = slice + 1; !ranToItsEnd; n += killed::kSlices) {
        SCOPED_TRACE(QStringLiteral("killed before write %1").arg(n).toStdString());
        ASSERT_LT(n, 400) << "a run that never ends by itself";
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const Edited e = makeEdited(folder.path(), n);
        backoffice.hook("POST", "repeats", {{"reset", true}});
        QProcess* first = startReplay(folder.path(), {}, {}, {QStringLiteral("--kill-at-write=%1").arg(n)});
        ASSERT_TRUE(first->waitForFinished(60000));
        ranToItsEnd = first->exitStatus() == QProcess::NormalExit;
        QString out;
        bool left = true;
        for (int k = 0; k < 4 && left; ++k) {
            QProcess* again = startReplay(folder.path(), {}, {}, {QStringLiteral("--report")});
            ASSERT_TRUE(again->waitForFinished(60000));
            out = QString::fromUtf8(again->readAll());
            left = out.contains(QRegularExpression("^pending ", QRegularExpression::MultilineOption));
        }
        EXPECT_FALSE(left) << out.toStdString();
        EXPECT_FALSE(out.contains("cannot-go ")) << out.toStdString();
        const QJsonObject seen = backoffice.hook("GET", "repeats")["seen"].toObject();
        EXPECT_TRUE(seen.isEmpty()) << QJsonDocument(seen).toJson(QJsonDocument::Compact).toStdString();
        QString held = heldAs(e);
        held.replace(e.juice, "JUICE").replace(e.lemon, "LEMON");
        held.replace(there(e.uuid).value(0).guests.value(0).products.value(0).uuid, "TEA");
        EXPECT_EQ(held.toStdString(), expected.toStdString());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Repeats, KilledBeforeEachEdit,
    ::testing::Combine(::testing::Values(killed::Repeats::refused, killed::Repeats::applied), ::testing::Range(0, killed::kSlices)),
    killed::caseName);

// A back office that answers 404 for a while (a restart, a proxy, a replica behind), or that
// lost its tickets for good. Time between runs passes on the fake clock.
class ReplayForgets : public ReplayAgainstBackoffice {
protected:
    static constexpr qint64 kTick = 15000;  // the listener's period

    // Runs the replay `times` times, the clock moving on by one tick after each.
    void runs(int times) {
        for (int k = 0; k < times; ++k) {
            sync(live->repo);
            clock.advance(kTick);
        }
    }
    // Routes answered as given until `answerAsUsual` (count 0) or that many times.
    static QJsonObject rule(const QString& method, const QString& path, int status, const QJsonObject& body, int times) {
        QJsonObject r{{"method", method}, {"path", path}, {"status", status}, {"body", body}};
        if (times > 0) r.insert("count", times);
        return r;
    }
    // The ticket answered 404 on `path`, and the list of tickets read without it, as a back
    // office behind would.
    void notFoundFor(const QString& method, const QString& path, int times) {
        backoffice.hook("POST", "refuse",
                        {{"routes", QJsonArray{rule(method, path, 404, {{"message", "Ticket not found"}}, times),
                                               rule("GET", "^/tickets$", 200, {{"data", QJsonArray{}}}, times)}}});
    }
    // A ticket of the back office's, with tea, given more work while the back office was away:
    // a cake, a comment, a kitchen send and the payment, or a cancel.
    QString heldTicketWorkedOffline(const QString& number, bool cancelled) {
        connectivity->set(true);
        const auto created = run(live->repo.createTicket("in_the_institution", number, std::nullopt));
        if (!created.value || !created.value->has_value()) {
            ADD_FAILURE() << "no ticket";
            return {};
        }
        const QString t = (*created.value)->uuid;
        const QString g0 = (*created.value)->guests.at(0).uuid;
        EXPECT_TRUE(run(live->repo.addProductToGuest(t, g0, 40, "Tea", 30, 2, std::nullopt, 2, false, "piece")).value->has_value());
        connectivity->set(false);
        EXPECT_TRUE(run(live->repo.addProductToGuest(t, g0, 41, "Cake", 55, 1, std::nullopt, 1, false, "piece")).value->has_value());
        EXPECT_TRUE(run(live->repo.changeComment(t, "by the window")).value->has_value());
        if (cancelled) {
            EXPECT_TRUE(run(live->repo.deleteTicket(t, QString("left early"), "guest_left")).value->has_value());
        } else {
            QList<RunnerProductPayload> lines;
            const TicketModel now = cached(t).value_or(TicketModel{});
            for (const TicketProductModel& l : now.guests.value(0).products)
                lines << RunnerProductPayload{l.uuid, l.productId, l.quantity, l.workShop.value_or(1), {}};
            EXPECT_TRUE(run(live->repo.sendToRunners(t, QString("quickly"), lines)).value->has_value());
            EXPECT_TRUE(run(live->repo.completeTicket(t, "in_the_institution", "cash", false,
                                                      QList<PaymentLine>{{"cash", 115}}, 0, std::nullopt, true, true))
                            .value->has_value());
        }
        connectivity->set(true);
        return t;
    }

    FakeClock clock;
};

// A 404 is no evidence that the back office forgot a ticket it held: read, completion, kitchen
// send, field edit or cancel answered 404 once, for a run or for three runs (the list of tickets
// read without it meanwhile) leave the work owed, never shown as refused, and it goes to the
// ticket the back office holds: never a second copy.
TEST_F(ReplayForgets, A404ForAWhileKeepsTheWorkOwedForTheTicketTheBackOfficeHolds) {
    struct Kind {
        const char* name;
        QString method;
        QString path;  // after "^/tickets/<uuid>"
        bool cancelled;
    };
    const QList<Kind> kinds{{"read", "GET", "$", false},
                            {"completion", "PATCH", "/complete$", false},
                            {"kitchen send", "POST", "/runners$", false},
                            {"field edit", "PATCH", "/fields$", false},
                            {"cancel", "PATCH", "/complete-without-pay$", true}};
    struct Span {
        const char* name;
        int count;  // answers, 0: every answer of the runs
        int runs;   // runs the answers last
    };
    const QList<Span> spans{{"once", 1, 1}, {"for one run", 0, 1}, {"for three runs", 0, 3}};
    int n = 0;
    for (const Kind& kind : kinds)
        for (const Span& span : spans) {
            SCOPED_TRACE(std::string(kind.name) + ", 404 " + span.name);
            const QString t = heldTicketWorkedOffline(QStringLiteral("N%1").arg(++n), kind.cancelled);
            ASSERT_FALSE(t.isEmpty());
            const qsizetype refusalsBefore = live->repo.refusals().size();
            backoffice.hook("POST", "requests/clear");
            notFoundFor(kind.method, "^/tickets/" + t + kind.path, span.count);
            runs(span.runs);
            answerAsUsual();
            EXPECT_TRUE(live->repo.refusals().mid(refusalsBefore).isEmpty())
                << live->repo.refusals().mid(refusalsBefore).join(", ").toStdString();
            for (int k = 0; k < 4 && pending().contains(t); ++k) runs(1);

            EXPECT_TRUE(there("pos-sync-" + t).isEmpty()) << "a second ticket for one sale";
            EXPECT_EQ(count(requests(), "^POST /tickets$"), 0);
            const QList<TicketModel> copies = there(t);
            ASSERT_EQ(copies.size(), 1);
            const TicketModel& s = copies.first();
            EXPECT_EQ(s.status, kind.cancelled ? TicketStatus::CANCELED : TicketStatus::COMPLETED);
            ASSERT_EQ(s.guests.size(), 1);
            EXPECT_EQ(s.guests.at(0).products.size(), 2);
            if (!kind.cancelled) {
                EXPECT_EQ(s.comment, "by the window");
                EXPECT_EQ(sentToRunners(t).size(), 2);
            }
            EXPECT_TRUE(pending().isEmpty()) << pending().join(", ").toStdString();
            EXPECT_TRUE(live->repo.refusals().mid(refusalsBefore).isEmpty())
                << live->repo.refusals().mid(refusalsBefore).join(", ").toStdString();
            EXPECT_FALSE(local.getOfflineCompletionData(progressKey(t)));
        }
}

// A sale made here whose creation the back office confirmed, its lines delivered, then whose
// reads answer 404: once, for a run, with its completions too, with the list of tickets
// without it for less than the time that makes it forgotten, or with the list answering 503 for
// longer than that (nothing tells then). Against a back office that refuses
// or makes again what comes twice, it is never created again: held once, each line once,
// completed once, whole at its price, nothing refused or named.
TEST_F(ReplayForgets, A404ToAReadOfAConfirmedCreationIsNoEvidenceThatItIsGone) {
    struct Row {
        const char* name;
        bool completions;  // completions answer 404 too
        int list;          // the list of tickets: 0 as usual, 200 read without it, else answered so
        int count;         // 404 answers to its reads, 0: every one of the runs
        int runs;
    };
    const Row rows[] = {{"the read 404 once", false, 0, 1, 1},
                        {"reads 404 for a run", false, 0, 0, 1},
                        {"reads and completions 404 for a run", true, 0, 0, 1},
                        {"reads 404 and the list without it for a minute", false, 200, 0, 4},
                        {"reads 404 and the list answered 503 for five minutes", false, 503, 0, 20}};
    int n = 0;
    for (const char* mode : {"refuse", "apply"})
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(mode) + ": " + row.name);
            TicketModel t = paidOffline(QStringLiteral("offline-1767640000000-%1-404").arg(++n));
            t.number = QStringLiteral("F%1").arg(n);
            queueOffline(t);
            const QString back = "pos-sync-" + t.uuid.mid(8);
            backoffice.hook("POST", "repeats", {{"mode", mode}, {"reset", true}});
            // A first run delivers it all but its completion.
            backoffice.hook("POST", "refuse", {{"routes", QJsonArray{rule("PATCH", "^/tickets/" + back + "/complete$", 503, {}, 0)}}});
            runs(1);
            ASSERT_EQ(there(back).size(), 1);
            ASSERT_EQ(there(back).first().guests.value(1).products.size(), 1);
            ASSERT_TRUE(pending().contains(t.uuid));
            const qsizetype refusalsBefore = live->repo.refusals().size();

            QJsonArray rules{rule("GET", "^/tickets/" + back + "$", 404, {{"message", "Ticket not found"}}, row.count)};
            if (row.completions) rules << rule("PATCH", "^/tickets/" + back + "/complete$", 404, {{"message", "Ticket not found"}}, 0);
            if (row.list == 200) rules << rule("GET", "^/tickets$", 200, {{"data", QJsonArray{}}}, 0);
            else if (row.list) rules << rule("GET", "^/tickets$", row.list, {{"message", "Service unavailable"}}, 0);
            backoffice.hook("POST", "refuse", {{"routes", rules}});
            runs(row.runs);
            answerAsUsual();
            for (int k = 0; k < 4 && pending().contains(t.uuid); ++k) runs(1);

            EXPECT_EQ(there(back).size(), 1) << "a second ticket for one sale";
            const QJsonObject seen = backoffice.hook("GET", "repeats")["seen"].toObject();
            EXPECT_TRUE(seen.isEmpty()) << QJsonDocument(seen).toJson(QJsonDocument::Compact).toStdString();
            expectDeliveredOnce(t);
            EXPECT_EQ(there(back).value(0).price, 123);
            EXPECT_FALSE(pending().contains(t.uuid));
            EXPECT_TRUE(live->repo.refusals().mid(refusalsBefore).isEmpty())
                << live->repo.refusals().mid(refusalsBefore).join(", ").toStdString();
            EXPECT_TRUE(live->repo.salesThatCannotGo().isEmpty());
        }
    backoffice.hook("POST", "repeats", {{"mode", "forgive"}});
}

// A creation answered 429 with a wait asked: not sent again, nor read, before the wait is over, in
// this run or the next ones; once it is over it is read back (it may have been made), and once the
// back office has not shown it for long enough, the sale goes whole and once.
TEST_F(ReplayForgets, ACreationAskedToWaitIsNotSentBeforeTheWait) {
    TicketModel t = paidOffline("offline-1767670000000-1-429");
    t.number = QStringLiteral("W1");
    queueOffline(t);
    backoffice.hook("POST", "refuse",
                    {{"routes", QJsonArray{QJsonObject{{"method", "POST"}, {"path", "^/tickets$"}, {"status", 429}, {"count", 1},
                                                       {"retryAfter", 120}, {"body", QJsonObject{{"message", "Too many requests"}}}}}}});
    backoffice.hook("POST", "requests/clear");
    sync(live->repo);
    sync(live->repo);
    clock.advance(60000);
    sync(live->repo);
    EXPECT_EQ(count(requests(), "^POST /tickets$"), 1) << requests().join(", ").toStdString();
    EXPECT_EQ(count(requests(), "^GET /tickets"), 0) << requests().join(", ").toStdString();
    EXPECT_EQ(pending(), QStringList{t.uuid});
    answerAsUsual();
    clock.advance(61000);
    for (int k = 0; k < 12 && pending().contains(t.uuid); ++k) runs(1);
    EXPECT_EQ(count(requests(), "^POST /tickets$"), 2) << requests().join(", ").toStdString();
    EXPECT_TRUE(pending().isEmpty());
    expectDeliveredOnce(t);
}

// A creation whose answer was lost, against a back office that makes again what comes twice and
// whose reads lag its writes (the ticket answers 404 and the list of tickets lacks it for a
// while): it is not taken as "not made" on one 404 and one list, nor in the runs of the next
// minute; once the back office shows it, the sale goes on under it, once. The list is read only
// around the ticket's own times, never for days.
TEST_F(ReplayForgets, ACreationWhoseAnswerWasLostIsNotMadeAgainWhileTheBackOfficeReadsBehind) {
    TicketModel t = paidOffline("offline-1767680000000-1-lag");
    t.number = QStringLiteral("L1");
    queueOffline(t);
    const QString back = "pos-sync-" + t.uuid.mid(8);
    backoffice.hook("POST", "repeats", {{"mode", "apply"}, {"reset", true}});
    backoffice.hook("POST", "requests/clear");
    lose("POST", "^/tickets$", "after");
    // Reads behind the writes: the ticket is not there, the list is without it.
    notFoundFor("GET", "^/tickets/" + back + "$", 0);
    runs(5);
    EXPECT_EQ(count(requests(), "^POST /tickets$"), 1) << requests().join(", ").toStdString();
    EXPECT_EQ(pending(), QStringList{t.uuid});
    answerAsUsual();
    for (int k = 0; k < 4 && pending().contains(t.uuid); ++k) runs(1);
    EXPECT_EQ(count(requests(), "^POST /tickets$"), 1) << requests().join(", ").toStdString();
    const QJsonObject seen = backoffice.hook("GET", "repeats")["seen"].toObject();
    EXPECT_TRUE(seen.isEmpty()) << QJsonDocument(seen).toJson(QJsonDocument::Compact).toStdString();
    expectDeliveredOnce(t);
    EXPECT_TRUE(pending().isEmpty());
    // Every list read names a window of its own times, not days of tickets.
    int lists = 0;
    for (const QJsonObject& r : answered()) {
        // The test's own reads of every ticket name no time.
        if (r["method"].toString() != "GET" || r["path"].toString() != "/tickets" || r["query"].toString().isEmpty()) continue;
        ++lists;
        const QUrlQuery query(r["query"].toString().mid(1));
        const QDateTime start = QDateTime::fromString(query.queryItemValue("start_date", QUrl::FullyDecoded), Qt::ISODateWithMs);
        const QDateTime end = QDateTime::fromString(query.queryItemValue("end_date", QUrl::FullyDecoded), Qt::ISODateWithMs);
        ASSERT_TRUE(start.isValid() && end.isValid()) << r["query"].toString().toStdString();
        EXPECT_LE(start.msecsTo(end), 2 * TicketThereReader::kAroundMs) << r["query"].toString().toStdString();
    }
    EXPECT_GT(lists, 0);
    backoffice.hook("POST", "repeats", {{"mode", "forgive"}});
}

// A step answered 429 with a wait asked (Retry-After: 30): nothing more of that ticket goes, nor
// is read, before the wait is over: not the read-back, not its other edits, not in the next run,
// not in a new process over the same boxes; once it is over, the ticket goes whole and once.
TEST_F(ReplayForgets, AWaitAskedForATicketIsKeptOnDiskAndNothingOfItGoesBeforeItEnds) {
    const QString t = heldTicketWorkedOffline(QStringLiteral("W2"), false);
    ASSERT_FALSE(t.isEmpty());
    backoffice.hook("POST", "requests/clear");
    backoffice.hook("POST", "refuse",
                    {{"routes", QJsonArray{QJsonObject{{"method", "POST"}, {"path", "^/tickets/" + t + "/guests/[^/]+/products$"},
                                                       {"status", 429}, {"count", 1}, {"retryAfter", 30},
                                                       {"body", QJsonObject{{"message", "Too many requests"}}}}}}});
    sync(live->repo);
    const QStringList first = requests();
    const qsizetype refused = firstAt(first, "^POST /tickets/" + t + "/guests/[^/]+/products$");
    ASSERT_GE(refused, 0) << first.join(", ").toStdString();
    EXPECT_EQ(count(first.mid(refused + 1), "/tickets/" + t), 0) << "touched after the wait was asked: " << first.join(", ").toStdString();
    answerAsUsual();
    // The next run, a few seconds on, and a new process over the same boxes: nothing of it.
    backoffice.hook("POST", "requests/clear");
    clock.advance(5000);
    sync(live->repo);
    {
        const std::unique_ptr<Link> restarted = linkTo(settingsFor(backoffice.baseUrl()));
        sync(restarted->repo);
    }
    EXPECT_EQ(count(requests(), "/tickets/" + t), 0) << requests().join(", ").toStdString();
    EXPECT_TRUE(pending().contains(t));
    // The wait over, it goes.
    clock.advance(26000);
    for (int k = 0; k < 3 && pending().contains(t); ++k) sync(live->repo);
    EXPECT_TRUE(pending().isEmpty()) << pending().join(", ").toStdString();
    const QList<TicketModel> copies = there(t);
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(copies.first().status, TicketStatus::COMPLETED);
    ASSERT_EQ(copies.first().guests.size(), 1);
    EXPECT_EQ(copies.first().guests.at(0).products.size(), 2);
    EXPECT_EQ(copies.first().comment, "by the window");
}

// A clock set back after a wait was asked (an hour, or a day) does not make the wait longer than
// asked: in this process and in a new one over the same boxes, the ticket waits at most as long as
// asked from where the clock now stands, and then goes.
TEST_F(ReplayForgets, AWaitAskedEndsWhenTheClockIsSetBack) {
    const struct Row {
        const char* name;
        qint64 backMs;
        bool restarted;
    } rows[] = {{"an hour back", 60 * 60 * 1000, false}, {"a day back, after a restart", 24 * 60 * 60 * 1000, true}};
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString t = heldTicketWorkedOffline(QStringLiteral("W4-%1").arg(++n), false);
        ASSERT_FALSE(t.isEmpty());
        backoffice.hook("POST", "refuse",
                        {{"routes", QJsonArray{QJsonObject{{"method", "POST"}, {"path", "^/tickets/" + t + "/guests/[^/]+/products$"},
                                                           {"status", 429}, {"count", 1}, {"retryAfter", 30},
                                                           {"body", QJsonObject{{"message", "Too many requests"}}}}}}});
        sync(live->repo);
        answerAsUsual();
        ASSERT_TRUE(pending().contains(t));
        clock.set(clock.now().addMSecs(-row.backMs));
        std::unique_ptr<Link> restarted;
        if (row.restarted) restarted = linkTo(settingsFor(backoffice.baseUrl()));
        TicketRepositoryImpl& repo = row.restarted ? restarted->repo : live->repo;
        sync(repo);
        clock.advance(31000);
        for (int k = 0; k < 3 && pending().contains(t); ++k) sync(repo);
        EXPECT_FALSE(pending().contains(t)) << "still waits";
        const QList<TicketModel> copies = there(t);
        ASSERT_EQ(copies.size(), 1);
        EXPECT_EQ(copies.first().status, TicketStatus::COMPLETED);
    }
}

// At the till: a line answered 429 with a wait asked is kept here, and the next line of the same
// ticket a moment later is kept too, not sent; the replay sends both once the wait is over.
TEST_F(ReplayForgets, ALineAfterAWaitAskedIsKeptHereAndGoesWithTheReplayAfterTheWait) {
    connectivity->set(true);
    const TicketModel ticket = *run(live->repo.createTicket("in_the_institution", "W3", std::nullopt)).value.value();
    const QString g0 = ticket.guests.at(0).uuid;
    backoffice.hook("POST", "requests/clear");
    backoffice.hook("POST", "refuse",
                    {{"routes", QJsonArray{QJsonObject{{"method", "POST"}, {"path", "^/tickets/" + ticket.uuid + "/guests/[^/]+/products$"},
                                                       {"status", 429}, {"count", 1}, {"retryAfter", 30},
                                                       {"body", QJsonObject{{"message", "Too many requests"}}}}}}});
    const auto tea = run(live->repo.addProductToGuest(ticket.uuid, g0, 40, "Tea", 30, 1, std::nullopt, 2, false, "piece"));
    ASSERT_TRUE(tea.value && tea.value->has_value());
    answerAsUsual();
    clock.advance(20);
    const auto cake = run(live->repo.addProductToGuest(ticket.uuid, g0, 41, "Cake", 55, 1, std::nullopt, 1, false, "piece"));
    ASSERT_TRUE(cake.value && cake.value->has_value());
    EXPECT_EQ(count(requests(), "/tickets/" + ticket.uuid), 1) << requests().join(", ").toStdString();
    EXPECT_EQ(cached(ticket.uuid).value_or(TicketModel{}).guests.value(0).products.size(), 2);
    sync(live->repo);
    EXPECT_EQ(count(requests(), "/tickets/" + ticket.uuid), 1) << requests().join(", ").toStdString();
    clock.advance(31000);
    sync(live->repo);
    EXPECT_TRUE(pending().isEmpty()) << pending().join(", ").toStdString();
    const QList<TicketModel> copies = there(ticket.uuid);
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(copies.first().guests.value(0).products.size(), 2);
}

// A sale of which the back office takes nothing, run after run (its creation answered 503): once
// past the bound a passing fault is over by (ten minutes since its first try), it is named among
// the sales that cannot go, with its lines and since when; not before. Once it goes it is named
// no more.
TEST_F(ReplayForgets, ASaleUnsentLongIsNamedWithItsLines) {
    TicketModel t = paidOffline("offline-1767650000000-1-77");
    t.number = QStringLiteral("U1");
    queueOffline(t);
    backoffice.hook("POST", "refuse", {{"routes", QJsonArray{rule("POST", "^/tickets$", 503, {{"message", "Service unavailable"}}, 0)}}});
    for (int k = 0; k < 9; ++k) {
        sync(live->repo);
        clock.advance(60 * 1000 + 6 * 1000);
    }
    EXPECT_TRUE(live->repo.salesThatCannotGo().isEmpty()) << "named before ten minutes";
    clock.advance(60 * 1000);
    sync(live->repo);
    const QList<TicketRepository::SaleThatCannotGo> named = live->repo.salesThatCannotGo();
    ASSERT_EQ(named.size(), 1);
    EXPECT_EQ(named.first().ticketUuid, t.uuid);
    EXPECT_EQ(named.first().number, "U1");
    EXPECT_EQ(named.first().lines, (QStringList{"2 × Tea", "1 × Cake"}));
    EXPECT_EQ(named.first().unsentSince, clock.now().addSecs(-(9 * 66 + 60)).toUTC().toString(Qt::ISODateWithMs));
    EXPECT_FALSE(named.first().linesRefused);

    answerAsUsual();
    sync(live->repo);
    EXPECT_TRUE(live->repo.salesThatCannotGo().isEmpty());
    EXPECT_FALSE(pending().contains(t.uuid));
    expectDeliveredOnce(t);
}

// A back office that lost every ticket while sales of this till were still pending, their lines
// already delivered: between two runs, or in the middle of one (a test each). Each sale goes
// again whole (its guests, lines, modifiers, comments and kitchen send) and is closed as it was
// here; none is completed empty or with other lines.
class ReplayForgetsWhile : public ReplayForgets, public ::testing::WithParamInterface<bool> {};

TEST_P(ReplayForgetsWhile, ABackOfficeThatLostItsTicketsGetsEverySaleBackWhole) {
    enum class Closing { open, completed, cancelled };
    struct Row {
        const char* name;
        bool midRun;      // the back office restarts empty while the run waits for `held`
        bool madeOnline;
        Closing closing;
    };
    QList<Row> rows;
    const bool midRun = GetParam();
    for (const bool madeOnline : {false, true})
        for (const Closing closing : {Closing::open, Closing::completed, Closing::cancelled})
            rows << Row{"", midRun, madeOnline, closing};
    int n = 0;
    for (const Row& row : rows) {
        const std::string name = std::string(row.midRun ? "wiped in the middle of a run" : "wiped between runs") +
                                 (row.madeOnline ? ", made online" : ", made offline") +
                                 (row.closing == Closing::open        ? ", open"
                                  : row.closing == Closing::completed ? ", completed"
                                                                      : ", cancelled");
        SCOPED_TRACE(name);
        const QString number = QStringLiteral("W%1").arg(++n);
        // Guests, lines, a modifier, comments and the kitchen send while away, then the closing.
        OfflineWork w;
        {
            connectivity->set(row.madeOnline);
            const auto created = run(live->repo.createTicket("in_the_institution", number, std::nullopt));
            connectivity->set(false);
            ASSERT_TRUE(created.value && created.value->has_value());
            w.local = (*created.value)->uuid;
            const QString g0 = (*created.value)->guests.at(0).uuid;
            w.g1 = run(live->repo.addGuest(w.local)).value.value()->uuid;
            w.tea = run(live->repo.addProductToGuest(w.local, g0, 40, "Tea", 30, 2, std::nullopt, 2, false, "piece")).value.value()->uuid;
            w.cake = run(live->repo.addProductToGuest(w.local, w.g1, 41, "Cake", 55, 1, std::nullopt, 1, false, "piece")).value.value()->uuid;
            EXPECT_TRUE(run(live->repo.addModifiers(w.local, g0, w.tea, {{5, "Lemon", 4, 1, std::nullopt}})).value->has_value());
            EXPECT_TRUE(run(live->repo.changeProductComment(w.local, g0, w.tea, 2, "no sugar")).value->has_value());
            EXPECT_TRUE(run(live->repo.changeComment(w.local, "by the window")).value->has_value());
            if (row.closing != Closing::cancelled) {
                QList<RunnerProductPayload> lines;
                const TicketModel now = cached(w.local).value_or(TicketModel{});
                for (const TicketGuestModel& g : now.guests)
                    for (const TicketProductModel& l : g.products) {
                        RunnerProductPayload p{l.uuid, l.productId, l.quantity, l.workShop.value_or(1), {}};
                        for (const TicketModifierModel& m : l.modifiers) p.modifiers << RunnerModifierPayload{m.uuid, m.modifierId, m.quantity};
                        lines << p;
                    }
                EXPECT_TRUE(run(live->repo.sendToRunners(w.local, QString("quickly"), lines)).value->has_value());
            }
            if (row.closing == Closing::completed) {
                EXPECT_TRUE(run(live->repo.completeTicket(w.local, "in_the_institution", "cash", false,
                                                          QList<PaymentLine>{{"cash", 123}}, 0, std::nullopt, true, true))
                                .value->has_value());
            }
            if (row.closing == Closing::cancelled) {
                EXPECT_TRUE(run(live->repo.deleteTicket(w.local, QString("left early"), "guest_left")).value->has_value());
            }
            connectivity->set(true);
        }
        const QString firstBack = row.madeOnline ? w.local : "pos-sync-" + w.local.mid(8);
        // The request the run waits for when the back office goes, or that fails in the first run.
        const QString t = "^/tickets/" + firstBack;
        const auto [method, path] = row.closing == Closing::completed   ? std::pair<QString, QString>{"PATCH", t + "/complete$"}
                                    : row.closing == Closing::cancelled ? std::pair<QString, QString>{"PATCH", t + "/complete-without-pay$"}
                                                                        : std::pair<QString, QString>{"PATCH", t + "/fields$"};
        const qsizetype refusalsBefore = live->repo.refusals().size();
        if (row.midRun) {
            slowDown(method, path, 2000);
            std::optional<Result<int>> outcome;
            QCoro::Task<void> running = syncInto(&live->repo, &outcome);
            ASSERT_TRUE(QTest::qWaitFor([&] { return count(requests(), "^" + method + " " + path.mid(1)) > 0; }, 20000));
            backoffice.stop();
            ASSERT_TRUE(backoffice.start()) << backoffice.output().toStdString();
            ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 20000));
        } else {
            // Answered 503, and again once the read-back showed it not made.
            answerOnce(method, path, 503, "Service unavailable", 2);
            sync(live->repo);
            answerAsUsual();
            ASSERT_TRUE(pending().contains(w.local));
            ASSERT_EQ(there(firstBack).value(0).guests.value(1).products.size(), 1) << "delivered before the loss";
            backoffice.stop();
            ASSERT_TRUE(backoffice.start()) << backoffice.output().toStdString();
        }
        for (int k = 0; k < 12 && !pending().isEmpty(); ++k) {
            clock.advance(60 * 1000);
            sync(live->repo);
        }

        EXPECT_TRUE(pending().isEmpty()) << pending().join(", ").toStdString();
        // Nothing refused; the person told that it went again.
        EXPECT_EQ(live->repo.refusals().mid(refusalsBefore), QStringList{madeAgain(number)});
        // Held once, under the name of a ticket made here.
        QList<TicketModel> holding;
        const auto listed = run(live->remote.getTickets());
        ASSERT_TRUE(listed.value) << describeError(listed.error).toStdString();
        for (const TicketModel& ticket : *listed.value)
            for (const TicketGuestModel& g : ticket.guests)
                for (const TicketProductModel& l : g.products)
                    if (l.uuid == w.tea) holding << ticket;
        ASSERT_EQ(holding.size(), 1);
        const TicketModel& s = holding.first();
        EXPECT_EQ(s.uuid, row.madeOnline ? "pos-sync-" + w.local : firstBack);
        EXPECT_EQ(s.status, row.closing == Closing::open        ? TicketStatus::OPEN
                            : row.closing == Closing::completed ? TicketStatus::COMPLETED
                                                                : TicketStatus::CANCELED);
        ASSERT_EQ(s.guests.size(), 2);
        ASSERT_EQ(s.guests.at(0).products.size(), 1);
        const TicketProductModel& tea = s.guests.at(0).products.at(0);
        EXPECT_EQ(tea.quantity, 2);
        EXPECT_EQ(tea.comment, "no sugar");
        ASSERT_EQ(tea.modifiers.size(), 1);
        ASSERT_EQ(s.guests.at(1).products.size(), 1);
        EXPECT_EQ(s.guests.at(1).products.at(0).uuid, w.cake);
        if (row.closing != Closing::cancelled) {
            EXPECT_EQ(s.comment, "by the window");
            EXPECT_EQ(sentToRunners(s.uuid).size(), 2);
        }
        if (row.closing == Closing::completed) {
            EXPECT_EQ(s.payType, TicketPayType::CASH);
            EXPECT_GT(s.price, 0);
        }
        EXPECT_FALSE(local.getOfflineCompletionData(progressKey(w.local)));
        noSlowRoutes();
    }
}

INSTANTIATE_TEST_SUITE_P(Wiped, ReplayForgetsWhile, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
    return std::string(info.param ? "in_the_middle_of_a_run" : "between_runs");
});

}  // namespace
