#include "core/utils/outside_text.h"
#include "services/terminals/pos_terminal_service.h"

#include "support/fake_clock.h"
#include "support/log_capture.h"
#include "support/task_result.h"
#include "terminals/fake_bank_terminal.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace quenla {
namespace {

using test::FakeBankTerminal;
using test::TestCard;

// Both texts come with success false, yet neither is a plain decline. The first follows silence or
// a lost link after the request, the second an approval for a sum other than the one asked.
const QString kUnknown = QString::fromLatin1(PosTerminalPurchaseResponse::kOutcomeUnknown);
const QString kOtherAmount = QString::fromLatin1(PosTerminalPurchaseResponse::kApprovedOtherAmount);

// The NUL is added by hand, since a QByteArray made from a C string leaves its terminator out.
QByteArray nulEnded(const char* json) { return QByteArray(json) + QByteArray(1, '\0'); }

// Whole frames are compared byte for byte, so key order, spacing and the ending are part of what
// the tests fix.
const QByteArray kIdentify = nulEnded(R"({"method":"ServiceMessage","step":0,"params":{"msgType":"identify"}})");
const QByteArray kPing = nulEnded(R"({"method":"PingDevice","step":0})");

// reference(2) is 35 zeros followed by a 2. Expected references count from 1 in each test: where a
// terminal id is asked for before a purchase, the id request has 1 and the purchase 2.
QString reference(int n) { return QString::number(n).rightJustified(36, QLatin1Char('0')); }

// A-Bank frames end with a line feed, those of the other bank kinds with a NUL. The fake has to be
// built with the same ending as the device it plays.
FakeBankTerminal::Dialect dialectOf(PosTerminalProvider kind) {
    return kind == PosTerminalProvider::abank ? FakeBankTerminal::Dialect::lineFeed : FakeBankTerminal::Dialect::nul;
}

// A started operation that may still be suspended. The slot is shared with keep(), so it stays
// valid whether the test or the coroutine lets go first, and it is empty until the operation has
// ended with a value or an error.
template <class T>
struct Running {
    std::shared_ptr<std::optional<test::Got<T>>> got = std::make_shared<std::optional<test::Got<T>>>();
    bool done() const { return got->has_value(); }
};

// Both parameters are taken by value, so they live in the coroutine's frame while it is suspended.
// References would dangle as soon as start() had returned.
template <class T>
QCoro::Task<void> keep(QCoro::Task<T> task, std::shared_ptr<std::optional<test::Got<T>>> out) {
    *out = co_await test::capture(std::move(task));
}

// The purchase, then at once (before the event loop runs on) what the terminal has received.
QCoro::Task<PosTerminalPurchaseResponse> purchaseThenLook(PosTerminalService* service, PosTerminalDevice device,
                                                          PosTerminalPurchaseRequest request, FakeBankTerminal* fake,
                                                          QList<QJsonObject>* seen) {
    // device and request belong to this coroutine's frame and so stay alive until the purchase has
    // ended, however purchase() takes them.
    QCoro::Task<PosTerminalPurchaseResponse> run = service->purchase(device, request);
    PosTerminalPurchaseResponse result = co_await std::move(run);
    fake->readNow();
    *seen = fake->requests();
    co_return result;
}

// Fixture that owns the service, the fakes it talks to, the fake clock and the operations under
// way. The service's signals are appended to lists in order of arrival, so a test can compare a
// whole sequence of events and notice one too many as well as one missing.
class BankTerminalTest : public ::testing::Test {
public:
    BankTerminalTest() {
        QObject::connect(&service, &PosTerminalService::connectionStatus,
                         [this](const PosTerminalConnectionStatus& s) { events.append(s); });
        QObject::connect(&service, &PosTerminalService::debugLogs, [this](const QString& line) { debug.append(line); });
        QObject::connect(&service, &PosTerminalService::messages, [this](const PosTerminalMessage& m) { messages.append(m); });
    }
    // Fakes are held by pointer, so a returned reference stays good when a later call makes the
    // vector grow.
    FakeBankTerminal& addFake(PosTerminalProvider kind, const QString& tid = QStringLiteral("12345678;1")) {
        fakes.push_back(std::make_unique<FakeBankTerminal>(dialectOf(kind), tid));
        return *fakes.back();
    }
    // The id is what makes a device the same one to the service. Two fakes described with one id
    // are a device that has moved: connecting to the second replaces the socket to the first.
    // Devices meant to be connected side by side need different ids.
    PosTerminalDevice deviceFor(const FakeBankTerminal& fake, PosTerminalProvider kind, const QString& id = "b1") {
        PosTerminalDevice d;
        d.id = id;
        d.name = QStringLiteral("Counter");
        d.provider = kind;
        d.host = QStringLiteral("127.0.0.1");
        d.port = fake.port();
        return d;
    }

    // Turns the event loop without moving the fake clock. An exchange over sockets needs several
    // turns, as each side has to see the other's bytes before it can reply, so a single call would
    // leave it half done. A turn with nothing to do returns early.
    static void settle() {
        for (int i = 0; i < 30; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    }
    // Moves the fake clock on in small steps, letting the sockets talk.
    void runFor(qint64 ms) {
        // Settling before each step lets an answer already on its way arrive ahead of a time limit
        // that the step may reach. Time moves in whole steps, so runFor(120) advances the clock by
        // 150 ms.
        for (qint64 t = 0; t < ms; t += 50) {
            settle();
            clock.advance(50);
        }
        settle();
    }
    // After an unknown outcome of a dialect that names no sale: the terminal's late decline.
    void settleLateAnswer(PosTerminalProvider kind, FakeBankTerminal& fake) {
        // A-Bank answers carry the reference of their sale, so the next purchase there can start
        // without a late answer having come first.
        if (kind == PosTerminalProvider::abank) return;
        // No purchase is waiting for this answer any more. It has to be matched to the sale the
        // service remembers as unresolved, and being an error it settles that sale as declined.
        fake.send({QJsonObject{{"method", "Purchase"}, {"step", 1}, {"error", true}, {"errorDescription", "Timed out"}}});
        runFor(500);
        PosTerminalDevice device;
        device.id = QStringLiteral("b1");
        device.provider = kind;
        EXPECT_EQ(service.unresolvedSale(device), std::nullopt) << "the late answer settled nothing";
    }
    // QCoro tasks start eagerly: the operation has already run up to its first suspension when
    // this returns. The wrapping task is stored in _tasks, so its handle lives as long as the
    // fixture even if the test drops the Running.
    template <class T>
    Running<T> start(QCoro::Task<T> task) {
        Running<T> running;
        _tasks.push_back(keep(std::move(task), running.got));
        return running;
    }
    template <class T>
    T finish(const Running<T>& running) {
        // 20000 steps of 50 ms are 1000 s of fake time, well past the 119 s that the silent
        // purchase test sits through. An operation that never ends thus becomes a test failure
        // instead of a hang.
        for (int steps = 0; !running.done() && steps < 20000; ++steps) {
            settle();
            // The clock stops as soon as the operation is done, so the test sees the state at that
            // moment and not after some later timer.
            if (!running.done()) clock.advance(50);
        }
        settle();
        // An operation that ended with an error fails here too. ADD_FAILURE is used because the
        // ASSERT macros work only in functions returning void; the default value lets the test run
        // on to its own checks.
        if (!running.done() || (*running.got)->error) {
            ADD_FAILURE() << "the operation did not end with a value";
            return T{};
        }
        return *(*running.got)->value;
    }
    template <class T>
    T drive(QCoro::Task<T> task) {
        return finish(start(std::move(task)));
    }
    // The counterpart of drive() for tasks without a value, where a shared flag takes the place of
    // the result slot. It gives up after 2000 steps, which is 100 s of fake time, and unlike
    // finish() it moves the clock once more after the task has ended.
    void driveVoid(QCoro::Task<void> task) {
        auto finished = std::make_shared<bool>(false);
        // The lambda captures nothing and gets everything as parameters. Its closure object is
        // gone at the end of this statement while the coroutine may still be suspended, and
        // captures would be gone with it; parameters are kept in the coroutine's frame.
        _tasks.push_back([](QCoro::Task<void> t, std::shared_ptr<bool> f) -> QCoro::Task<void> {
            co_await test::captureVoid(std::move(t));
            *f = true;
        }(std::move(task), finished));
        for (int steps = 0; !*finished && steps < 2000; ++steps) {
            settle();
            clock.advance(50);
        }
        settle();
        EXPECT_TRUE(*finished);
    }
    // Counts over the whole test so far, so a check for new lines has to compare with a count
    // taken earlier. A line that holds the text twice counts once.
    int countLines(const QString& part) const {
        int n = 0;
        for (const QString& line : logs.lines()) n += line.contains(part) ? 1 : 0;
        return n;
    }

    // Members are built in this order and destroyed in reverse. The clock, the log capture and the
    // fakes exist before the service and outlive it, and _tasks, being last, is destroyed first,
    // while the service its coroutines work on is still there. Keep this order when adding
    // members.
    test::FakeClock clock;
    test::LogCapture logs;
    std::vector<std::unique_ptr<FakeBankTerminal>> fakes;
    PosTerminalService service;
    QList<PosTerminalConnectionStatus> events;
    QStringList debug;
    QList<PosTerminalMessage> messages;
    std::vector<QCoro::Task<void>> _tasks;
};

// ---- The link ----

TEST_F(BankTerminalTest, ConnectIdentifiesPingsAndPublishesTheAnswers) {
    FakeBankTerminal& fake = addFake(PosTerminalProvider::privatbank);
    const PosTerminalDevice device = deviceFor(fake, PosTerminalProvider::privatbank);
    EXPECT_TRUE(drive(service.connect(device)));
    EXPECT_TRUE(service.isConnected(device));
    EXPECT_TRUE(service.isAutoReconnectActive(device));
    // The check sends identify first, then the ping, and nothing else. Other tests rely on this
    // when they look for the first later request at index 2.
    EXPECT_EQ(fake.rawRequests(), QList<QByteArray>({kIdentify, kPing}));
    // A single event, although at least two messages came in: the second answer does not announce
    // the connection again.
    EXPECT_EQ(events, QList<PosTerminalConnectionStatus>({{"b1", true, std::nullopt}}));
    // Stops the test when a message is missing, as the lines below index into the list.
    ASSERT_GE(messages.size(), 2) << logs.lines().join('\n').toStdString() << debug.join('\n').toStdString();
    EXPECT_EQ(messages[0].deviceId, "b1");
    EXPECT_EQ(messages[0].method, "ServiceMessage");
    EXPECT_EQ(messages[0].data.value("params").toObject().value("model").toString(), "FAKE-1");
    EXPECT_FALSE(logs.contains("No answer to ping"));
}

// Connected means answered: the identify answer or the ping's. A device that takes the
// connection and answers neither (silent, or a terminal of another protocol that drops what it
// cannot read) is not connected, gives no connected event and is tried again later; so is one
// that stops answering by the time it is dialled again.
TEST_F(BankTerminalTest, ConnectedMeansTheTerminalAnsweredTheCheck) {
    FakeBankTerminal& identifyOnly = addFake(PosTerminalProvider::pumb);
    // alwaysOnMethod() stays in force, while onMethod() serves one request. The ping must stay
    // unanswered however often it is sent.
    identifyOnly.alwaysOnMethod("PingDevice", FakeBankTerminal::silence());
    const PosTerminalDevice talker = deviceFor(identifyOnly, PosTerminalProvider::pumb, "b1");
    EXPECT_TRUE(drive(service.connect(talker)));
    EXPECT_TRUE(service.isConnected(talker));
    // The answer to identify is enough to keep the unanswered ping out of the log. This has to be
    // checked before the rows below, which do log that line.
    EXPECT_FALSE(logs.contains("No answer to ping"));

    FakeBankTerminal& silent = addFake(PosTerminalProvider::pumb);
    silent.setSilent(true);
    test::FakeSsiTerminal otherProtocol;
    struct Row {
        const char* name;
        QString id;
        quint16 port;
    } rows[] = {{"answers nothing", QStringLiteral("b2"), silent.port()},
                {"speaks another protocol", QStringLiteral("b3"), otherProtocol.port()}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        events.clear();
        // The silent fake was made for PUMB but is addressed here as PrivatBank. Both kinds share
        // the NUL ending, so the framing is the same and only the silence counts.
        PosTerminalDevice quiet = deviceFor(silent, PosTerminalProvider::privatbank, row.id);
        quiet.port = row.port;
        EXPECT_FALSE(drive(service.connect(quiet)));
        EXPECT_FALSE(service.isConnected(quiet));
        EXPECT_TRUE(logs.contains("No answer to ping"));
        // A failed connect may publish that the device is not connected, or publish nothing; what
        // it must not do is claim a connection.
        for (const PosTerminalConnectionStatus& e : events) EXPECT_FALSE(e.isConnected) << e.deviceId.toStdString();
        // Kept, as a refused connect is: dialled again every 5 s, never connected while silent.
        runFor(9000);
        EXPECT_FALSE(service.isConnected(quiet));
        EXPECT_TRUE(service.isAutoReconnectActive(quiet));
        // Ends the retries of this row, which would otherwise go on in the background during the
        // next one.
        driveVoid(service.disconnect(quiet));
    }
    // One connection comes from connect() and at least one more from a retry within the 9 s. The
    // second row dials another port and adds nothing here.
    EXPECT_GE(silent.connections(), 2) << "not dialled again";
    // The failures and retries of the other devices left this link alone.
    EXPECT_TRUE(service.isConnected(talker));
}

TEST_F(BankTerminalTest, SameAddressKeepsTheSocketAndANewPortReplacesIt) {
    FakeBankTerminal& first = addFake(PosTerminalProvider::privatbank);
    FakeBankTerminal& second = addFake(PosTerminalProvider::privatbank);
    PosTerminalDevice device = deviceFor(first, PosTerminalProvider::privatbank);
    EXPECT_TRUE(drive(service.connect(device)));
    EXPECT_TRUE(drive(service.connect(device)));
    EXPECT_EQ(first.connections(), 1);
    // The repeated connect publishes an event of its own although the socket is kept: two events,
    // one connection.
    EXPECT_EQ(events.size(), 2);
    EXPECT_TRUE(events[1].isConnected);

    // The id stays the same and only the port changes, so the service must take this as the same
    // device at a new address.
    device.port = second.port();
    EXPECT_TRUE(drive(service.connect(device)));
    // The first fake learns that its socket was closed only when the event loop runs.
    settle();
    EXPECT_EQ(second.connections(), 1);
    EXPECT_FALSE(first.clientConnected());
    EXPECT_TRUE(second.clientConnected());
    // The replaced socket's end raises no loss.
    for (const auto& e : events) EXPECT_TRUE(e.isConnected) << e.reason.value_or("").toStdString();
}

TEST_F(BankTerminalTest, AConnectEndingAfterDisconnectClosesItsSocketQuietly) {
    FakeBankTerminal& fake = addFake(PosTerminalProvider::abank);
    const PosTerminalDevice device = deviceFor(fake, PosTerminalProvider::abank);
    // Leaves the connect suspended halfway. The disconnect then runs to its end, and the connect
    // that resumes later must return false instead of bringing the device back.
    const Running<bool> connecting = start(service.connect(device));
    // The overlap exists only while the connect is still pending, so there is nothing to test if
    // it has already ended.
    ASSERT_FALSE(connecting.done());
    driveVoid(service.disconnect(device));
    EXPECT_FALSE(finish(connecting));
    // Room for several retries at 5 s intervals, had any been left running.
    runFor(20000);
    EXPECT_FALSE(service.isConnected(device));
    EXPECT_FALSE(service.isAutoReconnectActive(device));
    EXPECT_FALSE(fake.clientConnected());
    // Zero is fine as well, as the disconnect may come before the fake has accepted the socket.
    EXPECT_LE(fake.connections(), 1) << "something reconnected after the disconnect";
    // The whole list is compared: the disconnect is announced once, and the abandoned connect adds
    // no event after it.
    EXPECT_EQ(events, QList<PosTerminalConnectionStatus>({{"b1", false, QStringLiteral("Disconnected by user")}}));
}

TEST_F(BankTerminalTest, KeepAlivePingsOnlyASilentTerminal) {
    FakeBankTerminal& talker = addFake(PosTerminalProvider::privatbank);
    FakeBankTerminal& silent = addFake(PosTerminalProvider::privatbank);
    EXPECT_TRUE(drive(service.connect(deviceFor(talker, PosTerminalProvider::privatbank, "talker"))));
    EXPECT_TRUE(drive(service.connect(deviceFor(silent, PosTerminalProvider::privatbank, "silent"))));
    // Answered when connected, silent since.
    silent.setSilent(true);
    // The connect has sent a ping of its own to each terminal, so the keep-alive pings are counted
    // from here.
    const qsizetype talkerBefore = talker.methods().count("PingDevice");
    const qsizetype silentBefore = silent.methods().count("PingDevice");

    const QJsonObject status{{"method", "ServiceMessage"}, {"step", 0}, {"params", QJsonObject{{"msgType", "status"}}}};
    // The talker sends at seconds 0, 9, 18 and 27, so it is never quiet for the full 10 s; the
    // loop ends 8 s after the last message. The silent terminal goes 35 s without a word, which
    // leaves room for pings at about 10, 20 and 30 s and not for a fourth.
    for (int second = 0; second < 35; ++second) {
        if (second % 9 == 0) talker.send({status});
        runFor(1000);
    }
    EXPECT_EQ(talker.methods().count("PingDevice"), talkerBefore) << "a talking terminal was pinged";
    EXPECT_EQ(silent.methods().count("PingDevice") - silentBefore, 3) << "a silent terminal is pinged every 10 s";
    // Unanswered keep-alive pings do not end the link, unlike an unanswered check while
    // connecting.
    EXPECT_TRUE(service.isConnected(deviceFor(silent, PosTerminalProvider::privatbank, "silent")));
}

TEST_F(BankTerminalTest, ALostTerminalIsReconnectedEveryFiveSecondsUntilDisconnect) {
    FakeBankTerminal& fake = addFake(PosTerminalProvider::pumb);
    const PosTerminalDevice device = deviceFor(fake, PosTerminalProvider::pumb);
    EXPECT_TRUE(drive(service.connect(device)));
    fake.closeClient();
    settle();
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[1], (PosTerminalConnectionStatus{"b1", false, QStringLiteral("Connection closed by terminal")}));
    EXPECT_FALSE(service.isConnected(device));
    // The waits close in on the 5 s mark from both sides: after 4.8 s there must be no new
    // connection, and 5.2 s is past the mark. The 3.5 s that follow give the check time to end.
    runFor(4800);
    EXPECT_EQ(fake.connections(), 1) << "reconnected before 5 s";
    runFor(400);
    runFor(3500);  // the connect check
    EXPECT_EQ(fake.connections(), 2);
    EXPECT_TRUE(service.isConnected(device));
    EXPECT_TRUE(events.last().isConnected);

    // While the terminal refuses, every 5 s one more attempt, until the user disconnects.
    fake.stopListening();
    // Listening ends before the client is closed, so no retry can be accepted in between.
    fake.closeClient();
    settle();
    runFor(21000);
    // Within 21 s the attempts fall at about 5, 10, 15 and 20 s, which makes four. The added one
    // is the successful reconnect from the first half of the test, which is still in the captured
    // log.
    EXPECT_GE(countLines("Auto-reconnecting to b1"), 1 + 4);
    EXPECT_TRUE(service.isAutoReconnectActive(device));
    driveVoid(service.disconnect(device));
    // Taken after the disconnect has ended. The 30 s that follow would hold about six more
    // attempts if the retries were still running.
    const int attempts = countLines("Auto-reconnecting to b1");
    runFor(30000);
    EXPECT_EQ(countLines("Auto-reconnecting to b1"), attempts);
    EXPECT_FALSE(service.isAutoReconnectActive(device));
    EXPECT_EQ(events.last(), (PosTerminalConnectionStatus{"b1", false, QStringLiteral("Disconnected by user")}));
}

TEST_F(BankTerminalTest, AnOversizedUnfinishedMessageIsDroppedAndTheLinkStays) {
    FakeBankTerminal& fake = addFake(PosTerminalProvider::privatbank);
    const PosTerminalDevice device = deviceFor(fake, PosTerminalProvider::privatbank);
    EXPECT_TRUE(drive(service.connect(device)));
    // Removes the answers to the connect check, so the only entry expected below is the message
    // after the oversized one.
    messages.clear();
    // The string is never closed, so neither its quote nor the braces end and the reader cannot
    // take the bytes as an object. They could only pile up.
    fake.push(QByteArray(R"({"method":"Purchase","params":{"receipt":")") + QByteArray(70 * 1024, 'a'));
    runFor(200);
    EXPECT_TRUE(logs.contains("Dropped an unfinished message"));
    // Dropping the bytes must also reset the reader's place. Were it still inside the open string,
    // this whole message would be taken as more text and never come out.
    fake.push(nulEnded(R"({"method":"ServiceMessage","params":{"msgType":"after"}})"));
    runFor(200);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].data.value("params").toObject().value("msgType").toString(), "after");
    EXPECT_TRUE(service.isConnected(device));
}

// ---- Purchases ----

struct DialectCase {
    const char* name;
    PosTerminalProvider kind;
    QByteArray wire;  // the purchase request as written
};

// WithParamInterface adds GetParam() to the existing fixture. TestWithParam could not be used
// beside it, as it would bring in a second ::testing::Test base.
class BankPurchaseTest : public BankTerminalTest, public ::testing::WithParamInterface<DialectCase> {};

TEST_P(BankPurchaseTest, ApprovedThroughIntermediatesWithTheCardKeptOutOfTheLogs) {
    const DialectCase& c = GetParam();
    FakeBankTerminal& fake = addFake(c.kind);
    const PosTerminalDevice device = deviceFor(fake, c.kind);
    EXPECT_TRUE(drive(service.connect(device)));
    // The second field is the ticket number. None of the expected frames contains it: it stays
    // with the service, which gives it back when it names an unresolved sale.
    const PosTerminalPurchaseResponse r = drive(service.purchase(device, {QStringLiteral("12.50"), QStringLiteral("7"), {}}));
    EXPECT_TRUE(r.success) << r.toString().toStdString();
    EXPECT_EQ(r.approvalCode, "A12345");
    EXPECT_EQ(r.rrn, "123456789012");
    // The first six and last four digits are kept and the six between them are starred.
    EXPECT_EQ(r.pan, "000011******3333") << "the record keeps a whole card number";
    ASSERT_GE(fake.rawRequests().size(), 3);
    EXPECT_EQ(fake.rawRequests()[2], c.wire);

    // The service's log and its debug signal are searched together. The masked ****3333 has to be
    // present, which shows that the answer was really logged; without it, the absence of the card
    // data below would prove nothing.
    const QStringList all = logs.lines() + debug;
    EXPECT_TRUE(debug.join('\n').contains("****3333"));
    for (const char* secret : {TestCard::pan, TestCard::holder, TestCard::expiry, TestCard::track1, "TEST TERMINAL"}) {
        for (const QString& line : all) EXPECT_FALSE(line.contains(QLatin1String(secret))) << line.toStdString();
    }
}

TEST_P(BankPurchaseTest, SilenceLossAndWriteFailureEndAsTheyShould) {
    const DialectCase& c = GetParam();
    FakeBankTerminal& fake = addFake(c.kind);
    const PosTerminalDevice device = deviceFor(fake, c.kind);
    // On the wire A-Bank calls a purchase PUR, and the fake's reactions are chosen by that name.
    const QString method = c.kind == PosTerminalProvider::abank ? "PUR" : "Purchase";
    EXPECT_TRUE(drive(service.connect(device)));

    // Silent: the unknown outcome at the time limit, not before.
    fake.onMethod(method, FakeBankTerminal::silence());
    const Running<PosTerminalPurchaseResponse> silent = start(service.purchase(device, {"1.00", {}, {}}));
    // Sets the lower bound. finish() alone would also accept an unknown outcome that came after
    // ten seconds.
    runFor(119000);
    EXPECT_FALSE(silent.done());
    EXPECT_EQ(finish(silent).errorMessage, kUnknown);
    // PrivatBank and PUMB refuse a new sale while an earlier one is unresolved, so without this
    // the next purchase would not reach the terminal.
    settleLateAnswer(c.kind, fake);

    // The connection lost after the request: unknown too (money may have moved).
    fake.onMethod(method, FakeBankTerminal::closeConnection());
    const PosTerminalPurchaseResponse lost = drive(service.purchase(device, {"1.00", {}, {}}));
    EXPECT_EQ(lost.errorMessage, kUnknown);
    // The loss ends the purchase and is published as a connection event too; neither replaces the
    // other.
    EXPECT_TRUE(events.contains(PosTerminalConnectionStatus{"b1", false, QStringLiteral("Connection closed by terminal")}));

    // A write that fails: the charge cannot have started, its error is the text.
    runFor(9000);
    // The 9 s cover the 5 s before the retry and the connect check after it. The link must be up
    // again, or the next purchase would be refused before it gets to the write under test.
    ASSERT_TRUE(service.isConnected(device));
    // The sale cut off by the lost connection is unresolved too. Its late answer arrives over the
    // new connection and still has to find its sale.
    settleLateAnswer(c.kind, fake);
    // No settle() follows: with event loop turns in between, the service could notice the loss
    // first and refuse the purchase as not connected, and no write would be tried.
    fake.resetClient();
    const PosTerminalPurchaseResponse failed = drive(service.purchase(device, {"1.00", {}, {}}));
    EXPECT_FALSE(failed.success);
    EXPECT_NE(failed.errorMessage, kUnknown);
    // Ruling out this text shows that the purchase got past the connection check.
    EXPECT_NE(failed.errorMessage, "Terminal not connected");
    EXPECT_FALSE(failed.errorMessage.value_or("").isEmpty());
    EXPECT_TRUE(logs.contains("❌ Purchase failed - "));
}

TEST_P(BankPurchaseTest, CancelWritesTheInterruptAndTheTerminalsAnswerEndsThePurchase) {
    const DialectCase& c = GetParam();
    FakeBankTerminal& fake = addFake(c.kind);
    const PosTerminalDevice device = deviceFor(fake, c.kind);
    const QString method = c.kind == PosTerminalProvider::abank ? "PUR" : "Purchase";
    EXPECT_TRUE(drive(service.connect(device)));
    // The terminal must not answer the purchase by itself, so that whatever ends it is due to the
    // interrupt.
    fake.onMethod(method, FakeBankTerminal::silence());
    const Running<PosTerminalPurchaseResponse> paying = start(service.purchase(device, {"3.00", {}, {}}));
    // Gives the purchase request time to reach the terminal, so the interrupt meets a sale that is
    // under way.
    runFor(1000);
    driveVoid(service.interrupt(device));
    const PosTerminalPurchaseResponse r = finish(paying);
    EXPECT_FALSE(r.success);
    // The text depends on the dialect. A-Bank's is the one that the answer table below expects for
    // code E01.
    EXPECT_EQ(r.errorMessage, c.kind == PosTerminalProvider::abank ? "Cancelled by user" : "Operation cancelled");
    // The interrupt ends with a NUL for all three kinds, A-Bank included, although A-Bank's
    // purchase frame ends with a line feed.
    EXPECT_TRUE(fake.rawRequests().contains(
        nulEnded(R"({"method":"ServiceMessage","step":0,"params":{"msgType":"interrupt"}})")));
}

// The same sale of 12.50 in three spellings. PrivatBank adds discount and facepay, while A-Bank
// uses its own amount key and adds a reference and a currency. The A-Bank frame has no tid here,
// because this test has not asked the terminal for its id; after such a request the purchase
// carries it.
INSTANTIATE_TEST_SUITE_P(
    Dialects, BankPurchaseTest,
    ::testing::Values(
        DialectCase{"PrivatBank", PosTerminalProvider::privatbank,
                    nulEnded(R"({"method":"Purchase","step":0,"params":{"amount":"12.50","discount":"","merchantId":"0","facepay":"false"}})")},
        DialectCase{"Pumb", PosTerminalProvider::pumb,
                    nulEnded(R"({"method":"Purchase","step":0,"params":{"amount":"12.50","merchantId":"0"}})")},
        DialectCase{"ABank", PosTerminalProvider::abank,
                    QByteArray(R"({"method":"PUR","step":0,"reference":")") + reference(1).toLatin1() +
                        R"(","params":{"transactionamount":"12.50","currencycode":"UAH"}})" + "\n"}),
    [](const ::testing::TestParamInfo<DialectCase>& info) { return std::string(info.param.name); });

// One scripted reaction of the terminal to a purchase of 1.00 and the verdict the service must
// reach from it.
struct AnswerCase {
    const char* name;
    PosTerminalProvider kind;
    // Gets the request the fake received, so A-Bank rows can build an answer that belongs to it.
    // The rows of the other kinds ignore it, as their answers name no sale.
    std::function<QList<QJsonObject>(const QJsonObject& request)> answer;
    bool success;
    QString text;  // the error text; ignored on success
};

class BankAnswerTest : public BankTerminalTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(BankAnswerTest, TheAnswerRulesGiveOneVerdict) {
    const AnswerCase& c = GetParam();
    FakeBankTerminal& fake = addFake(c.kind);
    const PosTerminalDevice device = deviceFor(fake, c.kind);
    EXPECT_TRUE(drive(service.connect(device)));
    fake.onMethod(c.kind == PosTerminalProvider::abank ? "PUR" : "Purchase", FakeBankTerminal::answer(c.answer));
    const PosTerminalPurchaseResponse r = drive(service.purchase(device, {"1.00", {}, {}}));
    EXPECT_EQ(r.success, c.success) << r.toString().toStdString();
    if (!c.success) {
        EXPECT_EQ(r.errorMessage, c.text);
    }
}

// The extra entries go beside params at the top level, not into it, which is where
// errorDescription is expected. An entry with an existing key replaces the old value.
QJsonObject serviceMessage(const QString& type, const QJsonObject& extra = {}) {
    QJsonObject m{{"method", "ServiceMessage"}, {"step", 0}, {"params", QJsonObject{{"msgType", type}}}};
    for (auto it = extra.begin(); it != extra.end(); ++it) m.insert(it.key(), it.value());
    return m;
}

// Works on a copy. insert() replaces a reference already present, so the answer is otherwise
// unchanged but belongs to another sale.
QJsonObject withReference(QJsonObject answer, const QString& ref) {
    answer.insert("reference", ref);
    return answer;
}

// Amounts are compared by value and not as text: against the 1.00 asked, 1 and 1.0 are the same
// sale while 0.01 and 5.00 are not. Rows that return several objects check that status messages
// and interim steps are waited through and do not end the purchase.
INSTANTIATE_TEST_SUITE_P(
    Answers, BankAnswerTest,
    ::testing::Values(
        AnswerCase{"ABankTerminalTextBeforeTheCode", PosTerminalProvider::abank,
                   [](const QJsonObject& q) {
                       // The terminal's own text takes precedence over the code. Without one, the
                       // code gives the text: E01 becomes Cancelled by user, and a code with no
                       // text of its own, such as Q7, is quoted.
                       QJsonObject answer = FakeBankTerminal::purAnswer(q, "E03");
                       answer.insert("meserror", QString::fromUtf8("Зробіть інкасацію"));
                       return QList<QJsonObject>{answer};
                   },
                   false, QString::fromUtf8("Зробіть інкасацію")},
        AnswerCase{"ABankCancelled", PosTerminalProvider::abank,
                   [](const QJsonObject& q) { return QList<QJsonObject>{FakeBankTerminal::purAnswer(q, "E01")}; }, false,
                   "Cancelled by user"},
        AnswerCase{"ABankBusy", PosTerminalProvider::abank,
                   [](const QJsonObject& q) { return QList<QJsonObject>{FakeBankTerminal::purAnswer(q, "BUSY")}; }, false,
                   "Terminal busy"},
        AnswerCase{"ABankUnknownCode", PosTerminalProvider::abank,
                   [](const QJsonObject& q) { return QList<QJsonObject>{FakeBankTerminal::purAnswer(q, "Q7")}; }, false,
                   "Error code: Q7"},
        AnswerCase{"ABankErrorFlagAlone", PosTerminalProvider::abank,
                   [](const QJsonObject& q) { return QList<QJsonObject>{FakeBankTerminal::purAnswer(q, "")}; }, false,
                   "Error code: "},
        AnswerCase{"ABankWaitsThroughStatusesThenApproves", PosTerminalProvider::abank,
                   [](const QJsonObject& q) {
                       // Has the right method and reference but empty params. It must count
                       // neither as approval nor as decline, and the purchase waits for the full
                       // answer behind it.
                       QJsonObject noCode = FakeBankTerminal::purAnswer(q, "00");
                       noCode.insert("params", QJsonObject{});
                       return QList<QJsonObject>{serviceMessage("waiting_for_pin"), noCode, FakeBankTerminal::purAnswer(q, "00")};
                   },
                   true, {}},
        // Amounts answer in currency units, as they were asked; "100" is a hundred, not 1.00.
        AnswerCase{"ABankAmountInKopecks", PosTerminalProvider::abank,
                   [](const QJsonObject& q) {
                       return QList<QJsonObject>{FakeBankTerminal::purAnswer(q, "00", {{"transactionamount", "100"}})};
                   },
                   false, kOtherAmount},
        AnswerCase{"ABankHundredTimesTheAmountIsNoSale", PosTerminalProvider::abank,
                   [](const QJsonObject& q) {
                       return QList<QJsonObject>{FakeBankTerminal::purAnswer(q, "00", {{"transactionamount", "100.00"}})};
                   },
                   false, kOtherAmount},
        AnswerCase{"ABankAHundredthOfTheAmountIsNoSale", PosTerminalProvider::abank,
                   [](const QJsonObject& q) {
                       return QList<QJsonObject>{FakeBankTerminal::purAnswer(q, "00", {{"transactionamount", "0.01"}})};
                   },
                   false, kOtherAmount},
        AnswerCase{"ABankSameAmountWithoutDecimals", PosTerminalProvider::abank,
                   [](const QJsonObject& q) {
                       return QList<QJsonObject>{FakeBankTerminal::purAnswer(q, "00", {{"transactionamount", "1"}})};
                   },
                   true, {}},
        AnswerCase{"ABankAKopeckMoreIsNoSale", PosTerminalProvider::abank,
                   [](const QJsonObject& q) {
                       // One kopeck of difference, 1.01 against 1.00, is enough to refuse: the
                       // comparison has no tolerance.
                       return QList<QJsonObject>{FakeBankTerminal::purAnswer(q, "00", {{"transactionamount", "1.01"}})};
                   },
                   false, kOtherAmount},
        AnswerCase{"ABankAnotherAmountIsNoSale", PosTerminalProvider::abank,
                   [](const QJsonObject& q) {
                       return QList<QJsonObject>{FakeBankTerminal::purAnswer(q, "00", {{"transactionamount", "5.00"}})};
                   },
                   false, kOtherAmount},
        AnswerCase{"ABankAnotherReferenceIsNotThisPurchase", PosTerminalProvider::abank,
                   [](const QJsonObject& q) {
                       // An approval that names another sale is passed over, so this purchase runs
                       // on to its time limit and ends as unknown, neither approved nor declined.
                       return QList<QJsonObject>{withReference(FakeBankTerminal::purAnswer(q, "00"), reference(999))};
                   },
                   false, kUnknown},
        AnswerCase{"PrivatDeclineCode", PosTerminalProvider::privatbank,
                   [](const QJsonObject&) {
                       // Step 0 with empty params is an interim message. The verdict comes with
                       // step 1, whose response code is quoted in the error text.
                       return QList<QJsonObject>{{{"method", "Purchase"}, {"step", 0}, {"params", QJsonObject{}}},
                                                 {{"method", "Purchase"}, {"step", 1}, {"params", QJsonObject{{"responseCode", "1005"}}}}};
                   },
                   false, "Transaction declined: 1005"},
        AnswerCase{"PrivatErrorText", PosTerminalProvider::privatbank,
                   [](const QJsonObject&) {
                       // There is no step in this answer: the error flag alone makes it final.
                       return QList<QJsonObject>{{{"method", "Purchase"}, {"error", true}, {"errorDescription", "Card blocked"}}};
                   },
                   false, "Card blocked"},
        AnswerCase{"PrivatFinalStepWithoutDataIsUnknown", PosTerminalProvider::privatbank,
                   [](const QJsonObject&) { return QList<QJsonObject>{{{"method", "Purchase"}, {"step", 1}}}; }, false,
                   kUnknown},
        AnswerCase{"PrivatAmountInKopecks", PosTerminalProvider::privatbank,
                   [](const QJsonObject&) { return QList<QJsonObject>{FakeBankTerminal::purchaseApproval("100")}; }, false,
                   kOtherAmount},
        AnswerCase{"PrivatHundredTimesTheAmountIsNoSale", PosTerminalProvider::privatbank,
                   [](const QJsonObject&) { return QList<QJsonObject>{FakeBankTerminal::purchaseApproval("100.00")}; },
                   false, kOtherAmount},
        AnswerCase{"PrivatSameAmountOneDecimal", PosTerminalProvider::privatbank,
                   [](const QJsonObject&) { return QList<QJsonObject>{FakeBankTerminal::purchaseApproval("1.0")}; }, true,
                   {}},
        AnswerCase{"PumbHundredTimesTheAmountIsNoSale", PosTerminalProvider::pumb,
                   [](const QJsonObject&) { return QList<QJsonObject>{FakeBankTerminal::purchaseApproval("100.00")}; },
                   false, kOtherAmount},
        AnswerCase{"PrivatAnotherAmountIsNoSale", PosTerminalProvider::privatbank,
                   [](const QJsonObject&) { return QList<QJsonObject>{FakeBankTerminal::purchaseApproval("7.00")}; }, false,
                   kOtherAmount},
        AnswerCase{"PumbBusy", PosTerminalProvider::pumb,
                   [](const QJsonObject&) { return QList<QJsonObject>{serviceMessage("deviceBusy")}; }, false,
                   "Terminal busy or error"},
        AnswerCase{"PumbServiceErrorText", PosTerminalProvider::pumb,
                   [](const QJsonObject&) {
                       return QList<QJsonObject>{serviceMessage("error", {{"errorDescription", "Paper out"}})};
                   },
                   false, "Paper out"},
        AnswerCase{"PumbTransactionResult", PosTerminalProvider::pumb,
                   [](const QJsonObject&) {
                       // PUMB may also deliver the result as a ServiceMessage. An ordinary
                       // approval is relabelled and msgType is added to its params, so the
                       // approval's own fields stay. The params must be inserted again, because
                       // toObject() returns a copy.
                       QJsonObject result = FakeBankTerminal::purchaseApproval("1.00");
                       result.insert("method", "ServiceMessage");
                       QJsonObject params = result.value("params").toObject();
                       params.insert("msgType", "transactionResult");
                       result.insert("params", params);
                       return QList<QJsonObject>{serviceMessage("waiting_for_card"), result};
                   },
                   true, {}}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

// A bank terminal's error text of any length reaches the sale's outcome cut to the bound.
TEST_F(BankTerminalTest, AnErrorTextOfAnyLengthIsCut) {
    // Each of these characters takes one byte in UTF-8, so the text keeps the message below the 70
    // KB that another test sees dropped. The answer has to arrive whole for the cut to be tested.
    const QString words(60'000, u'e');  // about the most one message may hold
    struct Row {
        const char* name;
        PosTerminalProvider kind;
        QJsonObject answer;
    };
    // The text can reach the outcome by two routes, a purchase answer with the error flag and a
    // PUMB service message, and each has to cut it.
    const Row rows[] = {
        {"an error answer", PosTerminalProvider::privatbank,
         QJsonObject{{"method", "Purchase"}, {"error", true}, {"errorDescription", words}}},
        {"a service message", PosTerminalProvider::pumb, serviceMessage("error", {{"errorDescription", words}})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeBankTerminal& fake = addFake(row.kind);
        // Both rows use the default id, so the second connect moves the same device to a new port
        // and another kind.
        const PosTerminalDevice device = deviceFor(fake, row.kind);
        EXPECT_TRUE(drive(service.connect(device)));
        const QJsonObject answer = row.answer;
        fake.onMethod("Purchase", FakeBankTerminal::answer([answer](const QJsonObject&) { return QList<QJsonObject>{answer}; }));
        const PosTerminalPurchaseResponse r = drive(service.purchase(device, {"1.00", {}, {}}));
        EXPECT_FALSE(r.success);
        ASSERT_TRUE(r.errorMessage);
        // The bound counts UTF-16 units, as QString::size() does.
        EXPECT_LE(r.errorMessage->size(), kOutsideTextChars);
    }
}

TEST_F(BankTerminalTest, PurchaseRefusesAnAmountItCannotSendWithoutWriting) {
    for (PosTerminalProvider kind : {PosTerminalProvider::privatbank, PosTerminalProvider::pumb, PosTerminalProvider::abank}) {
        FakeBankTerminal& fake = addFake(kind);
        const PosTerminalDevice device = deviceFor(fake, kind, wireName(kind));
        EXPECT_TRUE(drive(service.connect(device)));
        // Refused are zero, negative sums, text that is no number, fractions below a kopeck such
        // as 0.004 and 1.005, and the nine-digit 100000000.00. 1e2 would be a plain 100, so there
        // it is the notation that is refused and not the value.
        for (const char* amount : {"0", "0.00", "-5", "-0.01", "abc", "", "nan", "inf", "0.004", "1.005", "1e20", "1e2",
                                   "100000000.00"}) {
            SCOPED_TRACE(wireName(kind).toStdString() + " " + amount);
            EXPECT_EQ(drive(service.purchase(device, {QString::fromLatin1(amount), {}, {}})).errorMessage, "Invalid amount");
        }
        // Gives a frame that was written after all time to arrive; without this, its absence from
        // the fake's list would prove nothing.
        settle();
        EXPECT_FALSE(fake.methods().contains("Purchase") || fake.methods().contains("PUR")) << "an amount reached the terminal";
    }
}

// These dialects name no sale in their answers: after an unknown outcome the terminal takes no
// new sale until the late answer has come and gone to the sale it belongs to.
TEST_F(BankTerminalTest, ALateAnswerAfterAnUnknownOutcomeNeverApprovesTheNextSale) {
    // A late answer comes as a signal, since the purchase it belongs to has already returned its
    // unknown outcome. The sale is passed along so that the receiver can tell which one was
    // settled.
    QList<std::pair<PosTerminalUnresolvedSale, PosTerminalPurchaseResponse>> late;
    QObject::connect(&service, &PosTerminalService::lateResult,
                     [&](const QString&, const PosTerminalUnresolvedSale& sale, const PosTerminalPurchaseResponse& r) {
                         late.append({sale, r});
                     });
    // A-Bank is not in this list because its answers name their sale by reference.
    for (PosTerminalProvider kind : {PosTerminalProvider::privatbank, PosTerminalProvider::pumb}) {
        SCOPED_TRACE(wireName(kind).toStdString());
        FakeBankTerminal& fake = addFake(kind);
        const PosTerminalDevice device = deviceFor(fake, kind, wireName(kind));
        EXPECT_TRUE(drive(service.connect(device)));
        // Holds for one request only, so the purchases after it are answered normally again.
        fake.onMethod("Purchase", FakeBankTerminal::silence());
        // Each sale in this test is for 1.00, so the amount check cannot catch an answer that is
        // given to the wrong one.
        EXPECT_EQ(drive(service.purchase(device, {"1.00", QStringLiteral("41"), {}})).errorMessage, kUnknown);

        // Started and not driven, so that the late approval can arrive while this sale may still
        // be open.
        const Running<PosTerminalPurchaseResponse> next = start(service.purchase(device, {"1.00", QStringLiteral("42"), {}}));
        runFor(1000);
        QJsonObject lateApproval = FakeBankTerminal::purchaseApproval("1.00");
        // The rrn marks this approval, so it can be told from one the fake makes for a new
        // purchase.
        QJsonObject params = lateApproval.value("params").toObject();
        params.insert("rrn", "RRN-OF-41");
        lateApproval.insert("params", params);
        fake.send({lateApproval});
        const PosTerminalPurchaseResponse r = finish(next);
        EXPECT_FALSE(r.success) << "sale 42 took the late approval of sale 41: " << r.toString().toStdString();
        EXPECT_TRUE(earlierSaleUnresolved(r)) << r.toString().toStdString();
        EXPECT_EQ(fake.methods().count("Purchase"), 1) << "sale 42 reached the terminal before the late answer";
        // The late answer went to sale 41, and the terminal takes sales again.
        ASSERT_EQ(late.size(), 1);
        EXPECT_EQ(late[0].first.ticketNumber, "41");
        EXPECT_TRUE(late[0].second.success);
        EXPECT_EQ(late[0].second.rrn, "RRN-OF-41");
        EXPECT_EQ(service.unresolvedSale(device), std::nullopt);
        EXPECT_TRUE(drive(service.purchase(device, {"1.00", QStringLiteral("43"), {}})).success);
        // Emptied so that the last check of the loop is about sale 44 alone: the disconnect lets
        // go of it without reporting a late result.
        late.clear();

        // A terminal that never answers again is settled by the cashier's disconnect.
        fake.onMethod("Purchase", FakeBankTerminal::silence());
        EXPECT_EQ(drive(service.purchase(device, {"1.00", QStringLiteral("44"), {}})).errorMessage, kUnknown);
        EXPECT_EQ(service.unresolvedSale(device), (PosTerminalUnresolvedSale{"1.00", QStringLiteral("44")}));
        driveVoid(service.disconnect(device));
        EXPECT_TRUE(drive(service.connect(device)));
        EXPECT_TRUE(drive(service.purchase(device, {"1.00", QStringLiteral("45"), {}})).success);
        EXPECT_TRUE(late.isEmpty());
    }
}

// ---- A-Bank terminal id, references and confirmation ----

TEST_F(BankTerminalTest, ABankConfirmsTheApprovalBeforeGivingTheResult) {
    FakeBankTerminal& fake = addFake(PosTerminalProvider::abank);
    const PosTerminalDevice device = deviceFor(fake, PosTerminalProvider::abank);
    EXPECT_TRUE(drive(service.connect(device)));
    // The service keeps the id it is given here, and the purchase below sends the part before the
    // semicolon as its tid.
    EXPECT_EQ(drive(service.getAbankTerminalId(device)), std::optional<QString>("12345678;1")) << logs.lines().join('\n').toStdString();

    // A snapshot taken as the purchase ends. Identify, ping, TID, PUR and the confirmation make
    // five requests; four would mean that the result was given before the confirmation was
    // written.
    QList<QJsonObject> seen;
    const PosTerminalPurchaseResponse r =
        drive(purchaseThenLook(&service, device, {"25.00", QStringLiteral("9"), {}}, &fake, &seen));
    EXPECT_TRUE(r.success) << r.toString().toStdString();
    EXPECT_EQ(r.amount, "25.00");
    EXPECT_EQ(r.bankAcquirer, "TEST BANK");
    EXPECT_EQ(r.cardHolderName, QString::fromLatin1(TestCard::holder));

    const QList<QByteArray>& raw = fake.rawRequests();
    ASSERT_GE(raw.size(), 5);
    EXPECT_EQ(raw[2], QByteArray(R"({"method":"TID","step":0,"reference":")") + reference(1).toLatin1() + "\"}\n");
    // The id request has used up reference 1, so the purchase carries 2.
    EXPECT_EQ(raw[3], QByteArray(R"({"method":"PUR","step":0,"reference":")") + reference(2).toLatin1() +
                          R"(","params":{"transactionamount":"25.00","currencycode":"UAH","tid":"12345678"}})" + "\n");
    // Time and date change from run to run and are matched by form only. The confirmation is
    // another PUR frame with the purchase's own reference, not a new one, which is how it is tied
    // to the approval.
    const QRegularExpression confirmation(QStringLiteral(R"(^\{"method":"PUR","step":0,"reference":"%1","params":)"
                                                         R"(\{"status":"OK","time":"\d\d:\d\d:\d\d","date":"\d\d/\d\d/\d{4}"\}\}\n$)")
                                              .arg(reference(2)));
    EXPECT_TRUE(confirmation.match(QString::fromUtf8(raw[4])).hasMatch()) << raw[4].toStdString();
    ASSERT_EQ(seen.size(), 5) << "the confirmation was not written before the result";
    EXPECT_EQ(seen[4].value("params").toObject().value("status").toString(), "OK");
}

TEST_F(BankTerminalTest, ABankTerminalIdIsKeptPerDevice) {
    FakeBankTerminal& first = addFake(PosTerminalProvider::abank, "11111111;1");
    FakeBankTerminal& second = addFake(PosTerminalProvider::abank, "22222222;7");
    const PosTerminalDevice a = deviceFor(first, PosTerminalProvider::abank, "a");
    const PosTerminalDevice b = deviceFor(second, PosTerminalProvider::abank, "b");
    EXPECT_TRUE(drive(service.connect(a)));
    EXPECT_TRUE(drive(service.connect(b)));
    EXPECT_EQ(drive(service.getAbankTerminalId(a)), std::optional<QString>("11111111;1"));
    EXPECT_EQ(drive(service.getAbankTerminalId(b)), std::optional<QString>("22222222;7"));
    // a pays after b's id has been fetched. A single id shared by all devices would therefore put
    // 22222222 into a's purchase.
    EXPECT_TRUE(drive(service.purchase(a, {"1.00", {}, {}})).success);
    EXPECT_TRUE(drive(service.purchase(b, {"1.00", {}, {}})).success);
    // Index 3 is the purchase, after identify, ping and TID. The part after the semicolon is not
    // sent.
    EXPECT_EQ(first.requests().at(3).value("params").toObject().value("tid").toString(), "11111111");
    EXPECT_EQ(second.requests().at(3).value("params").toObject().value("tid").toString(), "22222222");

    // No answer to the request: null after 10 s, the kept id stays.
    first.onMethod("TID", FakeBankTerminal::silence());
    EXPECT_EQ(drive(service.getAbankTerminalId(a)), std::nullopt);
    EXPECT_TRUE(drive(service.purchase(a, {"1.00", {}, {}})).success);
    // The last request is the confirmation, so the purchase after the unanswered id request ran
    // its full course.
    EXPECT_EQ(first.requests().last().value("params").toObject().value("status").toString(), "OK");
}

TEST_F(BankTerminalTest, ABankAnswerNotForThisPurchaseIsNotConfirmed) {
    FakeBankTerminal& fake = addFake(PosTerminalProvider::abank);
    const PosTerminalDevice device = deviceFor(fake, PosTerminalProvider::abank);
    EXPECT_TRUE(drive(service.connect(device)));
    // The two reactions are used in turn, one for each purchase: first an approval with a foreign
    // reference, then one with the right reference but 9.99 instead of 1.00.
    fake.onMethod("PUR", FakeBankTerminal::answer([](const QJsonObject& q) {
                      return QList<QJsonObject>{withReference(FakeBankTerminal::purAnswer(q, "00"), reference(999))};
                  }));
    fake.onMethod("PUR", FakeBankTerminal::answer([](const QJsonObject& q) {
                      return QList<QJsonObject>{FakeBankTerminal::purAnswer(q, "00", {{"transactionamount", "9.99"}})};
                  }));
    EXPECT_EQ(drive(service.purchase(device, {"1.00", {}, {}})).errorMessage, kUnknown);
    // Another amount: no sale, and no confirmation of it either.
    const PosTerminalPurchaseResponse other = drive(service.purchase(device, {"1.00", {}, {}}));
    EXPECT_EQ(other.errorMessage, kOtherAmount);
    // The response holds the sum the terminal approved, not the 1.00 that was asked.
    EXPECT_EQ(other.amount, QStringLiteral("9.99"));
    // The status entry in params is what sets a confirmation apart from a purchase request, so no
    // request may contain it.
    for (const QJsonObject& request : fake.requests())
        EXPECT_FALSE(request.value("params").toObject().contains("status")) << "an answer that is not ours was confirmed";
}

// ---- Reports, ping, tests and refusals ----

TEST_F(BankTerminalTest, ReportsPingAndRefusals) {
    FakeBankTerminal& fake = addFake(PosTerminalProvider::pumb);
    const PosTerminalDevice device = deviceFor(fake, PosTerminalProvider::pumb);

    // Not connected.
    EXPECT_EQ(drive(service.purchase(device, {"1.00", {}, {}})).errorMessage, "Terminal not connected");
    EXPECT_FALSE(drive(service.generateXReport(device)));
    EXPECT_FALSE(drive(service.ping(device)));
    EXPECT_EQ(drive(service.getAbankTerminalId(device)), std::nullopt);
    driveVoid(service.interrupt(device));
    // None of the calls above may open a connection on its own; each is refused or simply ends
    // while the device is not connected.
    EXPECT_EQ(fake.connections(), 0);

    EXPECT_TRUE(drive(service.connect(device)));
    EXPECT_TRUE(drive(service.generateXReport(device)));
    EXPECT_TRUE(drive(service.generateTotalReport(device)));
    EXPECT_TRUE(drive(service.ping(device)));
    // A ping is true when answered, not when written.
    fake.setSilent(true);
    EXPECT_FALSE(drive(service.ping(device)));
    // A requested ping that gets no answer returns false but leaves the link up.
    EXPECT_TRUE(service.isConnected(device));
    EXPECT_EQ(drive(service.refund(device, "A1", "R1", 5)).errorMessage, "Refund is supported for SSI terminals only");
    EXPECT_EQ(drive(service.voidPayment(device, "3")).errorMessage, "Void is supported for SSI terminals only");
    settle();
    // mid(2) skips the identify and ping of the connect. The X report goes out as Audit and the
    // total report as Verify. The unanswered ping is listed too, as the silent fake still records
    // what it receives, while refund and void leave no frame because they are refused before
    // anything is written.
    EXPECT_EQ(fake.rawRequests().mid(2), QList<QByteArray>({nulEnded(R"({"method":"Audit","step":0,"params":{"merchantId":"0"}})"),
                                                            nulEnded(R"({"method":"Verify","step":0,"params":{"merchantId":"0"}})"),
                                                            kPing, kPing}));
    // A bank terminal has no SSI states, so a caller has to expect null here.
    EXPECT_EQ(service.ssiStates(device), nullptr);
}

TEST_F(BankTerminalTest, ConnectionTestsUseTheirOwnSockets) {
    FakeBankTerminal& fake = addFake(PosTerminalProvider::privatbank);
    FakeBankTerminal& silent = addFake(PosTerminalProvider::privatbank);
    silent.setSilent(true);
    const quint16 closed = test::freedPort();
    EXPECT_TRUE(drive(service.testConnection("127.0.0.1", fake.port())));
    // A connection test sends the ping alone, without the identify that a real connect begins
    // with.
    EXPECT_EQ(fake.rawRequests(), QList<QByteArray>({kPing}));
    // An open port is not enough for testConnection(): this fake listens but never answers.
    // testPortOnly() below passes with no ping of its own being checked.
    EXPECT_FALSE(drive(service.testConnection("127.0.0.1", silent.port())));
    EXPECT_FALSE(drive(service.testConnection("127.0.0.1", closed)));
    EXPECT_TRUE(drive(service.testPortOnly("127.0.0.1", fake.port())));
    EXPECT_FALSE(drive(service.testPortOnly("127.0.0.1", closed)));
    // The tests publish no status, and the address just tested does not count as a connected
    // device afterwards.
    EXPECT_TRUE(events.isEmpty());
    PosTerminalDevice device = deviceFor(fake, PosTerminalProvider::privatbank);
    EXPECT_FALSE(service.isConnected(device));
}

}  // namespace
}  // namespace quenla
