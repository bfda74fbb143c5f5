// Completion, cancellation, kitchen sends, refunds, splits, bottles and staff against the demo
// back office.
#include "tickets/repository/ticket_repository_test_support.h"

#include "boxstore/failing_box.h"
#include "services/printing/pool_rig.h"
#include "support/backoffice_process.h"
#include "support/fake_clock.h"
#include "support/waits.h"

#include <QJsonArray>
#include <QLocale>
#include <QTest>

#include <QUuid>

using namespace quenla;
using namespace quenla::test;

namespace {

const QString kClosingToken = QStringLiteral("ticket-closing-test-token");

template <class T>
T closedOk(Got<Result<T>> got) {
    if (got.error) ADD_FAILURE() << thrown(got.error).message.toStdString();
    if (!got.value) return T{};
    if (!*got.value) {
        ADD_FAILURE() << got.value->error().toString().toStdString();
        return T{};
    }
    return **got.value;
}

bool closingSucceeded(const Got<Result<void>>& got) {
    if (got.value && !*got.value) ADD_FAILURE() << got.value->error().toString().toStdString();
    return got.value && got.value->has_value();
}

class ClosingAgainstBackoffice : public RepoFixture {
protected:
    void SetUp() override {
        RepoFixture::SetUp();
        backoffice.setArguments({QStringLiteral("--test-hooks"), QStringLiteral("--test-token"), kClosingToken});
        ASSERT_TRUE(backoffice.start()) << backoffice.output().toStdString();
        live = std::make_unique<Link>(settingsFor(backoffice.baseUrl()), local, *network, queue, &tokens);
    }
    TicketRepositoryImpl& repo() { return live->repo; }
    TicketModel there(const QString& uuid) { return *run(live->remote.getTicketById(uuid)).value; }
    // A ticket on the back office and in the cache, with one tea on its first guest.
    TicketModel ticketWithTea(const QString& number) {
        const TicketModel created = closedOk(run(repo().createTicket("in_the_institution", number, std::nullopt)));
        closedOk(run(repo().addProductToGuest(created.uuid, created.guests.at(0).uuid, 40, "Tea", 30, 2, std::nullopt, 1,
                                        false, "piece")));
        return *cached(created.uuid);
    }
    void failTicketWrites() {
        failing = std::make_shared<boxstore::FailingBox>(boxes.store().box("tickets"),
                                                         [](const boxstore::BoxWrite&) { return true; });
        boxes.store().replaceOpenBox("tickets", failing);
    }

    // The completions of the ticket the back office answered since its requests were cleared.
    int completionsSent(const QString& ticket) {
        int n = 0;
        for (const QJsonValue& r : backoffice.hook("GET", "requests")["requests"].toArray())
            if (r["method"].toString() == QLatin1String("PATCH") && r["path"].toString() == QStringLiteral("/tickets/%1/complete").arg(ticket))
                ++n;
        return n;
    }
    // Paid by a card charged here: its completion is owed from the start.
    Got<Result<TicketModel>> completeByCard(const QString& ticket) {
        return run(repo().completeTicket(ticket, "takeaway", "card", false, std::nullopt, 0, std::nullopt, false, false, true));
    }
    void answerAsUsual() {
        backoffice.hook("POST", "refuse", {{"routes", QJsonArray{}}});
        backoffice.hook("POST", "lose", {{"clear", true}});
        backoffice.hook("POST", "slow", {{"routes", QJsonArray{}}});
    }

    BackofficeProcess backoffice;
    LoggedIn tokens{kClosingToken, 1};
    std::unique_ptr<Link> live;
    std::shared_ptr<boxstore::FailingBox> failing;
};

// ---- a completion owed for money taken here ----

// A completion of money taken here that the back office answered busy, or not at all, and did not
// make is owed, closed here: it goes again soon, by the replay of that ticket alone, waiting out a
// Retry-After the back office asked for; not with the replay's 15 s round.
TEST_F(ClosingAgainstBackoffice, ACompletionOwedForMoneyTakenGoesAgainSoon) {
    FakeClock clock;
    const struct Row {
        const char* name;
        QJsonObject hook;  // "refuse" or "lose", what it is armed with
        bool lost;
        int retryAfter;    // the back office's ask, in seconds; 0: none
        int sentFirst;     // sent by the cashier's road: once more after a read showing it open, unless asked to wait
        bool asDate = false;  // the ask as an HTTP date, that many seconds on (a second more at most)
        bool owed = true;     // kept owed by the cashier's road; else made by it
    } rows[] = {
        {"answered 429, asked to wait no time",
         {{"routes", QJsonArray{QJsonObject{{"method", "PATCH"}, {"path", "/complete$"}, {"status", 429}, {"count", 1}, {"retryAfter", 0}}}}},
         false, 0, 2, false, false},
        {"answered 429, asked to wait 3 s",
         {{"routes", QJsonArray{QJsonObject{{"method", "PATCH"}, {"path", "/complete$"}, {"status", 429}, {"count", 1}, {"retryAfter", 3}}}}},
         false, 3, 1},
        {"answered 429, asked to wait until a date",
         {{"routes", QJsonArray{QJsonObject{{"method", "PATCH"}, {"path", "/complete$"}, {"status", 429}, {"count", 1}}}}}, false, 4, 1,
         true},
        {"answered 429, asked to wait 3 s, and the ticket not read back after it",
         {{"routes", QJsonArray{QJsonObject{{"method", "PATCH"}, {"path", "/complete$"}, {"status", 429}, {"count", 1}, {"retryAfter", 3}},
                                QJsonObject{{"method", "GET"}, {"path", "/tickets/[0-9a-f-]+$"}, {"status", 503}, {"count", 1}, {"skip", 1}}}}},
         false, 3, 1},
        {"answered 503, and 429 with a wait of 3 s on the read-back after it",
         {{"routes", QJsonArray{QJsonObject{{"method", "PATCH"}, {"path", "/complete$"}, {"status", 503}, {"count", 1}},
                                QJsonObject{{"method", "GET"}, {"path", "/tickets/[0-9a-f-]+$"}, {"status", 429}, {"count", 1}, {"skip", 1},
                                            {"retryAfter", 3}}}}},
         false, 3, 1},
        {"answered 503 twice", {{"routes", QJsonArray{QJsonObject{{"method", "PATCH"}, {"path", "/complete$"}, {"status", 503}, {"count", 2}}}}},
         false, 0, 2},
        {"no answer twice", {{"method", "PATCH"}, {"path", "/complete$"}, {"when", "before"}, {"count", 2}}, true, 0, 2},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const TicketModel t = ticketWithTea(QStringLiteral("51-%1").arg(++n));
        backoffice.hook("POST", "requests/clear");
        QJsonObject hook = row.hook;
        if (row.asDate) {
            QJsonArray routes = hook["routes"].toArray();
            QJsonObject route = routes.at(0).toObject();
            route["retryAfter"] = QLocale::c().toString(clock.now().toUTC().addSecs(row.retryAfter),
                                                        QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"));
            routes[0] = route;
            hook["routes"] = routes;
        }
        backoffice.hook("POST", row.lost ? "lose" : "refuse", hook);
        const TicketModel closed = closedOk(completeByCard(t.uuid));
        EXPECT_EQ(closed.status, TicketStatus::COMPLETED);
        EXPECT_EQ(repo().completionOwed(t.uuid), row.owed);
        EXPECT_EQ(completionsSent(t.uuid), row.sentFirst);
        if (!row.owed) {
            EXPECT_EQ(there(t.uuid).status, TicketStatus::COMPLETED);
            answerAsUsual();
            continue;
        }
        if (row.retryAfter > 0) {
            // Nothing goes before the wait the back office asked for, the replay's round neither.
            driveUntil(clock, [] { return false; }, (row.retryAfter - 1) * 1000);
            ASSERT_TRUE(run(repo().syncPendingTickets()).value);
            EXPECT_EQ(completionsSent(t.uuid), row.sentFirst);
            EXPECT_TRUE(repo().completionOwed(t.uuid));
        }
        EXPECT_TRUE(driveUntil(clock, [&] { return !repo().completionOwed(t.uuid); }, 10000)) << "not sent again soon";
        EXPECT_EQ(there(t.uuid).status, TicketStatus::COMPLETED);
        EXPECT_EQ(completionsSent(t.uuid), row.sentFirst + 1);
        answerAsUsual();
    }
}

// The quick resend of a completion owed for money taken asks the gate of kept sales first, as every
// road of them does: while the back office holds no shift for this register nothing goes (the
// replay's round takes it on once one is open); once the gate lets kept sales go, it goes, at
// start-up too.
TEST_F(ClosingAgainstBackoffice, AnOwedCompletionGoesAgainOnlyIntoAShiftTheBackOfficeHolds) {
    FakeClock clock;
    bool open = false;
    int asked = 0;
    repo().setSalesGate([&open, &asked]() -> QCoro::Task<bool> {
        ++asked;
        co_return open;
    });
    const TicketModel t = ticketWithTea("57");
    backoffice.hook("POST", "requests/clear");
    backoffice.hook("POST", "refuse",
                    {{"routes", QJsonArray{QJsonObject{{"method", "PATCH"}, {"path", "/complete$"}, {"status", 503}, {"count", 2}}}}});
    closedOk(completeByCard(t.uuid));
    ASSERT_TRUE(repo().completionOwed(t.uuid));
    const int sent = completionsSent(t.uuid);
    EXPECT_TRUE(driveUntil(clock, [&] { return asked > 0; }, 10000)) << "the gate not asked";
    driveUntil(clock, [] { return false; }, 70000);
    EXPECT_EQ(completionsSent(t.uuid), sent) << "sent into no shift the back office holds";
    EXPECT_TRUE(repo().completionOwed(t.uuid));
    answerAsUsual();

    open = true;
    const int askedBefore = asked;
    repo().sendOwedCompletions();
    EXPECT_TRUE(driveUntil(clock, [&] { return !repo().completionOwed(t.uuid); }, 10000));
    EXPECT_GT(asked, askedBefore);
    EXPECT_EQ(completionsSent(t.uuid), sent + 1);
    EXPECT_EQ(there(t.uuid).status, TicketStatus::COMPLETED);
}

// After a restart the replay sends the owed completion; answered busy there, it goes again soon
// too (waiting out the Retry-After), not only with the replay's next round.
TEST_F(ClosingAgainstBackoffice, AfterARestartAnOwedCompletionAnsweredBusyGoesAgainSoon) {
    FakeClock clock;
    const TicketModel t = ticketWithTea("55");
    backoffice.hook("POST", "lose", {{"method", "PATCH"}, {"path", "/complete$"}, {"when", "before"}, {"count", 2}});
    closedOk(completeByCard(t.uuid));
    ASSERT_TRUE(repo().completionOwed(t.uuid));
    // Killed before its own resend: what it knew in memory is gone; its disk stays.
    live.reset();
    answerAsUsual();
    live = std::make_unique<Link>(settingsFor(backoffice.baseUrl()), local, *network, queue, &tokens);
    backoffice.hook("POST", "requests/clear");
    backoffice.hook("POST", "refuse",
                    {{"routes", QJsonArray{QJsonObject{{"method", "PATCH"}, {"path", "/complete$"}, {"status", 429}, {"count", 1}, {"retryAfter", 2}}}}});
    ASSERT_TRUE(run(repo().syncPendingTickets()).value);
    ASSERT_TRUE(repo().completionOwed(t.uuid));
    EXPECT_EQ(completionsSent(t.uuid), 1);
    EXPECT_TRUE(driveUntil(clock, [&] { return !repo().completionOwed(t.uuid); }, 10000)) << "not sent again soon";
    EXPECT_EQ(completionsSent(t.uuid), 2);
    EXPECT_EQ(there(t.uuid).status, TicketStatus::COMPLETED);
    answerAsUsual();
}

// An owed completion answered 429 with a wait on its send by the replay's round (while its quick
// resend waits) or on the read-back before its quick resend: the wait is waited out, not spent by
// resends that each find it not yet over; nothing goes before it, and after it the completion
// goes, once.
TEST_F(ClosingAgainstBackoffice, AWaitAskedOfAnOwedCompletionIsWaitedOut) {
    FakeClock clock;
    const struct Row {
        const char* name;
        QJsonObject busy;        // the "refuse" rule answering 429 with a wait
        const char* busyMethod;  // the method of the request answered so
        bool byTheReplay;        // the replay's round meets it, else the quick resend
    } rows[] = {
        {"the replay's send answered 429, wait 40 s",
         {{"routes", QJsonArray{QJsonObject{{"method", "PATCH"}, {"path", "/complete$"}, {"status", 429}, {"count", 1}, {"retryAfter", 40}}}}},
         "PATCH", true},
        {"the quick resend's read-back answered 429, wait 30 s",
         {{"routes", QJsonArray{QJsonObject{{"method", "GET"}, {"path", "/tickets/[0-9a-f-]+$"}, {"status", 429}, {"count", 1}, {"retryAfter", 30}}}}},
         "GET", false},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const TicketModel t = ticketWithTea(QStringLiteral("56-%1").arg(++n));
        backoffice.hook("POST", "requests/clear");
        backoffice.hook("POST", "lose", {{"method", "PATCH"}, {"path", "/complete$"}, {"when", "before"}, {"count", 2}});
        closedOk(completeByCard(t.uuid));
        ASSERT_TRUE(repo().completionOwed(t.uuid));
        ASSERT_EQ(completionsSent(t.uuid), 2);
        backoffice.hook("POST", "refuse", row.busy);
        const auto answeredBusy = [&] {
            for (const QJsonValue& r : backoffice.hook("GET", "requests")["requests"].toArray())
                if (r["method"].toString() == QLatin1String(row.busyMethod) && r["status"].toInt() == 429) return true;
            return false;
        };
        if (row.byTheReplay) {
            ASSERT_TRUE(run(repo().syncPendingTickets()).value);
        }
        ASSERT_TRUE(driveUntil(clock, answeredBusy, 10000));
        const int sent = completionsSent(t.uuid);
        driveUntil(clock, [] { return false; }, 20000, 100);
        ASSERT_TRUE(run(repo().syncPendingTickets()).value);
        EXPECT_EQ(completionsSent(t.uuid), sent) << "sent again before the wait";
        EXPECT_TRUE(repo().completionOwed(t.uuid));
        EXPECT_TRUE(driveUntil(clock, [&] { return !repo().completionOwed(t.uuid); }, 120000, 100)) << "not sent after the wait";
        EXPECT_EQ(completionsSent(t.uuid), sent + 1);
        EXPECT_EQ(there(t.uuid).status, TicketStatus::COMPLETED);
        answerAsUsual();
    }
}

// Answered busy every time, it goes again a few times, each after a longer wait, then no more:
// the replay's round takes it on.
TEST_F(ClosingAgainstBackoffice, ACompletionRefusedBusyEveryTimeIsLeftToTheReplayAfterAFewTries) {
    FakeClock clock;
    const TicketModel t = ticketWithTea("52");
    backoffice.hook("POST", "requests/clear");
    backoffice.hook("POST", "refuse",
                    {{"routes", QJsonArray{QJsonObject{{"method", "PATCH"}, {"path", "/complete$"}, {"status", 503}}}}});
    closedOk(completeByCard(t.uuid));
    driveUntil(clock, [] { return false; }, 45000, 20);
    const int tried = completionsSent(t.uuid);
    EXPECT_GT(tried, 2) << "not sent again soon";
    driveUntil(clock, [] { return false; }, 45000, 20);
    EXPECT_EQ(completionsSent(t.uuid), tried) << "sent again without end";
    EXPECT_TRUE(repo().completionOwed(t.uuid));
    answerAsUsual();
    ASSERT_TRUE(run(repo().syncPendingTickets()).value);
    EXPECT_FALSE(repo().completionOwed(t.uuid));
    EXPECT_EQ(there(t.uuid).status, TicketStatus::COMPLETED);
}

// One sender of an owed completion at a time: while the cashier's send is out, the replay leaves
// it; while the replay's is out, the cashier's retry sends nothing. Made once, sent once.
TEST_F(ClosingAgainstBackoffice, AnOwedCompletionHasOneSenderAtATime) {
    FakeClock clock;
    // The next completion is made there and its answer held back, longer than the till waits.
    const auto holdTheAnswer = [&] {
        backoffice.hook("POST", "slow",
                        {{"routes", QJsonArray{QJsonObject{{"method", "PATCH"}, {"path", "/complete$"}, {"ms", 60000}, {"count", 1}}}}});
    };
    {
        SCOPED_TRACE("the cashier's send out, the replay runs");
        const TicketModel t = ticketWithTea("53");
        backoffice.hook("POST", "requests/clear");
        holdTheAnswer();
        const auto completing = started(repo().completeTicket(t.uuid, "takeaway", "card", false, std::nullopt, 0, std::nullopt,
                                                              false, false, true));
        ASSERT_TRUE(QTest::qWaitFor([&] { return completionsSent(t.uuid) == 1; }, kWaitBoundMs));
        ASSERT_TRUE(run(repo().syncPendingTickets()).value);
        EXPECT_EQ(completionsSent(t.uuid), 1) << "the replay sent it too";
        // The till gives up waiting, reads the ticket back and finds it made.
        ASSERT_TRUE(driveUntil(clock, [&] { return completing->has_value(); }, 60000, 20));
        ASSERT_TRUE(completing->value());
        EXPECT_FALSE(repo().completionOwed(t.uuid));
        EXPECT_EQ(completionsSent(t.uuid), 1);
        answerAsUsual();
    }
    {
        SCOPED_TRACE("the replay's send out, the cashier tries again");
        const TicketModel t = ticketWithTea("54");
        backoffice.hook("POST", "refuse",
                        {{"routes", QJsonArray{QJsonObject{{"method", "PATCH"}, {"path", "/complete$"}, {"status", 503}, {"count", 2}}}}});
        closedOk(completeByCard(t.uuid));
        ASSERT_TRUE(repo().completionOwed(t.uuid));
        answerAsUsual();
        backoffice.hook("POST", "requests/clear");
        holdTheAnswer();
        const auto replaying = started(repo().syncPendingTickets());
        ASSERT_TRUE(QTest::qWaitFor([&] { return completionsSent(t.uuid) == 1; }, kWaitBoundMs));
        const TicketModel again = closedOk(completeByCard(t.uuid));
        EXPECT_EQ(again.status, TicketStatus::COMPLETED);
        EXPECT_EQ(completionsSent(t.uuid), 1) << "the cashier's road sent it too";
        ASSERT_TRUE(driveUntil(clock, [&] { return replaying->has_value(); }, 60000, 20));
        answerAsUsual();
        ASSERT_TRUE(driveUntil(clock, [&] { return !repo().completionOwed(t.uuid); }, 60000, 20));
        EXPECT_EQ(completionsSent(t.uuid), 1);
        EXPECT_EQ(there(t.uuid).status, TicketStatus::COMPLETED);
    }
}

TEST_F(ClosingAgainstBackoffice, CompletingOnlineClosesTheTicketThereAndHere) {
    struct Row {
        const char* name;
        bool isCached;
        QString payType;
        std::optional<QList<PaymentLine>> payments;
        TicketPayType pay;
    };
    const Row rows[] = {
        {"cached, card", true, "card", std::nullopt, TicketPayType::CARD},
        {"cached, mixed takes the answer's pay type", true, "mixed",
         QList<PaymentLine>{{"cash", 30}, {"card", 30}}, TicketPayType::MIXED},
        {"not cached: the answer is kept", false, "cash", std::nullopt, TicketPayType::CASH},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const TicketModel before = ticketWithTea(QString::number(++n));
        if (!row.isCached) local.deleteTicket(before.uuid);

        const TicketModel done = closedOk(run(repo().completeTicket(before.uuid, "takeaway", row.payType, false, row.payments,
                                                              10, std::nullopt, true, true)));
        EXPECT_EQ(done.status, TicketStatus::COMPLETED);
        EXPECT_EQ(done.completedType, TicketCompletedType::PAID);
        EXPECT_EQ(done.type, TicketType::TAKEAWAY);
        EXPECT_EQ(done.payType, row.pay);
        EXPECT_EQ(done.payTypeCode, row.payType);
        EXPECT_EQ(done.discountPercent, 10);
        EXPECT_TRUE(done.closeAt);
        if (row.isCached) {
            EXPECT_EQ(done.guests, before.guests);
            EXPECT_EQ(done.number, before.number);
        }
        EXPECT_EQ(cached(before.uuid), done);

        const TicketModel theirs = there(before.uuid);
        EXPECT_EQ(theirs.status, TicketStatus::COMPLETED);
        EXPECT_EQ(theirs.discountPercent, 10);
        EXPECT_FALSE(local.getOfflineCompletionData(before.uuid));
        EXPECT_TRUE(pending().isEmpty());
    }
}

TEST_F(ClosingAgainstBackoffice, CancellingOnlineClosesTheTicketThereAndHere) {
    const TicketModel before = ticketWithTea("5");
    EXPECT_TRUE(closingSucceeded(run(repo().deleteTicket(before.uuid, QString("changed mind"), "guest_left"))));
    const TicketModel mine = *cached(before.uuid);
    EXPECT_EQ(mine.status, TicketStatus::CANCELED);
    EXPECT_EQ(mine.completedType, TicketCompletedType::GUEST_LEFT);
    EXPECT_EQ(mine.comment, "changed mind");
    EXPECT_TRUE(mine.closeAt);
    const TicketModel theirs = there(before.uuid);
    EXPECT_EQ(theirs.status, TicketStatus::CANCELED);
    EXPECT_EQ(theirs.completedType, TicketCompletedType::GUEST_LEFT);
    EXPECT_FALSE(local.getOfflineCompletionData("pending-cancel::" + before.uuid));
    EXPECT_TRUE(pending().isEmpty());

    // A second cancel of a completed ticket is refused there; nothing changes here.
    const TicketModel paid = ticketWithTea("6");
    closedOk(run(repo().completeTicket(paid.uuid, "takeaway", "cash", false, std::nullopt, 0, std::nullopt, true, true)));
    const TicketModel closed = *cached(paid.uuid);
    const auto refused = run(repo().deleteTicket(paid.uuid, std::nullopt, "staff_mistake"));
    ASSERT_TRUE(refused.value);
    EXPECT_EQ(*refused.value, Result<void>(std::unexpected(ServerFailure("Server error: Ticket is closed"))));
    EXPECT_EQ(cached(paid.uuid), closed);
    EXPECT_FALSE(local.getOfflineCompletionData("pending-cancel::" + paid.uuid));
}

TEST_F(ClosingAgainstBackoffice, KitchenSendsReachTheBackOffice) {
    const TicketModel t = ticketWithTea("7");
    const TicketProductModel tea = t.guests.at(0).products.at(0);
    const QList<RunnerProductPayload> lines{{tea.uuid, 40, 2, 1, {}}};
    EXPECT_TRUE(closingSucceeded(run(repo().sendToRunners(t.uuid, QString("hot"), lines))));
    const QList<QJsonObject> sent = *run(live->remote.getSentToRunners(t.uuid)).value;
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.at(0).value("uuid"), tea.uuid);
    EXPECT_EQ(sent.at(0).value("quantity"), 2);
    EXPECT_FALSE(local.getPendingRunnerData(t.uuid));
    EXPECT_TRUE(pending().isEmpty());
}

// A kitchen send whose answer was lost: read back from the kitchen's list of sent lines, it
// went, or it goes once more under its name; one send at the back office either way. The next
// send with other lines is a send of its own.
TEST_F(ClosingAgainstBackoffice, AKitchenSendRepeatedAfterALostAnswerIsCookedOnce) {
    struct Row {
        const char* name;
        QString when;  // the connection closes "before" the back office handles the send, or "after"
    };
    int n = 0;
    for (const Row& row : {Row{"lost before it arrived", "before"}, Row{"its answer lost", "after"}}) {
        SCOPED_TRACE(row.name);
        const TicketModel t = ticketWithTea(QStringLiteral("57-%1").arg(++n));
        const TicketProductModel& tea = t.guests.at(0).products.at(0);
        const QList<RunnerProductPayload> lines{{tea.uuid, tea.productId, 2, 1, {}}};
        backoffice.hook("POST", "lose", {{"method", "POST"}, {"path", "/runners$"}, {"when", row.when}, {"count", 1}});
        EXPECT_TRUE(closingSucceeded(run(repo().sendToRunners(t.uuid, QString("hot"), lines))));
        EXPECT_EQ(there(t.uuid).runners.size(), 1);
        EXPECT_EQ(run(live->remote.getSentToRunners(t.uuid)).value->size(), 1);
        EXPECT_FALSE(local.getPendingRunnerData(t.uuid));

        const QList<RunnerProductPayload> more{{tea.uuid, tea.productId, 1, 1, {}}};
        EXPECT_TRUE(closingSucceeded(run(repo().sendToRunners(t.uuid, QString("hot"), more))));
        EXPECT_EQ(there(t.uuid).runners.size(), 2);
    }
}

TEST_F(ClosingAgainstBackoffice, ARefundIsAddedHereAndARetryWithItsUuidIsNotASecondOne) {
    const TicketModel t = ticketWithTea("8");
    closedOk(run(repo().completeTicket(t.uuid, "takeaway", "cash", false, std::nullopt, 0, std::nullopt, true, true)));
    const QList<RefundProductPayload> lines{{"r1", t.guests.at(0).products.at(0).uuid, 1, 30, false}};
    const TicketRefundModel refund = closedOk(run(repo().refundTicket(t.uuid, "return", QString("cold"), lines, std::nullopt)));
    EXPECT_FALSE(refund.uuid.isEmpty());
    EXPECT_EQ(refund.reasonType, "return");
    ASSERT_EQ(cached(t.uuid)->refunds.size(), 1);
    EXPECT_EQ(cached(t.uuid)->refunds.at(0).uuid, refund.uuid);
    const TicketRefundModel again = closedOk(run(repo().refundTicket(t.uuid, "return", QString("cold"), lines, refund.uuid)));
    EXPECT_EQ(again.uuid, refund.uuid);
    EXPECT_EQ(there(t.uuid).refunds.size(), 1);
}

TEST_F(ClosingAgainstBackoffice, ASplitStoresTheOriginalAndTheNewTickets) {
    const TicketModel t = ticketWithTea("9");
    const TicketProductModel tea = t.guests.at(0).products.at(0);
    SplitTicketPayload payload;
    payload.splitedCurTicket = {t.uuid, {{t.guests.at(0).uuid, std::nullopt, {{tea.uuid, std::nullopt, 1, {}, {}}}}}};
    const QString newUuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    payload.splitedTickets << SplitNewTicketData{
        newUuid, "9-1", "2026-01-01T10:00:00.000Z", {{"split-guest", std::nullopt, {{"split-line", tea.uuid, 1, {}, {}}}}}};
    const SplitTicketResponse answer = closedOk(run(repo().splitTicket(payload, t.uuid)));
    ASSERT_EQ(answer.newTickets.size(), 1);
    EXPECT_EQ(cached(t.uuid), answer.originalTicket);
    EXPECT_EQ(cached(newUuid), answer.newTickets.at(0));
    EXPECT_EQ(answer.originalTicket.guests.at(0).products.at(0).quantity, 1);
    EXPECT_EQ(answer.newTickets.at(0).guests.at(0).products.at(0).uuid, "split-line");
}

// A split the back office made, whose answer came without the ticket and whose ticket could not be
// read after it, may have been made: never said failed, and the retry finds it made, once.
TEST_F(ClosingAgainstBackoffice, ASplitMadeWhoseTicketCannotBeReadAfterItIsJoinedNotMadeTwice) {
    const TicketModel t = ticketWithTea("9b");
    const TicketProductModel tea = t.guests.at(0).products.at(0);
    SplitTicketPayload payload;
    payload.splitedCurTicket = {t.uuid, {{t.guests.at(0).uuid, std::nullopt, {{tea.uuid, std::nullopt, 1, {}, {}}}}}};
    const QString newUuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    payload.splitedTickets << SplitNewTicketData{
        newUuid, "9b-1", "2026-01-01T10:00:00.000Z", {{"split-guest-b", std::nullopt, {{"split-line-b", tea.uuid, 1, {}, {}}}}}};
    backoffice.hook("POST", "lose", {{"method", "PATCH"}, {"path", "/split$"}, {"when", "bare"}, {"status", 200}, {"count", 1}});
    backoffice.hook("POST", "lose",
                    {{"method", "GET"}, {"path", QStringLiteral("^/tickets/%1$").arg(t.uuid)}, {"when", "before"}, {"count", 40}});
    const auto first = run(repo().splitTicket(payload, t.uuid));
    ASSERT_TRUE(first.value);
    ASSERT_FALSE(first.value->has_value()) << "the ticket was not read";
    EXPECT_TRUE(is<OutcomeUnknownFailure>(first.value->error())) << first.value->error().toString().toStdString();
    answerAsUsual();
    const SplitTicketResponse again = closedOk(run(repo().splitTicket(payload, t.uuid)));
    ASSERT_EQ(again.newTickets.size(), 1);
    EXPECT_EQ(again.newTickets.at(0).uuid, newUuid);
    EXPECT_EQ(there(t.uuid).guests.at(0).products.at(0).quantity, 1) << "split once";
}

// A split kept unsettled (its answer lost, its new ticket's read 404, the lists lost) is looked for
// later, after a restart, on the list of tickets of the time it went, not of now: its new ticket,
// whose read still answers 404, is on that list, so the split was made and goes no second time.
TEST_F(ClosingAgainstBackoffice, AKeptSplitIsLookedForOnTheListOfItsOwnTime) {
    FakeClock clock(QDateTime::currentDateTimeUtc());
    const TicketModel t = ticketWithTea("9c");
    const TicketProductModel tea = t.guests.at(0).products.at(0);
    SplitTicketPayload payload;
    payload.splitedCurTicket = {t.uuid, {{t.guests.at(0).uuid, std::nullopt, {{tea.uuid, std::nullopt, 1, {}, {}}}}}};
    const QString newUuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // As the split dialog names it: made now.
    payload.splitedTickets << SplitNewTicketData{newUuid, "9c-1", clock.now().toUTC().toString(Qt::ISODateWithMs),
                                                 {{"split-guest-c", std::nullopt, {{"split-line-c", tea.uuid, 1, {}, {}}}}}};
    backoffice.hook("POST", "requests/clear");
    backoffice.hook("POST", "lose", {{"method", "PATCH"}, {"path", "/split$"}, {"when", "after"}, {"count", 1}});
    backoffice.hook("POST", "lose", {{"method", "GET"}, {"path", "^/tickets$"}, {"when", "before"}, {"count", 100}});
    // The new ticket's own read answers 404 (a replica behind) all along.
    backoffice.hook("POST", "refuse",
                    {{"routes", QJsonArray{QJsonObject{{"method", "GET"}, {"path", "^/tickets/" + newUuid + "$"}, {"status", 404},
                                                       {"body", QJsonObject{{"message", "Ticket not found"}}}}}}});
    const auto first = run(repo().splitTicket(payload, t.uuid));
    ASSERT_TRUE(first.value && !first.value->has_value()) << "not said unknown";
    EXPECT_TRUE(is<OutcomeUnknownFailure>(first.value->error())) << first.value->error().toString().toStdString();
    backoffice.hook("POST", "lose", {{"clear", true}});

    // Half an hour on, after a restart, the cashier tries again, and again minutes later.
    clock.advance(30 * 60 * 1000);
    live = std::make_unique<Link>(settingsFor(backoffice.baseUrl()), local, *network, queue, &tokens);
    std::optional<Result<SplitTicketResponse>> again;
    for (int k = 0; k < 3 && !(again && *again); ++k) {
        clock.advance(TicketThereReader::kAbsentForMs + 1000);
        again = run(repo().splitTicket(payload, t.uuid)).value;
        ASSERT_TRUE(again);
        EXPECT_FALSE(!*again && !is<OutcomeUnknownFailure>(again->error())) << "said not made: " << again->error().toString().toStdString();
    }
    ASSERT_TRUE(*again) << again->error().toString().toStdString();
    ASSERT_EQ((*again)->newTickets.size(), 1);
    EXPECT_EQ((*again)->newTickets.at(0).uuid, newUuid);
    int splits = 0;
    for (const QJsonValue& r : backoffice.hook("GET", "requests")["requests"].toArray())
        splits += r["method"].toString() == QLatin1String("PATCH") && r["path"].toString() == "/tickets/" + t.uuid + "/split";
    EXPECT_EQ(splits, 1) << "sent again";
    answerAsUsual();
}

// A split, a refund or a bottle on its way when the till stops (made there, its answer never
// read) is on disk before it goes: the same change tried after the restart, under the same ids,
// reads it back first: the split and the refund are taken, the bottle (whose stamp another ticket
// could hold) may have been opened. None goes again blind nor is said failed.
TEST_F(ClosingAgainstBackoffice, AChangeOnItsWayWhenTheTillStopsIsReadBackAfterTheRestart) {
    const char* const roads[] = {"split", "refund", "exciseStamps"};
    int n = 0;
    for (const QString road : roads) {
        SCOPED_TRACE(road.toStdString());
        const TicketModel t = ticketWithTea(QStringLiteral("9d-%1").arg(++n));
        const TicketProductModel tea = t.guests.at(0).products.at(0);
        const bool split = road == u"split";
        const bool bottle = road == u"exciseStamps";
        const QString stamp = QStringLiteral("STAMP-ON-ITS-WAY-%1").arg(n);
        SplitTicketPayload payload;
        payload.splitedCurTicket = {t.uuid, {{t.guests.at(0).uuid, std::nullopt, {{tea.uuid, std::nullopt, 1, {}, {}}}}}};
        const QString newUuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        payload.splitedTickets << SplitNewTicketData{newUuid, QStringLiteral("9d-%1-1").arg(n),
                                                     QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs),
                                                     {{"split-guest-d" + newUuid, std::nullopt, {{"split-line-d" + newUuid, tea.uuid, 1, {}, {}}}}}};
        const QString refundUuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QList<RefundProductPayload> lines{{"r-" + refundUuid, tea.uuid, 1, 30, false}};
        if (!split) closedOk(run(repo().completeTicket(t.uuid, "takeaway", "cash", false, std::nullopt, 0, std::nullopt, true, true)));
        const auto act = [&](TicketRepositoryImpl& r) -> QCoro::Task<std::optional<QString>> {
            if (split) {
                auto splitting = r.splitTicket(payload, t.uuid);
                const Result<SplitTicketResponse> got = co_await std::move(splitting);
                if (!got) co_return "said " + got.error().toString();
                co_return got->newTickets.value(0).uuid == newUuid ? std::nullopt : std::optional<QString>("another split");
            }
            if (bottle) {
                auto opening = r.openBottle(stamp, tea.uuid, t.uuid);
                const Result<void> got = co_await std::move(opening);
                if (got || is<OutcomeUnknownFailure>(got.error())) co_return std::nullopt;
                co_return "said " + got.error().toString();
            }
            auto refunding = r.refundTicket(t.uuid, "return", QString(), lines, refundUuid);
            const Result<TicketRefundModel> got = co_await std::move(refunding);
            if (!got) co_return "said " + got.error().toString();
            co_return got->uuid == refundUuid ? std::nullopt : std::optional<QString>("another refund");
        };
        const auto madeThere = [&] {
            if (split) return run(live->remote.getTicketById(newUuid)).value.has_value();
            if (bottle) return run(live->remote.checkExciseStamp(stamp, t.uuid)).value.value_or(false);
            const auto read = run(live->remote.getTicketById(t.uuid)).value;
            return read && !read->refunds.isEmpty();
        };
        backoffice.hook("POST", "requests/clear");
        backoffice.hook("POST", "slow", {{"routes", QJsonArray{QJsonObject{{"method", "PATCH"}, {"path", "/" + road + "$"}, {"hold", true}}}}});
        auto going = act(repo());
        // The till stops here: what it wrote stays, its memory goes.
        const auto restarted = std::make_unique<Link>(settingsFor(backoffice.baseUrl()), local, *network, queue, &tokens);
        ASSERT_TRUE(QTest::qWaitFor(madeThere, kWaitBoundMs)) << "it never reached the back office";
        const auto again = run(act(restarted->repo));
        answerAsUsual();
        run(std::move(going));
        ASSERT_TRUE(again.value);
        EXPECT_FALSE(*again.value) << again.value->value_or(QString()).toStdString();
        int sent = 0;
        for (const QJsonValue& r : backoffice.hook("GET", "requests")["requests"].toArray())
            sent += r["method"].toString() == QLatin1String("PATCH") && r["path"].toString() == "/tickets/" + t.uuid + "/" + road;
        EXPECT_EQ(sent, 1) << "sent again";
        if (split) {
            EXPECT_EQ(there(t.uuid).guests.at(0).products.at(0).quantity, 1) << "split once";
        } else if (!bottle) {
            EXPECT_EQ(there(t.uuid).refunds.size(), 1);
        }
    }
}

TEST_F(ClosingAgainstBackoffice, BottlesStampsAndStaff) {
    const TicketModel t = ticketWithTea("10");
    const QString line = t.guests.at(0).products.at(0).uuid;
    EXPECT_FALSE(closedOk(run(repo().checkExciseStamp("STAMP-77", t.uuid))));
    EXPECT_TRUE(closingSucceeded(run(repo().openBottle("STAMP-77", line, t.uuid))));
    EXPECT_TRUE(closedOk(run(repo().checkExciseStamp("STAMP-77", t.uuid))));
    const QList<TicketStaffModel> staff = closedOk(run(repo().getStaffList()));
    ASSERT_EQ(staff.size(), 3);
    EXPECT_EQ(staff.at(1), (TicketStaffModel{2, "Ivan", "Cashier"}));
    // A ticket held a moment ago answered 404, and its stamp's check too: one 404 tells nothing,
    // so the bottle may have been opened; nothing is sent again.
    const auto missing = run(repo().openBottle("STAMP-78", line, "no-such-ticket"));
    ASSERT_TRUE(missing.value && !*missing.value);
    EXPECT_TRUE(is<OutcomeUnknownFailure>(missing.value->error())) << missing.value->error().toString().toStdString();
}

// Done on the back office but not stored here: still reported done, so nobody pays, refunds
// or splits a second time.
// The back office did it, but its answer came too late: the retry names the same ticket, so
// no second open ticket is left behind to block the Z report, and a completion is made once.
TEST_F(ClosingAgainstBackoffice, ARetryAfterALostAnswerMakesNoSecondTicket) {
    ApiSettings impatient = settingsFor(backoffice.baseUrl());
    impatient.receiveTimeoutMs = 300;
    Link hurried(impatient, local, *network, queue, &tokens);
    const auto slowly = [&](const char* method, const char* path) {
        backoffice.hook("POST", "slow", {{"routes", QJsonArray{QJsonObject{{"method", method}, {"path", path}, {"ms", 900}}}}});
    };
    const auto openWithNumber = [&](const QString& number) {
        const auto listed = run(live->remote.getTickets());  // kept: the loop reads inside it
        if (!listed.value) return -1;
        int n = 0;
        for (const TicketModel& t : *listed.value) n += t.number == number ? 1 : 0;
        return n;
    };

    // Create: past the time-out the new ticket is read back by its uuid, and the back office
    // has made it: done, one ticket.
    backoffice.hook("POST", "requests/clear");
    slowly("POST", "^/tickets$");
    const TicketModel retried = closedOk(run(hurried.repo.createTicket("takeaway", "77", std::nullopt)));
    backoffice.hook("POST", "slow", {{"routes", QJsonArray{}}});
    EXPECT_EQ(openWithNumber("77"), 1);
    EXPECT_EQ(cached(retried.uuid)->number, "77");

    closedOk(run(repo().addProductToGuest(retried.uuid, retried.guests.at(0).uuid, 40, "Tea", 30, 1, std::nullopt, 1, false,
                                    "piece")));
    // Complete: past the time-out the ticket is read back, and the back office has completed it.
    slowly("PATCH", "/complete$");
    const TicketModel closed = closedOk(run(hurried.repo.completeTicket(retried.uuid, "takeaway", "cash", false, std::nullopt,
                                                                  0, std::nullopt, false, false)));
    backoffice.hook("POST", "slow", {{"routes", QJsonArray{}}});
    const std::optional<qint64> firstId = there(retried.uuid).ticketId;
    ASSERT_TRUE(firstId);
    EXPECT_EQ(closed.status, TicketStatus::COMPLETED);
    EXPECT_EQ(there(retried.uuid).ticketId, firstId);
    EXPECT_EQ(openWithNumber("77"), 1);
}

// A creation whose outcome was not known keeps its names for the retry to join: the next creation
// of that kind at that table, after a restart too, reads it back and takes the ticket up, never a
// second one. It is taken up only while it is this sale's: of the same login and shift, open, and
// with nobody's lines on it; otherwise the next creation is a new open ticket under names of its own.
TEST_F(ClosingAgainstBackoffice, ACreationKeptUnknownIsTakenUpOnlyByASaleItCanBe) {
    QString scope = QStringLiteral("staff:3|shift:70");
    live->repo.setSaleScope([&scope] { return scope; });
    const struct Row {
        const char* name;
        // What happens between the lost creation and the next one, to the ticket it made there.
        std::function<void(const QString& made)> meanwhile;
        bool restarted;
        bool takenUp;
    } rows[] = {
        {"nothing: it is the same sale's", [](const QString&) {}, false, true},
        {"nothing, after a restart", [](const QString&) {}, true, true},
        {"closed there since", [&](const QString& made) {
             ASSERT_FALSE(runVoid(live->remote.deleteTicket(made, std::nullopt, QStringLiteral("guest_left"))));
         }, false, false},
        {"closed there since, after a restart", [&](const QString& made) {
             ASSERT_FALSE(runVoid(live->remote.deleteTicket(made, std::nullopt, QStringLiteral("guest_left"))));
         }, true, false},
        {"another till put its guest's lines on it", [&](const QString& made) {
             ASSERT_TRUE(run(live->remote.addProductToGuest(QStringLiteral("piece"), std::nullopt, there(made).guests.at(0).uuid, false,
                                                            30, 40, 1, made, QStringLiteral("Tea"), 1, std::nullopt))
                             .value);
         }, false, false},
        {"another cashier logged in", [&](const QString&) { scope = QStringLiteral("staff:4|shift:70"); }, false, false},
        {"the next shift, after a restart", [&](const QString&) { scope = QStringLiteral("staff:3|shift:71"); }, true, false},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        scope = QStringLiteral("staff:3|shift:70");
        const qint64 table = 500 + ++n;
        const QString lost = QStringLiteral("88-%1").arg(n);
        const QString next = QStringLiteral("89-%1").arg(n);
        backoffice.hook("POST", "requests/clear");
        backoffice.hook("POST", "lose", {{"method", "POST"}, {"path", "^/tickets$"}, {"when", "after"}, {"count", 1}});
        backoffice.hook("POST", "refuse",
                        {{"routes", QJsonArray{QJsonObject{{"method", "GET"}, {"path", "/tickets/[0-9a-f-]+$"}, {"status", 503}, {"count", 1}}}}});
        const auto unknown = run(repo().createTicket("in_the_institution", lost, table));
        ASSERT_TRUE(unknown.value && !*unknown.value) << "not said unknown";
        answerAsUsual();
        // The ticket the back office made, by the uuid the lost request named.
        QString made;
        for (const QJsonValue& r : backoffice.hook("GET", "requests")["requests"].toArray())
            if (r["method"].toString() == QLatin1String("POST") && r["path"].toString() == QLatin1String("/tickets"))
                made = r["body"]["uuid"].toString();
        ASSERT_EQ(there(made).number, lost);
        row.meanwhile(made);
        if (row.restarted) {
            live = std::make_unique<Link>(settingsFor(backoffice.baseUrl()), local, *network, queue, &tokens);
            live->repo.setSaleScope([&scope] { return scope; });
        }
        const TicketModel opened = closedOk(run(repo().createTicket("in_the_institution", next, table)));
        EXPECT_FALSE(isFinal(opened.status));
        EXPECT_FALSE(isFinal(there(opened.uuid).status));
        if (row.takenUp) {
            EXPECT_EQ(opened.uuid.toStdString(), made.toStdString()) << "a second ticket for one sale";
        } else {
            EXPECT_NE(opened.uuid.toStdString(), made.toStdString()) << "another sale's ticket handed to this one";
            EXPECT_EQ(opened.number, next);
            EXPECT_TRUE(std::ranges::all_of(there(opened.uuid).guests, [](const TicketGuestModel& g) { return g.products.isEmpty(); }));
        }
    }
}

// A completion whose connection closed without an answer is read back from the ticket: completed
// there, it is completed here with one completion sent; not there, it goes once more, and the
// back office completes it once.
TEST_F(ClosingAgainstBackoffice, ACompletionWhoseAnswerWasLostIsReadBack) {
    const struct Row {
        const char* name;
        const char* when;
    } rows[] = {{"handled, the answer lost", "after"}, {"lost before it was handled", "before"}};
    int n = 100;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const TicketModel before = ticketWithTea(QString::number(++n));
        backoffice.hook("POST", "requests/clear");
        backoffice.hook("POST", "lose", {{"method", "PATCH"}, {"path", "/complete$"}, {"count", 1}, {"when", row.when}});
        const auto first = run(repo().completeTicket(before.uuid, "takeaway", "cash", false, std::nullopt, 0, std::nullopt,
                                                     false, false));
        ASSERT_TRUE(first.value);
        EXPECT_TRUE(first.value->has_value()) << first.value->error().toString().toStdString();
        EXPECT_EQ(cached(before.uuid)->status, TicketStatus::COMPLETED);
        EXPECT_EQ(there(before.uuid).status, TicketStatus::COMPLETED);
        EXPECT_TRUE(pending().isEmpty());
        int completions = 0;
        for (const QJsonValue& r : backoffice.hook("GET", "requests")["requests"].toArray())
            if (r["method"].toString() == QLatin1String("PATCH") && r["path"].toString().endsWith(QLatin1String("/complete")) &&
                r["status"].toInt() == 200)
                ++completions;
        EXPECT_EQ(completions, 1);
    }
}

// A removal that took effect before its answer was lost is sent again by the transport and
// answered 404: it is done, here as there.
TEST_F(ClosingAgainstBackoffice, ARemovalAnswered404AfterItsAnswerWasLostIsDone) {
    enum class What { line, guest };
    const struct Row {
        const char* name;
        What what;
    } rows[] = {{"a line", What::line}, {"a guest", What::guest}};
    int n = 200;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const TicketModel before = ticketWithTea(QString::number(++n));
        const QString guest = row.what == What::guest ? closedOk(run(repo().addGuest(before.uuid))).uuid : before.guests.at(0).uuid;
        const QString line = before.guests.at(0).products.at(0).uuid;
        backoffice.hook("POST", "lose", {{"method", "DELETE"}, {"path", "^/tickets/"}, {"count", 1}, {"when", "after"}});
        const auto removed = row.what == What::line ? run(repo().deleteProduct(guest, line, before.uuid))
                                                    : run(repo().deleteGuest(guest, before.uuid));
        ASSERT_TRUE(removed.value);
        EXPECT_TRUE(removed.value->has_value()) << removed.value->error().message().toStdString();
        const auto holds = [&](const TicketModel& t) {
            for (const TicketGuestModel& g : t.guests) {
                if (row.what == What::guest && g.uuid == guest) return true;
                for (const TicketProductModel& p : g.products)
                    if (row.what == What::line && p.uuid == line) return true;
            }
            return false;
        };
        EXPECT_FALSE(holds(there(before.uuid)));
        EXPECT_FALSE(holds(*cached(before.uuid)));
        EXPECT_TRUE(pending().isEmpty());
    }
}

TEST_F(ClosingAgainstBackoffice, DoneThereButNotStoredHereIsStillDone) {
    const TicketModel paid = ticketWithTea("11");
    const TicketModel cancelled = ticketWithTea("12");
    const TicketModel refunded = ticketWithTea("13");
    closedOk(run(repo().completeTicket(refunded.uuid, "takeaway", "cash", false, std::nullopt, 0, std::nullopt, true, true)));
    const TicketModel split = ticketWithTea("14");
    failTicketWrites();

    const TicketModel done = closedOk(run(repo().completeTicket(paid.uuid, "takeaway", "card", false, std::nullopt, 0,
                                                          std::nullopt, true, true)));
    EXPECT_EQ(done.status, TicketStatus::COMPLETED);
    EXPECT_EQ(there(paid.uuid).status, TicketStatus::COMPLETED);

    EXPECT_TRUE(closingSucceeded(run(repo().deleteTicket(cancelled.uuid, std::nullopt, "guest_left"))));
    EXPECT_EQ(there(cancelled.uuid).status, TicketStatus::CANCELED);

    const QList<RefundProductPayload> lines{{"r1", refunded.guests.at(0).products.at(0).uuid, 1, 30, false}};
    const TicketRefundModel refund = closedOk(run(repo().refundTicket(refunded.uuid, "return", std::nullopt, lines, std::nullopt)));
    EXPECT_EQ(there(refunded.uuid).refunds.size(), 1);
    EXPECT_EQ(there(refunded.uuid).refunds.at(0).uuid, refund.uuid);

    SplitTicketPayload payload;
    const TicketProductModel tea = split.guests.at(0).products.at(0);
    payload.splitedCurTicket = {split.uuid, {{split.guests.at(0).uuid, std::nullopt, {{tea.uuid, std::nullopt, 1, {}, {}}}}}};
    payload.splitedTickets << SplitNewTicketData{QUuid::createUuid().toString(QUuid::WithoutBraces), "14-1",
                                                 "2026-01-01T10:00:00.000Z", {}};
    const SplitTicketResponse answer = closedOk(run(repo().splitTicket(payload, split.uuid)));
    EXPECT_EQ(answer.newTickets.size(), 1);

    EXPECT_GT(failing->failedWrites(), 0);
    EXPECT_TRUE(pending().isEmpty());  // nothing recorded for a replay: it is all done there
}

}  // namespace
