/*
 * Runs the wait for a ticket's fiscal data end to end: the notifier listens on a real WebSocket
 * channel, fetches over HTTP from a back office process and polls by a fake clock. Tests start a
 * wait as a coroutine, drive it with server events or clock steps, then check the result, the
 * notifier's state and the number of requests the server counted. The channel must be connected
 * before the wait if events are to be heard, and the wait must run before its event is emitted.
 * Log lines are the synchronisation signal, so rewording them in the notifier or the channel
 * breaks the helpers here.
 */
#include "core/network/session_cut_off.h"
#include "data/datasources/remote/ticket_remote_data_source.h"
#include "presentation/providers/fiscal_receipt_provider.h"
#include "presentation/providers/fiscal_status_providers.h"
#include "services/websocket/websocket_service.h"
#include "session/shifts/shift_test_support.h"
#include "support/backoffice_process.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

using namespace quenla;
using namespace quenla::test;
using namespace std::chrono_literals;

namespace {

// One token for all three parties: the server accepts it, the HTTP client sends it through the
// interceptor, and the channel connects with it.
const QString kToken = QStringLiteral("fiscal-wait-access-token");

// Turns a task into a value that can be polled: out stays empty while the wait runs and is set
// once it ends. QCoro tasks start at once, so the code up to the first real suspension has run
// when this returns. The caller's optional is written through a reference and must outlive the
// coroutine.
QCoro::Task<void> into(QCoro::Task<bool> task, std::optional<bool>& out) {
    out = co_await std::move(task);
}

// The wait against the demo back office, which holds fiscal data back until told. The push
// channel is the real one; time moves only on the fake clock.
class FiscalWaitTest : public ::testing::Test {
protected:
    // Builds the chain from the server upwards, because each object needs the one before it: the
    // base address is known only once the server has started. The last hook call defers fiscal
    // data, so a fetch finds nothing until a test posts "fiscalise" for its ticket.
    void SetUp() override {
        server.setArguments({QStringLiteral("--test-hooks"), QStringLiteral("--test-token"), kToken});
        ASSERT_TRUE(server.start()) << server.output().toStdString();
        client = std::make_unique<ApiClient>(settingsFor(server.baseUrl()));
        client->setupAuthInterceptor(tokens, cutOff);
        tickets = std::make_unique<TicketRemoteDataSourceImpl>(*client);
        channel = std::make_unique<WebSocketService>(WebSocketService::Settings{server.baseUrl(), 200});
        notifier = std::make_unique<FiscalReceiptNotifier>(*tickets, *channel);
        server.hook("POST", "fiscal", {{"deferred", true}});
    }

    // The 20000 ms here and in the other qWaitFor calls is a limit in real time for real network
    // traffic; it does not move the fake clock.
    void connectChannel() {
        channel->connect(kToken);
        ASSERT_TRUE(QTest::qWaitFor([&] { return channel->isConnected(); }, 20000));
    }

    // A completed ticket of the back office.
    QString paidTicket() {
        const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QString guest = QUuid::createUuid().toString(QUuid::WithoutBraces);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and does not compile
        // in a function that returns a QString.
        EXPECT_TRUE(run(tickets->createTicket(4, QStringLiteral("21"), QStringLiteral("in_the_institution"), uuid, guest)).value);
        EXPECT_TRUE(run(tickets->addProductToGuest(QStringLiteral("piece"), std::nullopt, guest, false, 40, 8, 2, uuid,
                                                   QStringLiteral("Tea"), std::nullopt, QStringLiteral("line-1"))).value);
        EXPECT_TRUE(run(tickets->completeTicket(std::nullopt, true, QStringLiteral("CASH"), std::nullopt, true, 0, false,
                                                QStringLiteral("IN_THE_INSTITUTION"), uuid)).value);
        return uuid;
    }

    // Asks the server for its own count, which also shows requests the notifier never logged. A
    // ticket that was never asked for has no entry, and toInt() turns that into 0.
    int requestsFor(const QString& uuid) {
        return server.hook("GET", "fiscal-requests")["requests"].toObject()[uuid].toInt();
    }
    // The payload becomes the only element of the argument list, so a test can send any JSON
    // value, even one that is not an object.
    void serverEmit(const QString& event, const QJsonValue& payload) {
        server.hook("POST", "emit", {{"event", event}, {"args", QJsonArray{payload}}});
    }
    // Lets every fetch that is due start and end before time moves on.
    void settle() {
        // A fetch logs one start line and exactly one of three end lines, so equal counts mean
        // that none is under way. Both counts run over the whole captured log, which is why the
        // start and end lines must stay in it for the length of a test.
        const auto count = [&](const QString& part) { return logs.lines().filter(part).size(); };
        const auto started = [&] { return count(QStringLiteral("Creating fiscal receipt for ticket")); };
        const auto ended = [&] {
            return count(QStringLiteral("Fiscal data not yet available for ticket")) +
                   count(QStringLiteral("Fiscal data received")) + count(QStringLiteral("Error fetching fiscal data"));
        };
        // Handling the end of one fetch may start another. The loop therefore repeats until a full
        // pass, with events processed before and after the wait, has started nothing new.
        for (;;) {
            const auto before = started();
            QCoreApplication::processEvents();
            EXPECT_TRUE(QTest::qWaitFor([&] { return started() == ended(); }, 20000));
            QCoreApplication::processEvents();
            if (started() == before) break;
        }
    }
    // Moves time in steps of 100 ms and settles after each, so a fetch ends at the fake moment it
    // began and the next poll is timed from there. One big jump could run past several timers
    // while a reply is still on its way. Amounts are rounded up to full steps: 250 would move the
    // clock by 300.
    void advance(qint64 ms) {
        settle();
        for (qint64 done = 0; done < ms; done += 100) {
            clock.advance(100);
            settle();
        }
    }
    // Emits a marker event and waits until the channel logged it, so everything before it arrived.
    void delivered() {
        // Relies on the channel handing over events in the order they were emitted.
        serverEmit(QStringLiteral("marker"), QJsonObject{});
        ASSERT_TRUE(QTest::qWaitFor([&] { return logs.contains(QStringLiteral("Received event \"marker\"")); }, 20000));
        // The marker lines are removed so that a second call waits for its own marker instead of
        // finding the old one. The fetch lines that settle() counts are left alone.
        logs.removeIf([](const QString& l) { return l.contains(QStringLiteral("Received event \"marker\"")); });
        settle();
    }

    // Members are destroyed from the last to the first: the notifier goes before the channel and
    // data source it was built on, the client before the tokens and cut-off given to its
    // interceptor, and the server, clock and log capture go last. Keep this order when adding
    // members.
    LogCapture logs;
    FakeClock clock;
    BackofficeProcess server;
    LoggedIn tokens{kToken, 1};
    SessionCutOff cutOff;
    std::unique_ptr<ApiClient> client;
    std::unique_ptr<TicketRemoteDataSourceImpl> tickets;
    std::unique_ptr<WebSocketService> channel;
    std::unique_ptr<FiscalReceiptNotifier> notifier;
};

// Checks that only a well-formed event for the awaited ticket ends the wait, that it leads to a
// single request, and that later events are ignored.
TEST_F(FiscalWaitTest, EventOfTheTicketFetchesItsFiscalData) {
    connectChannel();
    const QString uuid = paidTicket();
    std::optional<bool> result;
    auto waiting = into(notifier->waitForFiscalizationAndFetch(uuid, 8s), result);
    EXPECT_TRUE(logs.contains(QStringLiteral("FiscalReceiptNotifier: WebSocket connected: true")));

    // Events that are not this ticket's: another ticket, no map, a ticket id of the wrong kind.
    serverEmit(QStringLiteral("ticketFiscalized"), QJsonObject{{"ticketUuid", "another-ticket"}});
    // A bare string, although it is the right ticket's id: only an object with a ticket key
    // counts.
    serverEmit(QStringLiteral("ticketFiscalized"), QJsonValue(uuid));
    serverEmit(QStringLiteral("ticketFiscalized"), QJsonObject{{"ticketUuid", 42}});
    serverEmit(QStringLiteral("ticketFiscalizationFailed"), QJsonObject{{"uuid", "another-ticket"}, {"error", "x"}});
    // The right ticket this time, but the error code is a number instead of a string. The event is
    // reported in the log and the wait goes on.
    serverEmit(QStringLiteral("ticketFiscalizationFailed"), QJsonObject{{"uuid", uuid}, {"errorCode", 7}});
    delivered();
    EXPECT_FALSE(result);
    // Malformed events leave a log line only; the state's error stays empty, so the user sees no
    // failure while the wait is still running.
    EXPECT_TRUE(logs.contains(QStringLiteral("Error processing fiscalization event: ")));
    EXPECT_TRUE(logs.contains(QStringLiteral("Error processing fiscalization failed event: ")));
    EXPECT_EQ(requestsFor(uuid), 0);
    EXPECT_EQ(notifier->state().error, std::nullopt);
    // 7000 ms stays below the 8 s time-out, so neither polling nor the end of the wait can explain
    // a result here.
    advance(7000);
    EXPECT_FALSE(result);

    // The ticket's own event, under the second key that names a ticket.
    server.hook("POST", "fiscal", {{"fiscalise", uuid}});
    // The data was released first, since an event leads to one fetch and no second try.
    serverEmit(QStringLiteral("ticketFiscalized"), QJsonObject{{"ticket_uuid", uuid}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 20000));
    EXPECT_EQ(result, true);
    const FiscalReceiptState& s = notifier->state();
    EXPECT_TRUE(s.isSuccess);
    EXPECT_TRUE(s.belongsTo(uuid));
    EXPECT_FALSE(s.belongsTo(QStringLiteral("another-ticket")));
    ASSERT_TRUE(s.fiscalUrl);
    EXPECT_TRUE(s.fiscalUrl->startsWith(QStringLiteral("https://receipts.example.test/check/")));
    EXPECT_TRUE(s.fiscalNumber);
    EXPECT_TRUE(s.receiptNumber);
    EXPECT_EQ(s.error, std::nullopt);
    ASSERT_EQ(s.taxGroups.size(), 1);
    EXPECT_EQ(s.taxGroups.at(0).letter, QStringLiteral("A"));
    EXPECT_EQ(requestsFor(uuid), 1);

    // The handlers are gone: a repeat of the event fetches nothing.
    serverEmit(QStringLiteral("ticketFiscalized"), QJsonObject{{"ticketUuid", uuid}});
    delivered();
    // 20 s is longer than the 8 s time-out plus 10 s of polling, so a timer left over from the
    // finished wait would show up as a second request.
    advance(20000);
    EXPECT_EQ(requestsFor(uuid), 1);
}

// A failure event gives the final answer by itself: the wait ends with false and no request is
// sent. The tickets need not exist in the back office, so random ids are enough.
TEST_F(FiscalWaitTest, FailureEventEndsTheWaitWithItsText) {
    connectChannel();
    struct Case {
        QJsonObject payload;
        QString error;
    };
    // The text is "error", or "Fiscalization failed" when that key is absent, followed by the code
    // in brackets if there is one. So a lone code "503" gives "Fiscalization failed (Code: 503)".
    const QList<Case> cases = {
        {{{"error", "ПРРО недоступний"}, {"errorCode", "E17"}}, QStringLiteral("ПРРО недоступний (Code: E17)")},
        {{{"error", "Signing refused"}}, QStringLiteral("Signing refused")},
        {{}, QStringLiteral("Fiscalization failed")},
        {{{"errorCode", "503"}}, QStringLiteral("Fiscalization failed (Code: 503)")},
    };
    // All cases share one notifier, so each wait also has to replace the error and ticket left by
    // the case before it.
    for (const Case& c : cases) {
        const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        std::optional<bool> result;
        auto waiting = into(notifier->waitForFiscalizationAndFetch(uuid, 8s), result);
        QJsonObject payload = c.payload;
        payload.insert(QStringLiteral("uuid"), uuid);
        serverEmit(QStringLiteral("ticketFiscalizationFailed"), payload);
        ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 20000)) << c.error.toStdString();
        EXPECT_EQ(result, false);
        EXPECT_EQ(notifier->state().error, c.error);
        EXPECT_FALSE(notifier->state().isSuccess);
        EXPECT_TRUE(notifier->state().belongsTo(uuid));
        EXPECT_EQ(requestsFor(uuid), 0) << c.error.toStdString();
    }
}

// Covers the fallback when the channel is up but silent: 8 s of listening, then ten polling
// attempts, then failure.
TEST_F(FiscalWaitTest, NoEventPollsOnceASecondForTenSecondsMore) {
    connectChannel();
    const QString uuid = paidTicket();
    std::optional<bool> result;
    auto waiting = into(notifier->waitForFiscalizationAndFetch(uuid, 8s), result);
    advance(7900);
    EXPECT_EQ(requestsFor(uuid), 0);
    // The time-out passes: an attempt at once, then one a second.
    for (int second = 0; second < 10; ++second) {
        // The first step goes from 7900 to 8400 ms, just past the time-out at 8000. Later checks
        // fall at 9400, 10400 and so on up to 17400, between two attempts, so a small shift in
        // timing does not change the count.
        advance(second == 0 ? 500 : 1000);
        EXPECT_EQ(requestsFor(uuid), second + 1) << "second " << second;
        EXPECT_FALSE(result);
    }
    // The event is no longer listened to.
    serverEmit(QStringLiteral("ticketFiscalized"), QJsonObject{{"ticketUuid", uuid}});
    delivered();
    EXPECT_EQ(requestsFor(uuid), 10);
    // Now at 18400 ms, past the end of the ten seconds of polling: the wait ends without an
    // eleventh request.
    advance(1000);
    ASSERT_TRUE(result);
    EXPECT_FALSE(*result);
    EXPECT_EQ(requestsFor(uuid), 10);
    // The message names the polling time only, not the 18 s spent in total.
    EXPECT_EQ(notifier->state().error, QStringLiteral("Fiscal data not available within 10 seconds"));
    EXPECT_TRUE(logs.contains(QStringLiteral("Polling timeout after 10 attempts")));
}

// Without a connection there is nothing to listen to, so polling starts at once and the 8 s are
// its whole budget instead of a prelude to ten more.
TEST_F(FiscalWaitTest, WithoutThePushChannelItPollsForTheWholeTimeout) {
    // Never connected: polling alone, no handlers.
    const QString lost = paidTicket();
    std::optional<bool> result;
    auto waiting = into(notifier->waitForFiscalizationAndFetch(lost, 8s), result);
    EXPECT_TRUE(logs.contains(QStringLiteral("FiscalReceiptNotifier: WebSocket connected: false")));
    // Attempts fall at 0, 1000 and so on up to 7000 ms, which makes 8; the ninth second lets the
    // wait run out.
    advance(9000);
    ASSERT_TRUE(result);
    EXPECT_FALSE(*result);
    EXPECT_EQ(requestsFor(lost), 8);
    EXPECT_EQ(notifier->state().error, QStringLiteral("Fiscal data not available within 8 seconds"));

    // Fiscalised while polling: the next attempt gets the data.
    const QString found = paidTicket();
    // Without the reset the first wait's false would still be there and look like the second one's
    // answer.
    result.reset();
    auto again = into(notifier->waitForFiscalizationAndFetch(found, 8s), result);
    advance(2500);
    // Attempts at 0, 1000 and 2000 ms; the fourth, at 3000, comes after the data is released. The
    // error is already set while the wait still runs, so an error in the state does not mean that
    // polling is over.
    EXPECT_EQ(requestsFor(found), 3);
    EXPECT_EQ(notifier->state().error, QStringLiteral("Fiscal data not yet available"));
    server.hook("POST", "fiscal", {{"fiscalise", found}});
    advance(1000);
    EXPECT_EQ(result, true);
    EXPECT_EQ(requestsFor(found), 4);
    EXPECT_TRUE(notifier->state().isSuccess);
    EXPECT_TRUE(logs.contains(QStringLiteral("Fiscal data available after 4 attempts")));
}

// The data is still deferred when the event arrives. The one fetch finds nothing and ends the
// wait, with the text of a fetch and not that of a time-out.
TEST_F(FiscalWaitTest, EventThenNoFiscalUrlEndsWithoutPolling) {
    connectChannel();
    const QString uuid = paidTicket();
    std::optional<bool> result;
    auto waiting = into(notifier->waitForFiscalizationAndFetch(uuid, 8s), result);
    serverEmit(QStringLiteral("ticketFiscalized"), QJsonObject{{"ticketUuid", uuid}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 20000));
    EXPECT_EQ(result, false);
    EXPECT_EQ(notifier->state().error, QStringLiteral("Fiscal data not yet available"));
    // Longer than time-out and polling together (18 s), to show that neither follows.
    advance(20000);
    EXPECT_EQ(requestsFor(uuid), 1);
}

TEST_F(FiscalWaitTest, NewWaitClearsThePreviousTicketAndFeedsTheOfflineFlag) {
    connectChannel();
    state::ProviderContainer container;
    // The fixture's unique_ptr stays the owner; the empty deleter keeps the container from
    // deleting the notifier a second time.
    container.overrideWith(fiscalReceiptProvider, std::shared_ptr<FiscalReceiptNotifier>(notifier.get(), [](auto*) {}));
    FiscalOfflineNotifier& offline = container.read(fiscalOfflineProvider);
    EXPECT_FALSE(offline.state());

    // Registered offline: its number has three groups of digits.
    const QString first = paidTicket();
    server.hook("POST", "fiscal", {{"fiscalise", first}, {"offline", true}});
    std::optional<bool> result;
    auto waiting = into(notifier->waitForFiscalizationAndFetch(first, 8s), result);
    // "uuid" is the third key under which this event may name its ticket, after "ticketUuid" and
    // "ticket_uuid".
    serverEmit(QStringLiteral("ticketFiscalized"), QJsonObject{{"uuid", first}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 20000));
    ASSERT_EQ(result, true);
    EXPECT_TRUE(isOfflineNumber(notifier->state().receiptNumber)) << notifier->state().receiptNumber->toStdString();
    EXPECT_TRUE(offline.state());

    // The next wait forgets the first ticket's data at once; a wait without data keeps the flag.
    const QString second = paidTicket();
    result.reset();
    auto next = into(notifier->waitForFiscalizationAndFetch(second, 8s), result);
    // No event has been processed since the wait began, so the clearing must happen in its first,
    // synchronous part.
    const FiscalReceiptState& s = notifier->state();
    EXPECT_TRUE(s.belongsTo(second));
    EXPECT_FALSE(s.isSuccess);
    EXPECT_EQ(s.receiptNumber, std::nullopt);
    EXPECT_EQ(s.fiscalNumber, std::nullopt);
    EXPECT_EQ(s.fiscalUrl, std::nullopt);
    EXPECT_TRUE(s.taxGroups.isEmpty());
    // An absent receipt number says nothing about online or offline, so the flag keeps its last
    // value until a new number arrives.
    EXPECT_TRUE(offline.state());

    // An online number clears the flag.
    server.hook("POST", "fiscal", {{"fiscalise", second}});
    serverEmit(QStringLiteral("ticketFiscalized"), QJsonObject{{"ticketUuid", second}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 20000));
    ASSERT_EQ(result, true);
    EXPECT_FALSE(isOfflineNumber(notifier->state().receiptNumber));
    EXPECT_FALSE(offline.state());
}

}  // namespace
