/*
 * Runs printing through the native Bluetooth module, first the client alone and then the
 * connection pool above it. Client and fake host sit at the two ends of one in-process link: a
 * test scripts the host's answers by method name and reads back the calls and jobs that arrived.
 * The client needs a successful setup before the host can list devices or report the radio. The
 * pool tests add scripted COM ports to the same fixture, and their makePool() waits for the end of
 * startup, which settles whether the native module or a COM port carries the jobs. Limits and late
 * answers run on the fake clock.
 */
#include "core/utils/outside_text.h"
#include "services/printing/bluetooth_printer_transport.h"
#include "services/printing/native_thermal_printer.h"
#include "services/printing/printer_connection_pool.h"
#include "support/fake_thermal_host.h"
#include "support/log_capture.h"
#include "support/task_result.h"
#include "com_port_rig.h"
#include "pool_rig.h"

#include <gtest/gtest.h>

namespace quenla {
namespace {

using test::driveUntil;
using test::started;
using Script = test::FakeThermalHost::Script;

const QString kMac = QStringLiteral("00:11:22:33:44:55");

// Keeps the texts and leaves out the times, so that a test can look for a line by its exact words.
QStringList messages(const QList<NativeLogMessage>& logs) {
    QStringList list;
    for (const auto& entry : logs) list << entry.message;
    return list;
}

// The client and a fake host on one in-process link, on the fake clock.
class NativeTest : public ::testing::Test {
protected:
    template <class T>
    std::optional<T> finish(QCoro::Task<T> task, qint64 limitMs = 30000) {
        // Gives nullopt if the task has not ended within limitMs of fake time. Comparing the
        // result with true or false therefore fails for a task that hangs, as nullopt equals
        // neither.
        auto answer = started(std::move(task));
        driveUntil(clock, [&] { return answer->has_value(); }, limitMs);
        return *answer;
    }
    // A failed ASSERT leaves only this helper, not the test that called it, so the test's later
    // checks still run.
    void setUpNative() {
        auto ended = test::startedVoid(native.setup());
        ASSERT_TRUE(driveUntil(clock, [&] { return *ended; }, 1000));
        ASSERT_TRUE(native.isSetUp());
    }

    test::FakeClock clock;
    // Host and client each take one end of this link, so it is declared before them and destroyed
    // after them.
    channel::InProcessLink link;
    test::FakeThermalHost host{link.host()};
    NativeThermalPrinter native{link.application()};
};

// A print succeeds only on a plain true or on a map whose "success" is true. The text "true",
// null, an empty map, an error and a missing handler all count as failures instead of reaching the
// caller as exceptions.
TEST_F(NativeTest, PrintAnswersBecomeBooleans) {
    setUpNative();
    // The row with an empty script leaves the host to its own behaviour, which needs the address
    // to be in this list.
    host.reachable << kMac;
    struct Row {
        const char* name;
        test::FakeThermalHost::Script script;
        bool printed;
    };
    const QList<Row> rows{
        {"host prints", Script(), true},
        {"true", Script::answer(true), true},
        {"false", Script::answer(false), false},
        {"map with success", Script::answer(QVariantMap{{"success", true}}), true},
        {"map with failure", Script::answer(QVariantMap{{"success", false}, {"error", "paper out"}}), false},
        {"map without success", Script::answer(QVariantMap{}), false},
        {"text", Script::answer(QStringLiteral("true")), false},
        {"null", Script::answer(QVariant()), false},
        {"error", Script::failing("INVALID_ARGS", "bytes is required"), false},
        {"no handler", Script::unhandled(), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        host.scripts[QStringLiteral("printRawBle")] = row.script;
        test::LogCapture logs;
        EXPECT_EQ(finish(native.printRawBle("\x1b\x40hi", "job-1", "NATIVE:" + kMac, "bar")), row.printed);
        // This row alone carries a reason in its map, and the reason must reach the log because
        // the caller gets no more than false.
        if (QLatin1String(row.name) == QLatin1String("map with failure")) {
            EXPECT_TRUE(logs.contains(QStringLiteral("NativeThermalPrinter: printRawBle failed - paper out")));
        }
    }
    // What went to the host: the bare MAC, the bytes as given, the ids, and no cut.
    const QVariantMap sent = host.calls.last().arguments.toMap();
    EXPECT_EQ(sent.value("macAddress"), QVariant(kMac));
    // The escape \x40 ends before the h, which is no hex digit, so the payload is four bytes: ESC,
    // @, h and i.
    EXPECT_EQ(sent.value("bytes"), QVariant(QByteArray("\x1b\x40hi")));
    EXPECT_EQ(sent.value("printerUuid"), QVariant(QStringLiteral("bar")));
    EXPECT_EQ(sent.value("jobUuid"), QVariant(QStringLiteral("job-1")));
    EXPECT_EQ(sent.value("autoCut"), QVariant(false));
    // The first job is that of the first row, which the host printed without a scripted answer.
    EXPECT_EQ(host.printed.first(), std::pair(kMac, QByteArray("\x1b\x40hi")));
}

TEST_F(NativeTest, ConnectSendsTheBareMacAndHostErrorsGiveFalse) {
    setUpNative();
    host.reachable << kMac;
    // "NATIVE:" marks the address inside the app. The host knows plain MACs, so the client has to
    // strip the mark before the call.
    EXPECT_EQ(finish(native.connectBle("NATIVE:" + kMac)), true);
    EXPECT_EQ(host.calls.last().arguments.toMap().value("macAddress"), QVariant(kMac));
    // This address is not in the host's list of reachable ones.
    EXPECT_EQ(finish(native.connectBle(QStringLiteral("AA:AA:AA:AA:AA:AA"))), false);
    // The host refuses an empty address.
    EXPECT_EQ(finish(native.connectBle(QStringLiteral("NATIVE:"))), false);
}

TEST_F(NativeTest, AReplyAfterTheLimitGivesFalseAtTheLimitAndIsDropped) {
    setUpNative();
    host.reachable << kMac;
    // The answer comes one second after the client's limit of 35 s. Driving the clock for no more
    // than 35.5 s lies between the two, so a result seen by then can only be the client's own
    // timeout.
    host.scripts[QStringLiteral("printRawBle")] = Script::late(36000);
    auto printed = started(native.printRawBle("x", "job", kMac, "bar"));
    ASSERT_TRUE(driveUntil(clock, [&] { return printed->has_value(); }, 35500));
    EXPECT_FALSE(printed->value());
    EXPECT_EQ(native.debugLogs().last().message, QStringLiteral("[APP] ❌ printRawBle timeout after 35s"));
    // The late answer arrives at nobody.
    clock.advance(2000);
    // Another two seconds take the clock past 36 s, so the reply is delivered now, after the print
    // has already returned.
    test::letRun();

    host.scripts[QStringLiteral("connectBle")] = Script::never();
    auto connected = started(native.connectBle(kMac));
    // Connecting has a shorter limit of its own, 8 s, and 8500 ms is just enough to see it pass.
    ASSERT_TRUE(driveUntil(clock, [&] { return connected->has_value(); }, 8500));
    EXPECT_FALSE(connected->value());
    EXPECT_EQ(native.debugLogs().last().message,
              QStringLiteral("[APP] ❌ connectBle timeout after 8s for ") + kMac);
}

TEST_F(NativeTest, SetupRunsOnceAfterASuccessAndAgainAfterAFailure) {
    host.scripts[QStringLiteral("setup")] = Script::failing("E", "no radio");
    test::LogCapture logs;
    // A failed setup throws, unlike a failed print or connect. captureVoid turns the exception
    // into a value that can be checked here.
    auto first = started(test::captureVoid(native.setup()));
    ASSERT_TRUE(driveUntil(clock, [&] { return first->has_value(); }, 1000));
    EXPECT_TRUE((*first)->error);
    EXPECT_FALSE(native.isSetUp());
    EXPECT_TRUE(logs.contains(QStringLiteral("NativeThermalPrinter: Setup failed - E: no radio")));

    host.scripts.remove(QStringLiteral("setup"));
    setUpNative();
    setUpNative();
    // The first call is the failure and the second the success. The last setUpNative() sent
    // nothing, since the client was already set up.
    EXPECT_EQ(host.methods(), (QStringList{"setup", "setup"}));
}

TEST_F(NativeTest, DevicesAndTheRadio) {
    // Before setup the host has no manager.
    EXPECT_EQ(finish(native.checkBleEnabled()), false);
    // The host's refusal becomes an empty list, so a caller cannot tell it from a search that
    // found no devices.
    EXPECT_EQ(finish(native.getBleDevices()), QList<DeviceInfoBle>{});
    setUpNative();
    // Three items go in and two come out: the empty map is kept, with the name "Unknown", an empty
    // address and no class numbers, while the item that is no map is dropped.
    host.devices = {QVariantMap{{"deviceName", "POS-58"}, {"macAddress", kMac}, {"majDeviceCl", 6}, {"deviceCl", 1664},
                                {"isPaired", true}, {"isConnected", false}},
                    QVariantMap{}, QStringLiteral("not a map")};
    EXPECT_EQ(finish(native.getBleDevices()),
              (QList<DeviceInfoBle>{{"POS-58", kMac, 6, 1664}, {"Unknown", "", std::nullopt, std::nullopt}}));
    EXPECT_EQ(finish(native.checkBleEnabled()), true);
    host.scripts[QStringLiteral("getBleDevices")] = Script::failing("E", "m");
    // The number 1 is not converted to true; an answer that is no bool means the radio counts as
    // off.
    host.scripts[QStringLiteral("checkBleEnabled")] = Script::answer(1);
    EXPECT_EQ(finish(native.getBleDevices()), QList<DeviceInfoBle>{});
    EXPECT_EQ(finish(native.checkBleEnabled()), false);
}

// A device's name comes in from the host at any length and is cut there, before the lists, the
// screens and the log hold it; so is what the host's log line and a failed print say.
TEST_F(NativeTest, ADevicesNameAndTheHostsWordsAreCutWhereTheyComeIn) {
    setUpNative();
    const QString words(500'000, u'n');
    host.devices = {QVariantMap{{"deviceName", words}, {"macAddress", kMac}}};
    // A call that does not finish becomes an empty list here, which the size check below then
    // reports.
    const QList<DeviceInfoBle> devices = finish(native.getBleDevices()).value_or(QList<DeviceInfoBle>{});
    ASSERT_EQ(devices.size(), 1);
    EXPECT_LE(devices[0].deviceName.size(), kOutsideTextChars);
    // USB devices have their own parser, which must cut the name as well, so it is called directly
    // on a map.
    EXPECT_LE(DeviceInfoUsb::fromMap(QVariantMap{{"deviceName", words}, {"productId", 1}}).deviceName.value_or(QString()).size(),
              kOutsideTextChars);

    QList<NativeLogMessage> published;
    QObject::connect(&native, &NativeThermalPrinter::onLogMessage, [&](const NativeLogMessage& m) { published << m; });
    QList<PrintResultEvent> failures;
    QObject::connect(&native, &NativeThermalPrinter::printFailed, [&](const PrintResultEvent& e) { failures << e; });
    host.log(words, QDateTime::currentMSecsSinceEpoch());
    host.call(QStringLiteral("onPrintFailed"), QVariantMap{{"jobUuid", "j"}, {"errorCode", 1}, {"errorMessage", words}});
    // Lets the host's two calls reach the client before the lists are read.
    test::letRun();
    ASSERT_EQ(published.size(), 1);
    EXPECT_LE(published[0].message.size(), kOutsideTextChars);
    ASSERT_EQ(failures.size(), 1);
    EXPECT_LE(failures[0].errorMessage.value_or(QString()).size(), kOutsideTextChars);
}

TEST_F(NativeTest, TheHostsLinesAndEventsAndWhatIsIgnored) {
    setUpNative();
    QList<NativeLogMessage> published;
    QObject::connect(&native, &NativeThermalPrinter::onLogMessage, [&](const NativeLogMessage& m) { published << m; });
    QList<PrintResultEvent> failures;
    QObject::connect(&native, &NativeThermalPrinter::printFailed, [&](const PrintResultEvent& e) { failures << e; });
    const auto before = native.debugLogs();

    // The time is built as local time, travels as milliseconds since the epoch and is shown as
    // local time again, so the expected text does not depend on the time zone. The 42 ms must be
    // padded to "042".
    const QDateTime at(QDate(2024, 5, 1), QTime(9, 5, 3, 42));
    host.log(QStringLiteral("Connected to 00:11:22:33:44:55"), at.toMSecsSinceEpoch());
    host.call(QStringLiteral("onLogMessage"), QStringLiteral("not a map"));
    host.call(QStringLiteral("onPrintSuccessWindows"), QVariantMap{{"jobUuid", "j"}, {"printerUuid", "p"}});
    host.call(QStringLiteral("onPrintFailedWindows"), QVariantMap{{"jobUuid", "j"}, {"error", "Connection failed"}});
    host.call(QStringLiteral("onPrintFailed"), QVariantMap{{"jobUuid", "j"}, {"errorCode", 10060}, {"errorMessage", "x"}});
    test::letRun();

    ASSERT_EQ(published.size(), 1);
    EXPECT_EQ(published[0].message, QStringLiteral("Connected to 00:11:22:33:44:55"));
    EXPECT_EQ(published[0].formattedTime(), QStringLiteral("09:05:03.042"));
    // Of the five calls from the host only the well-formed log line adds to the log.
    EXPECT_EQ(native.debugLogs().size(), before.size() + 1);
    // Only onPrintFailed raises the signal. The event with the Windows name reports a failure too,
    // but gives no entry here.
    EXPECT_EQ(failures, (QList<PrintResultEvent>{{std::nullopt, "j", 10060, "x"}}));
}

TEST_F(NativeTest, TheLogKeepsTheNewest500AndExports) {
    native.clearDebugLogs();
    const QString empty = native.getLogsAsText();
    const QStringList lines = empty.split(u'\n');
    // The header is three filled lines and a blank one, each ended by a newline. Splitting at
    // those four newlines leaves a fifth, empty piece.
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0], QStringLiteral("=== Native Bluetooth Logs ==="));
    // This is the date of the fake clock, so the export must take its time from the app's clock
    // and not from the system.
    EXPECT_TRUE(lines[1].startsWith(QLatin1String("Generated: 2024-05-01T")));
    EXPECT_TRUE(lines[2].startsWith(QLatin1String("Platform: ")));
    EXPECT_EQ(lines[3], QString());
    EXPECT_EQ(lines[4], QString());

    for (int i = 1; i <= 501; ++i) native.addLog(QStringLiteral("line %1").arg(i));
    const auto logs = native.debugLogs();
    ASSERT_EQ(logs.size(), 500);
    EXPECT_EQ(logs.first().message, QStringLiteral("[APP] line 2"));
    EXPECT_EQ(logs.last().message, QStringLiteral("[APP] line 501"));
    const QString text = native.getLogsAsText();
    // Exported lines have the form "[time] text", oldest first, and the last one ends with a
    // newline too.
    EXPECT_TRUE(text.endsWith(u'[' + logs.last().formattedTime() + QStringLiteral("] [APP] line 501\n")));
    native.clearDebugLogs();
    EXPECT_TRUE(native.debugLogs().isEmpty());
}

// A pool whose Bluetooth transport has the client above and scripted COM ports.
class BluetoothPoolTest : public NativeTest {
protected:
    // The id is the MAC, which the pool tests also use as the key for their calls. The address is
    // a COM port; tests of the native path replace it with the "NATIVE:" form.
    PosPrinterDevice printer() const {
        PosPrinterDevice d;
        d.id = kMac;
        d.name = QStringLiteral("Bar printer");
        d.connectionType = PrinterConnectionType::bluetooth;
        d.address = QStringLiteral("COM5");
        return d;
    }
    std::unique_ptr<PrinterConnectionPool> makePool() {
        auto com = std::make_shared<ComPortTransport>(
            [this] { return std::make_unique<test::ScriptedLink>(script, clock.now().toMSecsSinceEpoch()); }, finder,
            test::windowsPortName);
        // The transport wants shared ownership, but the client is a member of the fixture, so the
        // deleter does nothing. The transport is held by the derived class and is therefore
        // destroyed before the client it points to.
        bluetooth = std::make_shared<BluetoothPrinterTransport>(std::shared_ptr<NativeThermalPrinter>(&native, [](auto*) {}), com);
        auto pool = std::make_unique<PrinterConnectionPool>(PrinterConnectionPool::Transports{
            bluetooth, std::make_shared<UnavailableTransport>(), std::make_shared<UnavailableTransport>()});
        // Before startup has ended, nativeReady() is not settled, and a connect made too early
        // could not count on either path.
        driveUntil(clock, [&] { return bluetooth->startupEnded(); }, 1000);
        return pool;
    }

    std::shared_ptr<test::LinkScript> script = std::make_shared<test::LinkScript>();
    std::shared_ptr<test::ScriptedFinder> finder = std::make_shared<test::ScriptedFinder>();
    std::shared_ptr<BluetoothPrinterTransport> bluetooth;
};

TEST_F(BluetoothPoolTest, WithTheNativeModuleAPrinterConnectsAndPrintsThroughTheHost) {
    host.reachable << kMac;
    auto pool = makePool();
    ASSERT_TRUE(bluetooth->nativeReady());
    PosPrinterDevice d = printer();
    d.address = "NATIVE:" + kMac;
    ASSERT_EQ(finish(pool->connect(d)), true);
    const auto entry = pool->getConnection(kMac);
    // The entry keeps the marked address as its port, while the host is given the bare MAC.
    EXPECT_EQ(entry->comPort, "NATIVE:" + kMac);
    EXPECT_EQ(host.calls.last().arguments.toMap().value("macAddress"), QVariant(kMac));

    EXPECT_EQ(finish(pool->print(kMac, "receipt")), true);
    // The pool's reset goes in front of the job.
    EXPECT_EQ(host.printed, (QList<std::pair<QString, QByteArray>>{{kMac, "\x1b@receipt"}}));
    // The client's log holds the app's own lines, marked "[APP]", together with those sent by the
    // host. The 9 bytes are the two of the reset and the seven of "receipt".
    const QStringList log = messages(native.debugLogs());
    for (const QString& line : {QStringLiteral("[APP] _connectWindowsBluetooth: Bar printer (00:11:22:33:44:55)"),
                                QStringLiteral("[APP] Native module ready: true, Use native: true"),
                                QStringLiteral("[APP] connectBle returned: true"),
                                QStringLiteral("[APP] ✅ Connection successful for Bar printer"),
                                QStringLiteral("[APP] Print job: Bar printer (00:11:22:33:44:55), 9 bytes"),
                                QStringLiteral("[APP] ✅ Print successful for Bar printer"),
                                QStringLiteral("Sent 9 bytes to 00:11:22:33:44:55")})
        EXPECT_TRUE(log.contains(line)) << line.toStdString();
    EXPECT_EQ(finish(pool->verifyConnection(kMac)), true);
    // Connecting, printing and verifying all went through the host, so no scripted COM port was
    // ever touched.
    EXPECT_TRUE(script->events.isEmpty());
}

TEST_F(BluetoothPoolTest, AFailedNativeConnectKeepsItsInstructionAndEachStartHasItsOwnJobId) {
    auto pool = makePool();
    PosPrinterDevice d = printer();
    d.address = "NATIVE:" + kMac;
    // Nothing is in the host's reachable list yet, so the connect is refused.
    EXPECT_EQ(finish(pool->connect(d)), false);
    EXPECT_EQ(pool->getConnection(kMac)->lastError,
              QStringLiteral("Native Bluetooth connection failed. Make sure printer is on and paired."));
    EXPECT_TRUE(messages(native.debugLogs()).contains(QStringLiteral("[APP] ❌ Connection failed for Bar printer")));

    // Connected, but every print fails: three starts, three host job ids.
    host.reachable << kMac;
    ASSERT_EQ(finish(pool->connect(d)), true);
    // The host now answers each print with a failure. An answered failure may be started again,
    // unlike a print that gets no answer.
    host.reachable.clear();
    EXPECT_EQ(finish(pool->print(kMac, "x"), 60000), false);
    QSet<QString> jobIds;
    for (const auto& call : host.calls)
        if (call.method == QLatin1String("printRawBle")) jobIds << call.arguments.toMap().value("jobUuid").toString();
    // A set drops duplicates, so three entries prove three starts with different ids; a reused id
    // would make it smaller.
    EXPECT_EQ(jobIds.size(), 3);
}

// The host may take 15 s to send (and connects in the same call): a slow answer is a print, and
// a print that never answers may be on paper, so it is never started again.
TEST_F(BluetoothPoolTest, ASlowOrSilentHostPrintIsSentOnce) {
    struct Row {
        const char* name;
        Script script;
        bool printed;
    };
    // The client waits 35 s for a print, so an answer after 12 s is still in time, while the
    // silent host runs into the limit.
    const QList<Row> rows{
        {"answered after 12 s", Script::late(12000), true},
        {"never answered", Script::never(), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        host.calls.clear();
        host.reachable = {kMac};
        // A new pool for each row knows nothing of the "order-1" used in the row before.
        auto pool = makePool();
        PosPrinterDevice d = printer();
        d.address = "NATIVE:" + kMac;
        ASSERT_EQ(finish(pool->connect(d)), true);
        // Scripted only after the connect, so that the row's delay applies to the print alone.
        host.scripts[QStringLiteral("printRawBle")] = row.script;
        EXPECT_EQ(finish(pool->print(kMac, "receipt", QStringLiteral("order-1")), 120000), row.printed);
        if (!row.printed) {
            // Asked again for the same receipt, the pool does not send it.
            EXPECT_EQ(finish(pool->print(kMac, "receipt", QStringLiteral("order-1")), 120000), false);
        }
        // Two more minutes pass, so that a start still waiting for its turn would happen and be
        // counted.
        clock.advance(120000);
        test::letRun();
        // The silent row asked the pool twice with the same key, and still only one call may have
        // reached the host.
        EXPECT_EQ(host.methods().count(QStringLiteral("printRawBle")), 1);
        host.scripts.remove(QStringLiteral("printRawBle"));
    }
}

TEST_F(BluetoothPoolTest, WithoutTheNativeModuleThePoolUsesTheComPort) {
    // Has to be scripted before makePool(), because the setup call is made during startup.
    host.scripts[QStringLiteral("setup")] = Script::unhandled();
    test::LogCapture logs;
    auto pool = makePool();
    EXPECT_FALSE(bluetooth->nativeReady());
    EXPECT_TRUE(logs.contains(
        QStringLiteral("PrinterConnectionPool: Failed to init native module, falling back to legacy method - no handler "
                       "for setup on com.quenla.pos/thermal_printer")));
    ASSERT_EQ(finish(pool->connect(printer())), true);
    EXPECT_EQ(script->openedPorts(), QStringList{"COM5"});
    EXPECT_EQ(finish(pool->print(kMac, QByteArray(600, 'p'))), true);
    // 600 bytes do not fit into one block of 512, so the job takes two writes. They are counted
    // before verifyConnection(), whose probe would add another.
    ASSERT_EQ(script->writes.size(), 2);
    EXPECT_EQ(script->writes[0].second.size(), 512);
    EXPECT_EQ(finish(pool->verifyConnection(kMac)), true);
    // Once setup has failed, the native module is left alone, for connecting as well as for
    // printing.
    EXPECT_FALSE(host.methods().contains(QStringLiteral("connectBle")));

    // A forced release closes the port and forgets the handle.
    auto released = test::startedVoid(pool->forceReleaseAllPorts());
    ASSERT_TRUE(driveUntil(clock, [&] { return *released; }, 5000));
    EXPECT_TRUE(script->events.contains(QStringLiteral("close COM5")));
    // The entry itself stays in the pool after the release; what it loses is the handle to the
    // closed port.
    EXPECT_FALSE(pool->getConnection(kMac)->connectionHandle);
    EXPECT_TRUE(bluetooth->comPorts().ports().isEmpty());
}

}  // namespace
}  // namespace quenla
