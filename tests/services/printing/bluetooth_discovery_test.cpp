/*
 * Checks how Bluetooth printer candidates are gathered, merged, filtered and handed on, from
 * PowerShell query output, a native host channel and a plug-in callback. The inventory tests feed
 * canned output to scanBluetoothInventory through CannedRunner and compare the result, order
 * included, with expectCandidates. The service tests put callbacks into
 * PosPrinterService::Platform and check the fallback: the native host first, then the inventory,
 * then the plug-in. Log text is asserted as well, since it tells which path produced a list.
 */
#include "services/printing/bluetooth_discovery.h"
#include "services/printing/native_thermal_printer.h"
#include "services/printing/pos_printer_service.h"
#include "support/fake_thermal_host.h"
#include "support/log_capture.h"
#include "support/task_result.h"

#include <QCoroTask>

#include <gtest/gtest.h>

#include <memory>

namespace quenla {
namespace {

using test::await;

// A candidate as the scan should offer it; the other fields stay at the record's defaults.
struct Seen {
    QString id;
    QString name;
    // No value means unknown, which the scan keeps apart from false: its closing log line counts
    // the two separately.
    std::optional<bool> available;
    std::optional<QString> address = std::nullopt;  // none: the id
};

// Compares by position, so the order of candidates is part of the expectation. The size check
// returns from this helper before the loop could index past the shorter list; the calling test
// goes on after such a failure.
void expectCandidates(const QList<PosPrinterDevice>& got, const QList<Seen>& expected) {
    ASSERT_EQ(got.size(), expected.size()) << [&] {
        QStringList names;
        for (const PosPrinterDevice& d : got) names << d.id + u'=' + d.name;
        return names.join(u", ").toStdString();
    }();
    for (qsizetype i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(expected[i].id.toStdString());
        // Starts from a default record and compares the whole of it, so a scan that sets a field
        // not listed in Seen fails here too.
        PosPrinterDevice want;
        want.id = expected[i].id;
        want.name = expected[i].name;
        want.connectionType = PrinterConnectionType::bluetooth;
        want.address = expected[i].address.value_or(expected[i].id);
        want.isAvailable = expected[i].available;
        EXPECT_EQ(got[i], want) << got[i].toString().toStdString();
    }
}

// PowerShell stand-in: canned answers by script, every call recorded.
class CannedRunner final : public ProcessRunner {
public:
    // The defaults describe a query that succeeds and prints nothing, which is what a script
    // without an entry in answers gets.
    struct Answer {
        int exitCode = 0;
        QString output;
        bool cannotStart = false;
    };
    // The script is the fourth argument, after -NoProfile, -NonInteractive and -Command, and
    // serves as the key into answers. The call is recorded before the throw, so an attempt that
    // cannot start is still in calls. The exception travels through the task and surfaces where
    // the scan awaits it.
    QCoro::Task<ProcessResult> run(QString program, QStringList arguments, int) override {
        calls << (QStringList{program} + arguments);
        const Answer answer = answers.value(arguments.value(3));
        if (answer.cannotStart) throw ProcessError("powershell did not start: No such file or directory");
        co_return ProcessResult{answer.exitCode, answer.output, {}};
    }
    QHash<QString, Answer> answers;
    QList<QStringList> calls;
};

// Replaces each script with a short name that doubles as its key in CannedRunner::answers. The
// program is left at its default, which the inventory test expects to be "powershell".
BluetoothQueries namedQueries() {
    BluetoothQueries q;
    q.connectedByEnumerator = QStringLiteral("enumerator");
    q.connectedByClass = QStringLiteral("class");
    q.comPorts = QStringLiteral("comPorts");
    q.pairedDevices = QStringLiteral("paired");
    q.bluetoothDevices = QStringLiteral("bluetooth");
    q.serialPorts = QStringLiteral("serial");
    return q;
}

const QString kPrinterMac = QStringLiteral("00:11:22:33:44:55");

// Covers the merge rules row by row. In the first row the paired name "xp-58" is found, ignoring
// case, inside the name of COM5, so the port takes the paired spelling; its MAC is among the
// connected ones, so it is available. The device class query then names the same MAC and adds
// nothing. In the second row the connected MAC is a different one, so the same port is offered as
// unavailable.
TEST(BluetoothInventory, MergesTheSixQueries) {
    struct Row {
        const char* name;
        QHash<QString, CannedRunner::Answer> answers;
        QList<Seen> expected;
    };
    // Scripts a row leaves out succeed with empty output. An exit code other than 0 discards the
    // output even when it is well formed: the enumerator row with code 1 lists the printer's MAC,
    // yet the printer stays unavailable, and COM1 from the serial query with code 2 is not
    // offered.
    const QList<Row> rows{
        {"a paired name inside a COM device's name renames the port, available when connected",
         {{"enumerator", {0, "00:11:22:33:44:55\r\n"}},
          {"comPorts", {0, "Standard Serial over Bluetooth link XP-58 Printer|COM5"}},
          {"paired", {0, "xp-58|00:11:22:33:44:55"}},
          {"bluetooth", {0, "XP-58|00:11:22:33:44:55"}}},
         {{"COM5", "xp-58", true}}},
        {"the same when the printer is not connected now",
         {{"class", {0, "AA:BB:CC:DD:EE:FF"}},
          {"comPorts", {0, "Standard Serial over Bluetooth link XP-58 Printer|COM5"}},
          {"paired", {0, "XP-58|00:11:22:33:44:55"}}},
         {{"COM5", "XP-58", false}}},
        {"an unmatched paired device is keyed by its MAC and not repeated by the device class",
         {{"paired", {0, "MTP-II|AA:BB:CC:DD:EE:FF\nHeadset|11:22:33:44:55:66"}},
          {"bluetooth", {0, "MTP-II|AA:BB:CC:DD:EE:FF\nRPP02N|12:34:56:78:9A:BC"}}},
         {{"AA:BB:CC:DD:EE:FF", "MTP-II", false}, {"11:22:33:44:55:66", "Headset", false},
          {"12:34:56:78:9A:BC", "RPP02N", true}}},
        {"a port of the COM query is not repeated by the serial query; plain and named serial ports",
         {{"comPorts", {0, "Bluetooth Device|COM5"}},
          {"serial", {0, "Standard Serial over Bluetooth link|COM5\nSerial Port|COM1\n|COM2\n"
                         "Communications Port|COM3\nBluetooth Port|COM4\nStandard serial over link|COM6\nLPT|LPT1"}}},
         {{"COM5", "Bluetooth Device", std::nullopt},
          {"COM1", "Serial Port (COM1)", true},
          {"COM2", "Serial Port (COM2)", true},
          {"COM3", "Communications Port (COM3)", true},
          {"COM4", "Bluetooth (COM4)", true},
          {"COM6", "Bluetooth (COM6)", true}}},
        {"a COM device named only by its port",
         {{"comPorts", {0, "|COM7"}}},
         {{"COM7", "Bluetooth Serial (COM7)", std::nullopt}}},
        {"a failed query or an empty one adds nothing, the others still count",
         {{"enumerator", {1, "00:11:22:33:44:55"}},
          {"comPorts", {0, "  \r\n "}},
          {"paired", {0, "XP-58|00:11:22:33:44:55"}},
          {"serial", {2, "Serial Port|COM1"}}},
         {{"00:11:22:33:44:55", "XP-58", false}}},
        {"short and single-field lines are skipped, fields after the second ignored",
         {{"enumerator", {0, "00:11:22\n001122334455\n00:11:22:33:44:55"}},
          {"comPorts", {0, "no separator COM3\nPrinter BT|COM3|extra\nOther|LPT1"}},
          {"paired", {0, "|00:11:22:33:44:55\nPrinter BT|\nprinter bt|00:11:22:33:44:55"}}},
         {{"COM3", "printer bt", true}}},
        {"the first COM device whose name holds the paired name wins",
         {{"comPorts", {0, "Printer A (in)|COM8\nPrinter A (out)|COM9"}},
          {"paired", {0, "printer a|00:11:22:33:44:55"}}},
         {{"COM8", "printer a", false}, {"COM9", "Printer A (out)", std::nullopt}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh runner for each row keeps the call count below from including calls of earlier
        // rows.
        auto runner = std::make_shared<CannedRunner>();
        runner->answers = row.answers;
        const QList<PosPrinterDevice> got = await(scanBluetoothInventory(runner, namedQueries()));
        expectCandidates(got, row.expected);
        // Six queries, in order, each PowerShell started directly with its script.
        ASSERT_EQ(runner->calls.size(), 6);
        // Checked for the row with failing exit codes as well, so a failed query must not keep the
        // later ones from running.
        const QStringList order{"enumerator", "class", "comPorts", "paired", "bluetooth", "serial"};
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(runner->calls[i], (QStringList{"powershell", "-NoProfile", "-NonInteractive", "-Command", order[i]}));
    }
}

// The four devices are COM5, renamed and connected, and COM1 from the serial query (online 2), the
// paired MTP without a port or connection (offline 1), and COM6, which matches no paired name
// (unknown 1).
TEST(BluetoothInventory, ClosingLineCountsByAvailability) {
    test::LogCapture log;
    auto runner = std::make_shared<CannedRunner>();
    runner->answers = {{"enumerator", {0, "00:11:22:33:44:55"}},
                       {"comPorts", {0, "XP-58 link|COM5\nOther link|COM6"}},
                       {"paired", {0, "XP-58|00:11:22:33:44:55\nMTP|AA:BB:CC:DD:EE:FF"}},
                       {"serial", {0, "Serial Port|COM1"}}};
    await(scanBluetoothInventory(runner, namedQueries()));
    EXPECT_TRUE(log.contains("Found 1 actually connected Bluetooth devices"));
    EXPECT_TRUE(log.contains("Found paired device: XP-58 (MAC: 00:11:22:33:44:55, COM: COM5, connected: true)"));
    EXPECT_TRUE(log.contains("Updated COM port COM5 availability to true"));
    EXPECT_TRUE(log.contains("Found 4 devices (online: 2, offline: 1, unknown: 1)")) << log.lines().join('\n').toStdString();
}

// A program that cannot start ends the scan, unlike a non-zero exit code, which costs just that
// query's rows. The scan logs the error and returns its partial list instead of passing the
// exception on. When "paired" fails, COM5 is already gathered but keeps its own name and unknown
// availability, and COM1 is missing because the serial query comes later.
TEST(BluetoothInventory, AFailureEndsTheScanWithWhatWasGathered) {
    struct Row {
        const char* name;
        QString failingQuery;
        QList<Seen> expected;
    };
    const QList<Row> rows{
        {"PowerShell cannot start at the first query", "enumerator", {}},
        {"a later query cannot start", "paired", {{"COM5", "XP-58 link", std::nullopt}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        test::LogCapture log;
        auto runner = std::make_shared<CannedRunner>();
        runner->answers = {{"comPorts", {0, "XP-58 link|COM5"}}, {"serial", {0, "Serial Port|COM1"}}};
        // Neither failing query has an entry in the hash, so operator[] inserts a default answer
        // before the flag is set on it.
        runner->answers[row.failingQuery].cannotStart = true;
        expectCandidates(await(scanBluetoothInventory(runner, namedQueries())), row.expected);
        EXPECT_TRUE(log.contains("Windows Bluetooth scan error: powershell did not start"));
        EXPECT_FALSE(log.contains("scan complete"));
    }
}

TEST(BluetoothInventory, MissingPowerShellGivesNothingThenThePlugInIsAsked) {
    // A program that is nowhere on the path, started for real.
    BluetoothQueries queries = namedQueries();
    queries.program = QStringLiteral("quenla-no-such-powershell");
    auto runner = std::make_shared<ProcessRunner>();
    test::LogCapture log;
    EXPECT_TRUE(await(scanBluetoothInventory(runner, queries)).isEmpty());
    EXPECT_TRUE(log.contains("Windows Bluetooth scan error: quenla-no-such-powershell did not start"))
        << log.lines().join('\n').toStdString();

    PosPrinterService::Platform platform;
    // Returns the same failing scan to the service, so the inventory yields an empty list and the
    // service moves on to the plug-in. No native callback is set, which the log reports as a
    // failed native step.
    platform.legacyBluetooth = [runner, queries] { return scanBluetoothInventory(runner, queries); };
    // Shared ownership lets a copy of the callback held by the service append to the same list the
    // test reads.
    auto asked = std::make_shared<QList<PrinterConnectionType>>();
    platform.pluginDiscovery = [asked](PrinterConnectionType type) -> QCoro::Task<QList<PluginPrinter>> {
        asked->append(type);
        co_return QList<PluginPrinter>{{"XP-80C", "66:55:44:33:22:11"}, {"JBL Flip 5", "x"},
                                       {"XP-80C", "66:55:44:33:22:12"}, {"", "y"}};
    };
    PosPrinterService service(platform);
    QList<QList<PosPrinterDevice>> published;
    service.listenDevices([&](const QList<PosPrinterDevice>& devices) { published << devices; });
    const QList<PosPrinterDevice> found = await(service.scanPrinters(PrinterConnectionType::bluetooth));
    // Four plug-in entries shrink to one: the speaker is filtered out, the second XP-80C repeats a
    // name already taken, and the last has no name. The name becomes the id, and the address is
    // the word "Bluetooth" rather than the one the plug-in gave.
    expectCandidates(found, {{"XP-80C", "XP-80C", std::nullopt, QStringLiteral("Bluetooth")}});
    EXPECT_EQ(*asked, QList<PrinterConnectionType>{PrinterConnectionType::bluetooth});
    EXPECT_TRUE(log.contains("Native Bluetooth API failed"));
    EXPECT_TRUE(log.contains("Skipping non-printer device: JBL Flip 5"));
    // One scan publishes once, and listeners get the same list the caller does.
    ASSERT_EQ(published.size(), 1);
    EXPECT_EQ(published[0], found);
}

TEST(BluetoothInventory, NothingAnywhereIsAnEmptyListAndAWarning) {
    PosPrinterService::Platform platform;
    // Without co_return this lambda is an ordinary function, so the exception leaves the call
    // itself before a task exists. The service has to catch it there as well as at the await.
    platform.legacyBluetooth = []() -> QCoro::Task<QList<PosPrinterDevice>> { throw std::runtime_error("inventory broke"); };
    PosPrinterService service(platform);
    test::LogCapture log;
    EXPECT_TRUE(await(service.scanBluetoothPrinters()).isEmpty());
    EXPECT_TRUE(log.contains("Windows Bluetooth scan error: inventory broke"));
    EXPECT_TRUE(log.contains("No Bluetooth devices found"));
}

// The filter works by exclusion: a non-empty name passes unless it contains a blocked word,
// matched regardless of case and inside longer words. "Unknown" therefore passes, while "Stopwatch
// printer" is refused although it says printer.
TEST(BluetoothDiscovery, LikelyPrinterFilter) {
    struct Row {
        const char* name;
        bool likely;
    };
    const Row rows[] = {
        {"", false},
        {"XP-58IIH", true},
        {"MTP-II", true},
        {"Unknown", true},
        {"Printer001", true},
        {"Galaxy S23", false},
        {"iPhone (Olena)", false},
        {"AirPods Pro", false},
        {"Sony WH-1000XM4", false},
        {"My KIA", false},
        {"Mi Smart Band 7", false},
        {"LG TV", false},
        {"Stv-80", false},          // "tv" inside a word
        {"Homeprint 58", false},    // "home"
        {"Smartprint", false},      // "smart"
        {"Stopwatch printer", false},
        {"Bandit POS", false},      // "band"
        {"MX Master 3", false},
        {"Speaker", false},
        {"Qualcomm A2DP sink", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(isLikelyPrinter(QString::fromUtf8(row.name)), row.likely);
    }
}

// Input order is kept. The second /dev/rfcomm0 is dropped as a repeat, and /dev/ttyS0 and COM3 are
// not offered. An empty description becomes "Serial Port" and one mentioning Bluetooth becomes
// "Bluetooth", each followed by the port in brackets.
TEST(BluetoothDiscovery, SerialPortsOfOtherSystemsAreOfferedLikeComPorts) {
    const QList<SerialPortRow> rows{{"", "/dev/rfcomm0"},
                                    {"FT232R USB UART", "/dev/ttyUSB0"},
                                    {"", "/dev/ttyS0"},
                                    {"Bluetooth SPP", "/dev/ttyACM1"},
                                    {"", "/dev/rfcomm0"},
                                    {"", "COM3"}};
    expectCandidates(serialPortCandidates(rows), {{"/dev/rfcomm0", "Serial Port (/dev/rfcomm0)", true},
                                                  {"/dev/ttyUSB0", "FT232R USB UART (/dev/ttyUSB0)", true},
                                                  {"/dev/ttyACM1", "Bluetooth (/dev/ttyACM1)", true}});
}

// The service with the host's client on a fake host, and an inventory that records its runs.
class NativeDiscovery : public ::testing::Test {
protected:
    NativeDiscovery() {
        PosPrinterService::Platform platform;
        // Reads the member at the time of the call, so a test can replace native after the service
        // has been built.
        platform.nativeBluetooth = [this] { return native; };
        platform.legacyBluetooth = [this]() -> QCoro::Task<QList<PosPrinterDevice>> {
            ++legacyRuns;
            co_return serialPortCandidates({{"", "/dev/rfcomm0"}});
        };
        service = std::make_unique<PosPrinterService>(platform);
    }
    static QVariantMap device(const QString& name, const QString& mac) {
        return {{"deviceName", name}, {"macAddress", mac}};
    }

    // Declaration order matters: host and native are built from link, and members are destroyed in
    // reverse, so the service, the client and the host go before the link they use.
    channel::InProcessLink link;
    test::FakeThermalHost host{link.host()};
    std::shared_ptr<NativeThermalPrinter> native = std::make_shared<NativeThermalPrinter>(link.application());
    std::unique_ptr<PosPrinterService> service;
    int legacyRuns = 0;
};

// The two names on the block list are dropped and the empty map survives as "Unknown", leaving two
// of four. The log counts the paired devices before filtering and the printers after it. A
// non-empty native result ends the search, so the inventory must not run.
TEST_F(NativeDiscovery, LikelyPrintersOfTheHostComeFirst) {
    host.devices = {device("iPhone 15", "AA:AA:AA:AA:AA:01"), device("AirPods Pro", "AA:AA:AA:AA:AA:02"),
                    device("XP-P300", kPrinterMac), QVariantMap{}};
    test::LogCapture log;
    const QList<PosPrinterDevice> found = await(service->scanPrinters(PrinterConnectionType::bluetooth));
    // The host's defaults for a device without name and MAC: "Unknown" and empty.
    expectCandidates(found, {{kPrinterMac, "XP-P300", true}, {"", "Unknown", true}});
    EXPECT_EQ(legacyRuns, 0);
    EXPECT_EQ(host.methods(), (QStringList{"setup", "checkBleEnabled", "getBleDevices"}));
    EXPECT_TRUE(log.contains("Native API found 4 paired devices"));
    EXPECT_TRUE(log.contains("Skipping non-printer: iPhone 15"));
    EXPECT_TRUE(log.contains("Native scan complete. Found 2 printers"));
}

// Each row makes the native step end without a printer in a different way, and each must lead to
// exactly one inventory run whose list is returned unchanged.
TEST_F(NativeDiscovery, TheInventoryRunsWhenTheHostOffersNoPrinter) {
    using Script = test::FakeThermalHost::Script;
    struct Row {
        const char* name;
        bool radio;
        std::optional<Script> setup;
        // Text that proves which way the native step ended, since the resulting list is the same
        // for each row. The first row expects the second device's name, which shows that the
        // filter went on past the first.
        const char* logged;
    };
    const QList<Row> rows{
        {"only a phone and headphones", true, std::nullopt, "Skipping non-printer: Soundcore Life Q30"},
        {"the radio is off", false, std::nullopt, "Bluetooth is not enabled"},
        {"no host handler", true, Script::unhandled(), "Native Bluetooth API failed: no handler for setup"},
        {"setup refused", true, Script::failing("NO_ADAPTER", "no adapter"),
         "Native Bluetooth API failed: NO_ADAPTER: no adapter, falling back to legacy method"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The link and host are new for each row, so a script or radio state cannot carry over;
        // the service stays the same and reaches the new client through the fixture's callback.
        channel::InProcessLink freshLink;
        test::FakeThermalHost freshHost{freshLink.host()};
        native = std::make_shared<NativeThermalPrinter>(freshLink.application());
        freshHost.radio = row.radio;
        freshHost.devices = {device("Galaxy S23", "AA:AA:AA:AA:AA:01"), device("Soundcore Life Q30", "AA:AA:AA:AA:AA:02")};
        if (row.setup) freshHost.scripts.insert("setup", *row.setup);
        // The counter belongs to the fixture and would otherwise add up across rows.
        legacyRuns = 0;
        test::LogCapture log;
        const QList<PosPrinterDevice> found = await(service->scanBluetoothPrinters());
        expectCandidates(found, {{"/dev/rfcomm0", "Serial Port (/dev/rfcomm0)", true}});
        EXPECT_EQ(legacyRuns, 1);
        EXPECT_TRUE(log.contains(QString::fromUtf8(row.logged))) << log.lines().join('\n').toStdString();
        // Holds for the first row too, where the host answers normally: finding no likely printer
        // does not count as a completed native scan.
        EXPECT_FALSE(log.contains("Native scan complete"));
        native.reset();  // before its link goes
    }
}

}  // namespace
}  // namespace quenla
