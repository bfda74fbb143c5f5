/*
 * Calls ThermalPrinterPlugin from the application's end of a method channel and checks its
 * answers, its log and what reached the Bluetooth layer below. The fixture sends a call through an
 * in-process link, runs the event loop until the answer is in, and compares it with a state object
 * shared with the scripted layer. Calls in the other direction, log messages and print results,
 * collect in hostCalls. The later tests put NativeThermalPrinter, and in one case the connection
 * pool, in place of the bare channel and compare the bytes the printer received.
 */
#include "app.h"
#include "bluetooth/linux_bt_api.h"
#include "services/printing/bluetooth_printer_transport.h"
#include "services/printing/native_thermal_printer.h"
#include "services/printing/printer_connection_pool.h"
#include "support/fake_bluetooth_layer.h"
#include "support/scripted_bt_api.h"
#include "support/task_result.h"
#include "thermal_printer_plugin.h"

#include <QMutex>
#include <QTest>

#include <deque>

#include <gtest/gtest.h>

namespace quenla::host {
namespace {

using channel::MethodResult;
using test::ScriptedBtApi;

constexpr std::uint64_t kPrinter = 0xAABBCCDDEEFF;
const QString kMac = QStringLiteral("AA:BB:CC:DD:EE:FF");

// Keeps the Qt event loop running while it polls the condition, because answers are delivered
// through that loop and a blocking wait would hold them back. Gives false if the condition still
// fails after 20 seconds.
bool waitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, 20000); }

// Used for failure messages only; the tests compare the fields of the result themselves.
QString describe(const MethodResult& result) {
    switch (result.kind) {
    case MethodResult::Kind::success: return QStringLiteral("success ") + QVariant(result.value).toString();
    case MethodResult::Kind::error: return result.code + QStringLiteral(" ") + result.message;
    case MethodResult::Kind::notImplemented: return QStringLiteral("no handler");
    }
    return {};
}

// The plug-in on the host side of a link of its own, over the scripted layer; the application's
// side calls through the codec and records what the host calls back.
class PluginTest : public ::testing::Test {
protected:
    PluginTest() {
        state->devices = {{"Receipt 58", kPrinter, 0x040680, true, false}};
        // Registers directly, without start() and its dependence on a radio, so the fixture's
        // tests have a handler from the first call.
        plugin.registerChannel();
        // Each call from the host is recorded in order of arrival and answered at once, so the
        // host gets a reply to it.
        fromHost.setMethodCallHandler([this](const channel::MethodCall& call, channel::Responder responder) {
            hostCalls << call;
            responder.success();
        });
    }

    MethodResult call(const QString& method, const QVariant& arguments = {}) {
        // Shared with the callback and not a local captured by reference: an answer that comes
        // after the wait has given up still writes to live memory. In that case the expectation
        // fails and NO_ANSWER is returned, which lets the test run on to its next check.
        auto answer = std::make_shared<std::optional<MethodResult>>();
        fromHost.invokeMethod(method, arguments, [answer](const MethodResult& result) { *answer = result; });
        EXPECT_TRUE(waitFor([&] { return answer->has_value(); })) << method.toStdString();
        return answer->value_or(MethodResult::error(QStringLiteral("NO_ANSWER"), method));
    }
    // Bytes as they are, answered through the envelope codec.
    MethodResult send(const QByteArray& message) {
        // Goes past MethodChannel, which would encode the call properly, so that a malformed
        // message can be sent.
        auto answer = std::make_shared<std::optional<MethodResult>>();
        link.application().send(ThermalPrinterPlugin::kChannel, message,
                                [answer](const QByteArray& reply) { *answer = channel::decodeEnvelope(reply); });
        EXPECT_TRUE(waitFor([&] { return answer->has_value(); }));
        return answer->value_or(MethodResult::error(QStringLiteral("NO_ANSWER"), {}));
    }
    QStringList output() {
        // Hands out a copy made under the lock, so callers can walk through it while the plug-in
        // goes on adding lines.
        const QMutexLocker locker(&mutex);
        return lines;
    }
    QStringList pluginLines() {
        QStringList kept;
        for (const QString& text : output())
            if (text.startsWith(QLatin1String("ThermalPrinterPlugin: "))) kept << text;
        return kept;
    }
    // Takes a QVariant so that tests can also pass lists, texts and other wrong types in place of
    // the bytes.
    QVariantMap print(const QVariant& bytes) const {
        return {{QStringLiteral("macAddress"), kMac}, {QStringLiteral("bytes"), bytes},
                {QStringLiteral("jobUuid"), QStringLiteral("job-1")}, {QStringLiteral("printerUuid"), QStringLiteral("p-1")}};
    }

    channel::InProcessLink link;
    std::shared_ptr<ScriptedBtApi::State> state = std::make_shared<ScriptedBtApi::State>();
    QMutex mutex;
    QStringList lines;
    // Stands after the link, the mutex and the list, which it uses, and is therefore destroyed
    // before them. The factory holds its own reference to the state, and the log callback takes
    // the same mutex as output().
    ThermalPrinterPlugin plugin{link.host(), [s = state] { return std::make_unique<ScriptedBtApi>(s); },
                                [this](const std::string& text) {
                                    const QMutexLocker locker(&mutex);
                                    lines << QString::fromStdString(text);
                                }};
    channel::MethodChannel fromHost{link.application(), ThermalPrinterPlugin::kChannel};
    QList<channel::MethodCall> hostCalls;
};

const QVariantMap kAtPrinter{{QStringLiteral("macAddress"), kMac}};

// The rows are one sequence on one plug-in, not separate cases: isBleConnected answers false, then
// true after connectBle, then false again after a disconnect or destroy. Moving a row changes the
// answers expected after it.
TEST_F(PluginTest, EveryMethodAndAlias) {
    const QVariantMap record{{"deviceName", "Receipt 58"}, {"macAddress", kMac}, {"majDeviceCl", 6},
                             {"deviceCl", 0x040680},       {"isPaired", true},   {"isConnected", false}};
    struct Row {
        const char* method;
        QVariant arguments;
        QVariant answer;
    };
    const QList<Row> rows = {
        {"setup", {}, true},
        {"setupWindows", {}, true},
        {"checkBleEnabled", {}, true},
        {"checkBleEnabledWindows", {}, true},
        {"getBleDevices", {}, QVariantList{record}},
        {"getBleDevicesWindows", {}, QVariantList{record}},
        {"getPairedDevices", {}, QVariantList{record}},
        {"isBleConnected", kAtPrinter, false},
        {"connectBle", kAtPrinter, true},
        {"connectBleWindows", QVariantMap{{"macAddress", "aa-bb-cc-dd-ee-ff"}, {"printerUuid", "p-1"}}, true},
        {"isBleConnected", kAtPrinter, true},
        {"isBleConnectedWindows", kAtPrinter, true},
        {"printRawBle", print(QByteArray("one")), true},
        {"printBle", print(QByteArray("two")), true},
        {"printBleWindows", print(QByteArray("three")), true},
        {"startBleDiscovery", {}, QVariantMap{{"success", true}}},
        {"startBleDiscoveryWindows", {}, QVariantMap{{"success", true}}},
        {"stopBleDiscovery", {}, true},
        {"stopBleDiscoveryWindows", {}, true},
        {"PRINTRAWBLE", print(QByteArray("no")), QVariant()},
        {"setUp", {}, QVariant()},
        {"disconnectBle", kAtPrinter, true},
        {"isBleConnected", kAtPrinter, false},
        {"connectBle", kAtPrinter, true},
        {"disconnectBleWindows", kAtPrinter, true},
        {"isBleConnected", kAtPrinter, false},
        {"connectBle", kAtPrinter, true},
        {"destroy", {}, true},
        {"isBleConnected", kAtPrinter, false},
        {"destroyWindows", {}, true},
    };
    // One line is expected per call, with the method name as it was sent. The two unknown names,
    // PRINTRAWBLE and setUp, are logged too; names are matched by case, and these are answered
    // with success and an empty value, not with "no handler".
    QStringList expectedLines{QStringLiteral("ThermalPrinterPlugin: Registered")};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.method);
        const MethodResult result = call(row.method, row.arguments);
        // Stops at the first result of the wrong kind, since the later rows build on the state
        // this one should have left.
        ASSERT_EQ(result.kind, MethodResult::Kind::success) << describe(result).toStdString();
        EXPECT_EQ(result.value, row.answer) << describe(result).toStdString();
        expectedLines << QStringLiteral("ThermalPrinterPlugin: ") + row.method;
    }
    EXPECT_EQ(pluginLines(), expectedLines);
    // The payload "no" of the upper-case method name is absent, so an unknown method prints
    // nothing.
    EXPECT_EQ(state->received[kPrinter], "onetwothree");
    // Both setup names were called, yet the layer started only once.
    EXPECT_EQ(state->startups, 1);
    // "destroy" stopped the layer; "destroyWindows" found it stopped.
    EXPECT_EQ(state->cleanups, 1);
}

// Without setup the plug-in does not report an error: questions, connects and prints answer false
// or an empty list, while disconnect and destroy answer true because there is nothing to undo.
TEST_F(PluginTest, BeforeSetupNothingIsDone) {
    struct Row {
        const char* method;
        QVariant arguments;
        QVariant answer;
    };
    const QList<Row> rows = {
        {"checkBleEnabled", {}, false},           {"getBleDevices", {}, QVariantList{}},
        {"connectBle", kAtPrinter, false},        {"isBleConnected", kAtPrinter, false},
        {"printRawBle", print(QByteArray("x")), false}, {"disconnectBle", kAtPrinter, true},
        {"destroy", {}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.method);
        const MethodResult result = call(row.method, row.arguments);
        EXPECT_EQ(result.kind, MethodResult::Kind::success) << describe(result).toStdString();
        EXPECT_EQ(result.value, row.answer) << describe(result).toStdString();
    }
    // No method starts the layer on its own, not even a print.
    EXPECT_EQ(state->startups, 0);
    EXPECT_EQ(state->socketsOpened, 0);
}

TEST_F(PluginTest, SetupTwiceStartsOnce) {
    EXPECT_EQ(call("setup").value, QVariant(true));
    EXPECT_EQ(call("setup").value, QVariant(true));
    EXPECT_EQ(state->startups, 1);
    // The second setup does reach the manager, which writes its opening line again but goes no
    // further: two lines of the first kind, one of the second.
    EXPECT_EQ(output().count(QStringLiteral("BluetoothManager: Initializing...")), 2);
    EXPECT_EQ(output().count(QStringLiteral("BluetoothManager: WSAStartup successful")), 1);
}

TEST_F(PluginTest, BadArgumentsAreAnsweredInOrder) {
    // Set up first, so that a refusal below comes from the arguments and not from the missing
    // setup, which would answer false instead of an error.
    ASSERT_EQ(call("setup").value, QVariant(true));
    const QString map = QStringLiteral("Expected map arguments");
    const QString mac = QStringLiteral("macAddress is required");
    const QString bytes = QStringLiteral("bytes is required");
    struct Row {
        const char* name;
        const char* method;
        QVariant arguments;
        QString message;
    };
    // The checks run in a fixed order: map, then address, then bytes. A print with an empty map
    // lacks both values and is told about the address only. An empty, null or non-text address
    // counts as missing. A list whose elements are all skipped, such as texts or 64-bit integers,
    // ends up empty and is refused like an empty byte array; a typed QList<qint32> is refused
    // although a QVariantList of the same numbers would pass.
    const QList<Row> rows = {
        {"connect with a list", "connectBle", QVariantList{kMac}, map},
        {"connect without arguments", "connectBleWindows", {}, map},
        {"connect with an empty map", "connectBle", QVariantMap{}, mac},
        {"connect with an empty address", "connectBle", QVariantMap{{"macAddress", ""}}, mac},
        {"connect with a number as address", "connectBle", QVariantMap{{"macAddress", 5}}, mac},
        {"connect with null as address", "connectBle", QVariantMap{{"macAddress", QVariant()}}, mac},
        {"is-connected with a text", "isBleConnected", kMac, map},
        {"print with a text", "printRawBle", kMac, map},
        {"print without address or bytes", "printRawBle", QVariantMap{}, mac},
        {"print without address", "printBle", QVariantMap{{"bytes", QByteArray("x")}}, mac},
        {"print without bytes", "printRawBle", kAtPrinter, bytes},
        {"print of an empty byte list", "printRawBle", print(QByteArray()), bytes},
        {"print of texts", "printRawBle", print(QVariantList{"1", "2"}), bytes},
        {"print of 64-bit integers", "printBleWindows", print(QVariantList{qlonglong(27), qlonglong(64)}), bytes},
        {"print of a typed list", "printRawBle", print(QVariant::fromValue(QList<qint32>{27, 64})), bytes},
        {"print of a text", "printRawBle", print(QStringLiteral("text")), bytes},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const MethodResult result = call(row.method, row.arguments);
        EXPECT_EQ(result.kind, MethodResult::Kind::error) << describe(result).toStdString();
        EXPECT_EQ(result.code, QStringLiteral("INVALID_ARGS"));
        EXPECT_EQ(result.message, row.message);
        EXPECT_FALSE(result.details.isValid());
    }
    // The refusals come before any Bluetooth work, so none of the rows opened a socket.
    EXPECT_EQ(state->socketsOpened, 0);
    // A call that does not decode: a first value that is not a text.
    const MethodResult undecoded = send(channel::encodeValue(27) + channel::encodeValue(QVariant()));
    // The caller gets a proper error envelope even when its message cannot be read, and is not
    // left waiting.
    EXPECT_EQ(undecoded.kind, MethodResult::Kind::error);
    EXPECT_EQ(undecoded.code, QStringLiteral("DECODE_ERROR"));
    EXPECT_EQ(undecoded.message, QStringLiteral("Failed to decode method call"));
}

TEST_F(PluginTest, BytesAreReadAsTheirLowEightBits) {
    ASSERT_EQ(call("setup").value, QVariant(true));
    // 300 is 0x12C, of which 0x2C remains; 27 and 64 fit in a byte and pass unchanged as 0x1B and
    // 0x40.
    EXPECT_EQ(call("printRawBle", print(QVariantList{27, 64, 300})).value, QVariant(true));
    EXPECT_EQ(state->received[kPrinter], "\x1B\x40\x2C");
    // Whatever is not a 32-bit integer is skipped.
    EXPECT_EQ(call("printRawBle", print(QVariantList{10, qlonglong(11), "12", QVariant(), QVariantList{13}, -1})).value,
              QVariant(true));
    // The received bytes add up over both prints, hence the first three again. Of the six elements
    // just sent only 10 and -1 are 32-bit integers; they become 0x0A and 0xFF.
    EXPECT_EQ(state->received[kPrinter], "\x1B\x40\x2C\x0A\xFF");
}

TEST_F(PluginTest, OddKeysReadAsEmptyTextsAndNothingBreaks) {
    ASSERT_EQ(call("setup").value, QVariant(true));
    // A live connection is needed here: without one, the disconnects below would have nothing to
    // close and would prove nothing.
    ASSERT_EQ(call("connectBle", kAtPrinter).value, QVariant(true));
    // A text or a number where the map belongs, or as the address: nothing is closed.
    EXPECT_EQ(call("disconnectBle", kMac).value, QVariant(true));
    EXPECT_EQ(call("disconnectBle", QVariantMap{{"macAddress", 5}}).value, QVariant(true));
    EXPECT_EQ(call("disconnectBle").value, QVariant(true));
    // The three disconnects were answered with true although none of them named a printer; that
    // answer does not mean that something was closed.
    EXPECT_TRUE(state->closed.empty());
    EXPECT_EQ(call("isBleConnected", QVariantMap{}).value, QVariant(false));
    // Only the address and the bytes are required. The two identifiers are merely passed back, so
    // a number or a null in their place does not stop the print, and both return as empty texts.
    QVariantMap odd = print(QByteArray("x"));
    odd.insert("printerUuid", 7);
    odd.insert("jobUuid", QVariant());
    EXPECT_EQ(call("printRawBle", odd).value, QVariant(true));
    // The print result travels as a call of its own, apart from the answer to printRawBle, and may
    // arrive later. The list is tested for being empty first, because last() needs an element.
    ASSERT_TRUE(waitFor([&] {
        return !hostCalls.isEmpty() && hostCalls.last().method == QLatin1String("onPrintSuccessWindows");
    }));
    EXPECT_EQ(hostCalls.last().arguments, QVariant(QVariantMap{{"jobUuid", ""}, {"printerUuid", ""}}));
}

TEST_F(PluginTest, AMessageWithoutAReplyHandleStillDoesItsWork) {
    ASSERT_EQ(call("setup").value, QVariant(true));
    // Sent without a callback, so there is no answer to wait for. The next call goes through the
    // same channel behind it and already finds the printer connected, which shows that the two
    // were handled in order.
    link.application().send(ThermalPrinterPlugin::kChannel, channel::encodeMethodCall({"connectBle", kAtPrinter}));
    EXPECT_EQ(call("isBleConnected", kAtPrinter).value, QVariant(true));
    EXPECT_EQ(state->socketsOpened, 1);
}

TEST_F(PluginTest, TheHostTellsTheApplicationItsLinesAndPrintResults) {
    ASSERT_EQ(call("setup").value, QVariant(true));
    // Makes the connect that the print attempts fail, so the print ends before a byte is sent.
    state->connectErrors[kPrinter] = 10061;
    // A failed print is still a successful call with the value false; the reason comes separately,
    // in the onPrintFailedWindows call.
    EXPECT_EQ(call("printRawBle", print(QByteArray("x"))).value, QVariant(false));
    // Looks at the last call on purpose: once the failure notice stands there, the log messages
    // ahead of it are in the list too and can be compared below.
    ASSERT_TRUE(waitFor([&] {
        return !hostCalls.isEmpty() && hostCalls.last().method == QLatin1String("onPrintFailedWindows");
    }));
    EXPECT_EQ(hostCalls.last().arguments, QVariant(QVariantMap{{"jobUuid", "job-1"}, {"error", "Connection failed"}}));
    QStringList logged;
    for (const channel::MethodCall& hostCall : hostCalls) {
        if (hostCall.method != QLatin1String("onLogMessage")) continue;
        const QVariantMap entry = hostCall.arguments.toMap();
        // The time must arrive as a 64-bit integer, not as a text or a double.
        EXPECT_EQ(entry.value("timestamp").typeId(), QMetaType::LongLong);
        logged << entry.value("message").toString();
    }
    QStringList managerLines;
    for (const QString& text : output())
        if (text.startsWith(QLatin1String("BluetoothManager: "))) managerLines << text;
    // Equal in content and order: the manager's lines are passed on to the application, while the
    // plug-in's own lines appear in the output only.
    EXPECT_EQ(logged, managerLines);
    EXPECT_TRUE(logged.contains(
        "BluetoothManager: connect() failed with error 10061 (Connection refused - printer may not support SPP)"));
}

// The application's own client, through a link, to the plug-in over either Bluetooth layer.
TEST(PluginRoad, TheTillsClientSetsUpListsConnectsAndPrints) {
    auto scripted = std::make_shared<ScriptedBtApi::State>();
    scripted->devices = {{"Receipt 58", kPrinter, 0x040680, true, false}};
    auto fake = std::make_shared<test::FakeBluetoothLayer::State>();
    fake->devices = {QBluetoothDeviceInfo(QBluetoothAddress(quint64(kPrinter)), "Receipt 58", 0x040680)};
    fake->pairing[kPrinter] = QBluetoothLocalDevice::Paired;
    struct Row {
        const char* name;
        ThermalPrinterPlugin::ApiFactory factory;
        // Reads the printer's bytes from whichever fake the row uses, at the time of the call, so
        // it sees what was printed after the row was built.
        std::function<QByteArray()> received;
    };
    const QList<Row> rows = {
        {"scripted layer", [scripted] { return std::make_unique<ScriptedBtApi>(scripted); },
         [scripted] { return QByteArray::fromStdString(scripted->received[kPrinter]); }},
        {"Linux layer on a fake QtBluetooth",
         [fake] { return std::make_unique<LinuxBtApi>(std::make_unique<test::FakeBluetoothLayer>(fake)); },
         [fake] { return fake->written.value(kPrinter); }},
    };
    QByteArray receipt(1024, '\0');
    // Since 7 is odd, the values run through all 256 bytes, four times over in 1024 bytes; index
    // 37 gives 259 and so 3. Zeros and bytes above 127 are included, so a cut at a zero or a byte
    // changed on the way would show.
    for (int i = 0; i < receipt.size(); ++i) receipt[i] = char(i * 7);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Link, plug-in and client are new for each row, so nothing from the first layer's run
        // carries over into the second.
        channel::InProcessLink link;
        ThermalPrinterPlugin plugin(link.host(), row.factory, [](const std::string&) {});
        plugin.registerChannel();
        NativeThermalPrinter native(link.application());
        // runVoid hands back the exception of a failed task; a null pointer means that setup went
        // through.
        ASSERT_FALSE(test::runVoid(native.setup()));
        EXPECT_TRUE(native.isSetUp());
        EXPECT_EQ(test::run(native.checkBleEnabled()).value, true);
        const auto devices = test::run(native.getBleDevices()).value;
        ASSERT_TRUE(devices);
        ASSERT_EQ(devices->size(), 1);
        EXPECT_EQ(devices->first().deviceName, QStringLiteral("Receipt 58"));
        EXPECT_EQ(devices->first().macAddress, kMac);
        EXPECT_EQ(devices->first().majDeviceCl, 6);
        // The prefixed address has to lead to the same printer as the bare one used for printing
        // below.
        EXPECT_EQ(test::run(native.connectBle("NATIVE:" + kMac)).value, true);
        EXPECT_EQ(test::run(native.printRawBle(receipt, "job-1", kMac, "printer-1")).value, true);
        EXPECT_EQ(row.received(), receipt);
        // The manager's lines reach the Bluetooth log.
        ASSERT_TRUE(waitFor([&] {
            // The log lines are separate calls from the host and may come after the print was
            // answered, so they are waited for. The count of 1024 confirms that the whole receipt
            // went out.
            for (const NativeLogMessage& entry : native.debugLogs())
                if (entry.message == QLatin1String("BluetoothManager: Print successful, sent 1024 bytes")) return true;
            return false;
        }));
        QStringList messages;
        for (const NativeLogMessage& entry : native.debugLogs()) messages << entry.message;
        // The address stands here without its prefix, so the prefix was taken off before the
        // manager saw it.
        EXPECT_TRUE(messages.contains("BluetoothManager: Connected successfully to " + kMac)) << messages.join('\n').toStdString();
    }
}

// A job the host began to send and could not finish may be on paper in part: the host says so
// apart from a send that failed before any byte went, and the till's pool neither starts that
// job again nor takes its key once more. A send refused before any byte went is started again.
TEST(PluginRoad, AJobTheHostBeganToSendIsNotStartedAgain) {
    // 53 bytes in all: two to open, eleven of text and forty dashes. The opening pair occurs once
    // per job, so counting it in the received bytes tells how many times a job was started.
    const QByteArray job = QByteArray("\x1b@") + QByteArray("Receipt 42\n", 11) + QByteArray(40, '-');
    // Each entry in sends gives a byte count and an error for one send. In the first row five
    // bytes are taken and the next send breaks, leaving job.left(5) at the printer. A time-out
    // counts as possibly printed even though nothing was received, so its key is refused as well.
    // Only a reset before the first byte allows a new start.
    const struct {
        const char* name;
        std::deque<ScriptedBtApi::Send> sends;
        bool printed;
        // What the printer received in all.
        QByteArray received;
        // The pool's second try of the same key sends nothing more.
        bool keyRefused;
    } rows[] = {
        {"part sent, then the link broke", {{5, 0}, {0, wsa::kConnectionReset}}, false, job.left(5), true},
        {"the send timed out", {{0, wsa::kTimedOut}}, false, QByteArray(), true},
        {"refused before any byte went", {{0, wsa::kConnectionReset}}, true, job, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto state = std::make_shared<ScriptedBtApi::State>();
        state->devices = {{"Receipt 58", kPrinter, 0x040680, true, false}};
        channel::InProcessLink link;
        ThermalPrinterPlugin plugin(link.host(), [state] { return std::make_unique<ScriptedBtApi>(state); },
                                    [](const std::string&) {});
        plugin.registerChannel();
        auto native = std::make_shared<NativeThermalPrinter>(link.application());
        auto bluetooth = std::make_shared<BluetoothPrinterTransport>(native);
        // Only the Bluetooth transport does any work here; the other two places are filled with
        // transports that are not available.
        PrinterConnectionPool pool({bluetooth, std::make_shared<UnavailableTransport>(), std::make_shared<UnavailableTransport>()});
        // The transport starts up through the event loop. Waiting for the end, whatever the
        // outcome, keeps a failed start apart from one that is still running.
        ASSERT_TRUE(waitFor([&] { return bluetooth->startupEnded(); }));
        ASSERT_TRUE(bluetooth->nativeReady());
        PosPrinterDevice printer;
        printer.id = QStringLiteral("bt-1");
        printer.name = QStringLiteral("Receipt 58");
        printer.connectionType = PrinterConnectionType::bluetooth;
        printer.address = kMac;
        ASSERT_EQ(test::run(pool.connect(printer)).value, true);
        // Set after the connect, so the scripted failures are kept for the print that follows.
        state->sends = row.sends;

        // In the third row a single call gives true although its first send was refused: the pool
        // starts the job again within that call, and the printer gets it once.
        EXPECT_EQ(test::run(pool.print(printer.id, job, QStringLiteral("receipt-42"))).value, row.printed);
        // A function and not a value, since the state is read again after the second print.
        const auto received = [&] { return QByteArray::fromStdString(state->received[kPrinter]); };
        // Compared as hex so that a mismatch shows control bytes legibly.
        EXPECT_EQ(received().toHex(' ').toStdString(), row.received.toHex(' ').toStdString());
        // The same key once more: a job that may be on paper is not sent again.
        const bool again = test::run(pool.print(printer.id, job, QStringLiteral("receipt-42"))).value.value_or(false);
        // A refused key leaves the received bytes as they were. In the third row the key is not
        // held back and the job arrives a second time, so the expected bytes are two whole jobs.
        const QByteArray twice = row.keyRefused ? row.received : row.received + job;
        EXPECT_EQ(again, !row.keyRefused);
        EXPECT_EQ(received().toHex(' ').toStdString(), twice.toHex(' ').toStdString());
        // Traced by row: the five bytes of the first hold one opening pair, the second received
        // nothing and counts 0, and the third holds 2.
        EXPECT_EQ(received().count("\x1b@"), row.keyRefused ? qsizetype(!row.received.isEmpty()) : 2);
    }
}

// The program's own link: without a radio no handler, and the till's client finds none; with one
// the client's setup reaches the plug-in.
TEST(PluginRoad, OnTheProcessLinkThePluginRegistersOnlyWithARadio) {
    auto fake = std::make_shared<test::FakeBluetoothLayer::State>();
    fake->devices = {QBluetoothDeviceInfo(QBluetoothAddress(quint64(kPrinter)), "Receipt 58", 0x040680)};
    fake->pairing[kPrinter] = QBluetoothLocalDevice::Paired;
    const ThermalPrinterPlugin::ApiFactory onFake = [fake] {
        return std::make_unique<LinuxBtApi>(std::make_unique<test::FakeBluetoothLayer>(fake));
    };
    // One client serves both passes, as the program has one per process. The second pass therefore
    // also shows that a failed setup does not keep the same client from being set up later.
    const std::shared_ptr<NativeThermalPrinter> client = NativeThermalPrinter::process();
    // The pass without a radio has to come first, while the client is not yet set up; otherwise
    // isSetUp() could not show that the failed attempt left it so.
    for (const bool radio : {false, true}) {
        SCOPED_TRACE(radio ? "radio" : "no radio");
        // Set before start(), which decides by the radio whether to register the channel.
        fake->powered = radio;
        QStringList lines;
        ThermalPrinterPlugin plugin(quenla::hostMessenger(), onFake,
                                    [&](const std::string& text) { lines << QString::fromStdString(text); });
        // Empty until start() has reported, which keeps "not answered yet" apart from "answered
        // with false".
        std::optional<bool> registered;
        plugin.start([&](bool done) { registered = done; });
        ASSERT_TRUE(waitFor([&] { return registered.has_value(); }));
        EXPECT_EQ(*registered, radio);
        EXPECT_EQ(plugin.isRegistered(), radio);
        EXPECT_EQ(ThermalPrinterPlugin::registersWith(radio), radio);
        // With no handler at the other end the client's setup ends in an exception; it is caught
        // and returned here, so both outcomes can be checked in the same way.
        const std::exception_ptr failed = test::runVoid(client->setup());
        EXPECT_EQ(client->isSetUp(), radio);
        EXPECT_EQ(bool(failed), !radio);
        if (radio) {
            // Only the first line is compared, because the setup that followed has added more. In
            // the other branch nothing ran after the refusal, so the whole list must be that one
            // line.
            EXPECT_EQ(lines.first(), QStringLiteral("ThermalPrinterPlugin: Registered"));
            const auto devices = test::run(client->getBleDevices()).value;
            ASSERT_TRUE(devices);
            EXPECT_EQ(devices->size(), 1);
        } else {
            EXPECT_EQ(lines, QStringList{"ThermalPrinterPlugin: No Bluetooth radio, the channel stays unregistered"});
        }
    }
}

}  // namespace
}  // namespace quenla::host
