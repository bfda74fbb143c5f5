/*
 * Runs the terminal service against a fake SSI terminal on a loopback port and checks both what
 * callers get back and which requests reach the terminal. The fixture joins the service, the fake
 * and a hand-moved clock, and records the service's status events and debug lines. Each test
 * starts service coroutines and lets the fixture pump Qt events and advance the clock in turn
 * until they end. The answers are then compared with the recorded methods, raw payloads and
 * events.
 */
#include "services/terminals/pos_terminal_service.h"

#include "support/fake_clock.h"
#include "support/task_result.h"
#include "terminals/fake_ssi_terminal.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QPointer>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

namespace quenla {
namespace {

using test::FakeSsiTerminal;

// Result cell shared by drive() and the coroutine that fills it. It stays empty until the task
// ends, with a value or an error, so done() says only that the task is over, not that it
// succeeded.
template <class T>
struct ServiceRunning {
    std::shared_ptr<std::optional<test::Got<T>>> got = std::make_shared<std::optional<test::Got<T>>>();
    bool done() const { return got->has_value(); }
};

// The task and the cell are taken by value, so both live in the coroutine frame. If drive() gives
// up first, a late result is still written to live memory.
template <class T>
QCoro::Task<void> keepService(QCoro::Task<T> task, std::shared_ptr<std::optional<test::Got<T>>> out) {
    *out = co_await test::capture(std::move(task));
}

class PosTerminalServiceTest : public ::testing::Test {
public:
    PosTerminalServiceTest() {
        // M1 is the merchant id that the purchase test expects to find in its request.
        fake.onMethod("GetMerchantList",
                      FakeSsiTerminal::answer(FakeSsiTerminal::reply(
                          "GetMerchantList", QJsonObject{{"merchantList", QJsonArray{QJsonObject{{"merchantId", "M1"}}}}})));
        fake.alwaysOnMethod("GetStatus", FakeSsiTerminal::status("S00"));
        device.id = QStringLiteral("t1");
        device.name = QStringLiteral("Front desk");
        device.provider = PosTerminalProvider::ssi;
        device.host = QStringLiteral("127.0.0.1");
        device.port = fake.port();
        QObject::connect(&service, &PosTerminalService::connectionStatus,
                         [this](const PosTerminalConnectionStatus& s) { events.append(s); });
        QObject::connect(&service, &PosTerminalService::debugLogs, [this](const QString& line) { debug.append(line); });
    }
    // Makes many short passes because handling one socket event can queue another, and a single
    // pass may return before a reply has crossed the loopback connection. The fake clock does not
    // move here.
    static void settle() {
        for (int i = 0; i < 30; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    }
    // Alternates event passes with clock steps of 50. Events go first, so a reply on its way can
    // arrive before a timeout is brought nearer, and an operation that ends in the first pass
    // leaves the clock untouched. It gives up after 20000 steps, or 1,000,000 on the clock. A task
    // that hangs or ends in an error fails the test and yields T{}, so the caller's later checks
    // run on a default value.
    template <class T>
    T drive(QCoro::Task<T> task) {
        ServiceRunning<T> running;
        _tasks.push_back(keepService(std::move(task), running.got));
        for (int steps = 0; !running.done() && steps < 20000; ++steps) {
            settle();
            if (!running.done()) clock.advance(50);
        }
        settle();
        if (!running.done() || (*running.got)->error) {
            ADD_FAILURE() << "the operation did not end with a value";
            return T{};
        }
        return *(*running.got)->value;
    }
    void driveVoid(QCoro::Task<void> task) {
        auto finished = std::make_shared<bool>(false);
        // The lambda takes its state as parameters, not captures: the closure dies at the end of
        // this statement, while parameters are kept in the coroutine frame until the task ends.
        _tasks.push_back([](QCoro::Task<void> t, std::shared_ptr<bool> f) -> QCoro::Task<void> {
            co_await test::captureVoid(std::move(t));
            *f = true;
        }(std::move(task), finished));
        // Unlike drive(), this also advances the clock in the pass that finishes the task, so time
        // has moved afterwards unless the task was over before the loop began.
        for (int steps = 0; !*finished && steps < 2000; ++steps) {
            settle();
            clock.advance(50);
        }
        settle();
        EXPECT_TRUE(*finished);
    }

    // Members are built in this order and destroyed in reverse, so the clock and the fake exist
    // before the service and outlast it.
    test::FakeClock clock;
    FakeSsiTerminal fake;
    PosTerminalService service;
    PosTerminalDevice device;
    QList<PosTerminalConnectionStatus> events;
    QStringList debug;
    // Holds the wrapper coroutines for the whole test; being last, their handles are released
    // before the service, the fake and the clock.
    std::vector<QCoro::Task<void>> _tasks;
};

TEST_F(PosTerminalServiceTest, ConnectChecksTheTerminalAndDisconnectForgetsIt) {
    EXPECT_TRUE(drive(service.connect(device)));
    EXPECT_TRUE(service.isConnected(device));
    EXPECT_EQ(events, QList<PosTerminalConnectionStatus>({{"t1", true, std::nullopt}}));
    EXPECT_EQ(fake.methods(), QStringList({"PingDevice"}));

    // QPointer turns null when its object is destroyed, which lets the test see the deletion
    // without touching freed memory.
    QPointer<SsiTerminal> first = service.ssiStates(device);
    ASSERT_TRUE(first);
    driveVoid(service.disconnect(device));
    EXPECT_FALSE(service.isConnected(device));
    EXPECT_FALSE(first) << "the terminal object outlived disconnect";
    EXPECT_FALSE(fake.clientConnected());
    // Asking again after disconnect builds a new object for the id instead of returning null.
    EXPECT_NE(service.ssiStates(device), nullptr);

    // A check that fails: the reason names the failure kind and its text.
    fake.onMethod("PingDevice", FakeSsiTerminal::answer(QJsonObject{{"method", "PingDevice"}, {"error", true},
                                                                   {"errorCode", "E7"}, {"errorDescription", "занят"}}));
    EXPECT_FALSE(drive(service.connect(device)));
    EXPECT_FALSE(service.isConnected(device));
    // One event from the first connect and one from this failure: disconnect() in between raised
    // none.
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[1], (PosTerminalConnectionStatus{"t1", false, QStringLiteral("SSI: drugoe — E7 занят")}));

    PosTerminalDevice closed = device;
    // A new id is needed here. Under t1 the service would keep using the object it already holds,
    // with the old port.
    closed.id = QStringLiteral("t2");
    closed.port = test::freedPort();
    EXPECT_FALSE(drive(service.connect(closed)));
    ASSERT_EQ(events.size(), 3);
    EXPECT_TRUE(events[2].reason.value_or("").startsWith("SSI: portZakryt — ")) << events[2].reason.value_or("").toStdString();
}

TEST_F(PosTerminalServiceTest, PurchaseRefusesAnInvalidAmountWithoutAsking) {
    // "nan" and "inf" parse as doubles in Qt, so a parse check alone would let them through. 0.004
    // and 1.005 are finer than one kopeck and are refused, not rounded.
    for (const char* amount : {"0", "0.00", "-5", "abc", "", "nan", "inf", "0.004", "1.005", "1e20", "100000000.00"}) {
        SCOPED_TRACE(amount);
        const PosTerminalPurchaseResponse r = drive(service.purchase(device, {amount, QStringLiteral("7"), {}}));
        EXPECT_EQ(r.errorMessage, "Invalid amount");
    }
    // Not even a merchant list request goes out, so the amount is checked before any exchange with
    // the terminal.
    EXPECT_TRUE(fake.payloads().isEmpty());
}

TEST_F(PosTerminalServiceTest, RefundRefusesAnAmountItCannotSendWithoutThrowing) {
    for (double amount : {0.0, -1.0, 0.004, 1.005, 1e20, 1e7, std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(amount);
        // drive() fails the test if an exception ends the task, so this also proves that the
        // refusal comes back as an ordinary response.
        EXPECT_EQ(drive(service.refund(device, "A1", "R1", amount)).errorMessage, "Invalid amount");
    }
    EXPECT_TRUE(fake.payloads().isEmpty());
}

TEST_F(PosTerminalServiceTest, PurchaseCarriesTheTicketsUid) {
    // Read before the purchase starts. The uid ends in the clock's milliseconds, so the two match
    // only if the service makes its own before drive() first advances the clock.
    const QString uid = QStringLiteral("quenla-T15-") + QString::number(clock.now().toMSecsSinceEpoch());
    fake.onMethod("GetResultByUid", FakeSsiTerminal::answer(FakeSsiTerminal::reply(
                                        "GetResultByUid", QJsonObject{{"transactionResult", "APPROVED"},
                                                                      {"transactionUid", uid},
                                                                      {"transAmount", "1250"}})));
    const PosTerminalPurchaseResponse r = drive(service.purchase(device, {QStringLiteral("12.50"), QStringLiteral("T15"), {}}));
    EXPECT_TRUE(r.success) << r.toString().toStdString();
    // Compares raw bytes, so the key order counts as well as the values. 12.50 is sent as 1250
    // kopecks. The request is searched for, not taken by index, because other requests share the
    // list.
    EXPECT_TRUE(fake.payloads().contains(
        QStringLiteral(R"({"method":"Purchase","params":{"transAmount":"1250","transCurrency":"980","merchantId":"M1","transactionUid":"%1"}})")
            .arg(uid)
            .toUtf8()));
    EXPECT_TRUE(debug.contains("💳 SSI: success=true, APPROVED")) << debug.join('\n').toStdString();
    // A purchase does not make the terminal count as connected.
    EXPECT_FALSE(service.isConnected(device));
}

TEST_F(PosTerminalServiceTest, RefundAndVoidAreForSsiTerminalsOnly) {
    PosTerminalDevice bank = device;
    bank.provider = PosTerminalProvider::privatbank;
    EXPECT_EQ(drive(service.refund(bank, "A1", "R1", 5)).errorMessage, "Refund is supported for SSI terminals only");
    EXPECT_EQ(drive(service.voidPayment(bank, "12")).errorMessage, "Void is supported for SSI terminals only");
    EXPECT_EQ(service.ssiStates(bank), nullptr);
    EXPECT_TRUE(fake.payloads().isEmpty());

    drive(service.voidPayment(device, "12"));
    // A void has no ticket to name, so fixed text stands in its place in the uid; the digits after
    // it are matched by shape only.
    const QRegularExpression voidBytes(
        R"(^\{"method":"Void","params":\{"invoiceNum":"12","transactionUid":"quenla-bez-cheka-[0-9]+"\}\}$)");
    ASSERT_FALSE(fake.payloads().isEmpty());
    // Index 0 matters: Void is the first thing sent, with no merchant list request before it.
    EXPECT_TRUE(voidBytes.match(QString::fromUtf8(fake.payloads()[0])).hasMatch()) << fake.payloads()[0].toStdString();
}

TEST_F(PosTerminalServiceTest, InterruptMakesNoTerminalObject) {
    driveVoid(service.interrupt(device));
    // With no object for this device yet, an interrupt has nothing to stop and must not open a
    // connection just to say so.
    EXPECT_EQ(fake.connections(), 0);
    // With a terminal in use, the interrupt reaches it.
    EXPECT_TRUE(drive(service.ping(device)));
    driveVoid(service.interrupt(device));
    EXPECT_EQ(fake.methods(), QStringList({"PingDevice", "Interrupt"}));
}

TEST_F(PosTerminalServiceTest, TheFirstObjectStaysForItsIdAndReportsGoThroughIt) {
    SsiTerminal* first = service.ssiStates(device);
    PosTerminalDevice moved = device;
    // Nothing listens on this port, so the reports below can succeed only through the first
    // object, which still points at the fake.
    moved.port = test::freedPort();
    EXPECT_EQ(service.ssiStates(moved), first);
    fake.onMethod("GetLastReport", FakeSsiTerminal::answer(FakeSsiTerminal::reply("GetLastReport", {{"totalSaleCount", 2}})));
    EXPECT_TRUE(drive(service.generateXReport(moved)));
    // The flag selects the report: true sends ZReport, while generateXReport() above sends
    // XReport.
    EXPECT_EQ(drive(service.ssiReport(moved, true)).ok, true);
    EXPECT_TRUE(fake.methods().contains("XReport"));
    EXPECT_TRUE(fake.methods().contains("ZReport"));
}

}  // namespace
}  // namespace quenla
