/*
 * Checks how a print job travels from PrinterConnectionPool through a Bluetooth, network or USB
 * transport to a device, and how a device record is turned into a host and port or a pair of USB
 * ids. The far ends are things a test can read back: recording classes, a fake network printer and
 * FIFOs in a temporary folder. Pool calls are coroutines on a fake clock: a test starts one,
 * drives the clock until its answer is there and only then reads the answer. Several tests also
 * check that the USB lock is free again or that the bytes arrive behind a reset.
 */
#include "data/models/receipt_template.h"
#include "services/printing/kitchen_runner.h"
#include "services/printing/linux_usb_printer_connector.h"
#include "services/printing/report_print_helper.h"
#include "support/fake_printer.h"
#include "services/printing/network_printer_transport.h"
#include "services/printing/print_wait.h"
#include "services/printing/printer_connection_pool.h"
#include "services/printing/usb_ids.h"
#include "services/printing/usb_printer_transport.h"
#include "support/log_capture.h"
#include "pool_rig.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quenla {
namespace {

using test::driveUntil;
using test::started;

// Makes a device whose name equals its id. systemName is not set, so a test that needs one sets it
// on the result.
PosPrinterDevice printer(const QString& id, PrinterConnectionType type, std::optional<QString> address,
                         std::optional<qint64> port = std::nullopt) {
    PosPrinterDevice d;
    d.id = id;
    d.name = id;
    d.connectionType = type;
    d.address = std::move(address);
    d.port = port;
    return d;
}

TEST(NetworkTarget, HostAndPortFollowOneRule) {
    struct Row {
        const char* name;
        PosPrinterDevice device;
        NetworkTarget connect;
        NetworkTarget print;
    };
    using T = PrinterConnectionType;
    // The two expected targets differ in one row: with ":abc" in the address, connect falls back
    // to the port field (9200) while print goes to 9100. Ports 0 and 20000 are both replaced by
    // 9100 and flagged in the third member; 10000 is still accepted, which fixes the upper edge of
    // the range.
    const QList<Row> rows{
        {"address only", printer("p", T::network, "192.168.1.50"), {"192.168.1.50", 9100}, {"192.168.1.50", 9100}},
        {"port field", printer("p", T::network, "192.168.1.50", 9200), {"192.168.1.50", 9200}, {"192.168.1.50", 9200}},
        {"port in the address wins", printer("p", T::network, "192.168.1.50:9300", 9200), {"192.168.1.50", 9300},
         {"192.168.1.50", 9300}},
        {"port that is no number", printer("p", T::network, "192.168.1.50:abc", 9200), {"192.168.1.50", 9200},
         {"192.168.1.50", 9100}},
        {"id when no address", printer("network_10.0.0.7:9101", T::network, std::nullopt), {"10.0.0.7", 9101},
         {"10.0.0.7", 9101}},
        {"port 0", printer("p", T::network, "10.0.0.1", 0), {"10.0.0.1", 9100, true}, {"10.0.0.1", 9100, true}},
        {"port 20000", printer("p", T::network, "10.0.0.1:20000"), {"10.0.0.1", 9100, true}, {"10.0.0.1", 9100, true}},
        {"port 10000 stays", printer("p", T::network, "10.0.0.1", 10000), {"10.0.0.1", 10000}, {"10.0.0.1", 10000}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const NetworkTarget connect = networkTarget(row.device, NetworkTargetUse::connect);
        const NetworkTarget print = networkTarget(row.device, NetworkTargetUse::print);
        EXPECT_EQ(connect.host, row.connect.host);
        EXPECT_EQ(connect.port, row.connect.port);
        EXPECT_EQ(connect.portReplaced, row.connect.portReplaced);
        EXPECT_EQ(print.host, row.print.host);
        EXPECT_EQ(print.port, row.print.port);
    }
    // The log of a replaced port names the port that was given.
    EXPECT_EQ(networkTarget(printer("p", T::network, "10.0.0.1:20000"), NetworkTargetUse::print).givenPort, 20000);
}

TEST(UsbIds, FromTheAddressThePatternOrThePlainTexts) {
    struct Row {
        const char* name;
        const char* id;
        std::optional<QString> address;
        UsbIds ids;
    };
    // Results are decimal text: 0x0FE6 is 4070, 0x811E is 33054, 0x04B8 is 1208 and 0x0202 is 514.
    // A pair counts only when both parts are there: "|514" is passed over for the pattern in the
    // id, and if the id has none either, the whole address and the id become the two values. In
    // the last row both texts are trimmed; "0X0202 |" is no number and stays as it is, while the
    // id turns into 1208.
    const QList<Row> rows{
        {"hex pair", "usb_1", "0x0FE6|0x811E", {"4070", "33054"}},
        {"decimal pair", "usb_1", "1208|514", {"1208", "514"}},
        {"device text", "usb_1", "USB\\VID_0FE6&PID_811E\\5&2B", {"4070", "33054"}},
        {"pattern in the id", "USB\\VID_04B8&PID_0202", "|514", {"1208", "514"}},
        {"one part empty, nothing else", "usb_1", "|514", {"|514", "usb_1"}},
        {"lower-case prefixes", "usb_1", "vid_0fe6&pid_811e", {"vid_0fe6&pid_811e", "usb_1"}},
        {"no address", "usb_1", std::nullopt, {"", "usb_1"}},
        {"padded plain ids", " 0x04b8 ", " 0X0202 |", {"0X0202 |", "1208"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const UsbIds ids = deviceUsbIds(printer(QString::fromLatin1(row.id), PrinterConnectionType::usb, row.address));
        EXPECT_EQ(ids.vendorId, row.ids.vendorId);
        EXPECT_EQ(ids.productId, row.ids.productId);
    }
    // A line break between the two marks gives no pair, although each mark is well formed.
    EXPECT_FALSE(usbVendorProductFromText(QStringLiteral("VID_0FE6\nPID_811E")).has_value());
    // Text that is no number comes back unchanged instead of failing, and blanks alone shrink to
    // an empty text. QString compares null and empty as equal, so this does not tell the two
    // apart.
    EXPECT_EQ(normalizeUsbId(QStringLiteral("0xZZ")), QStringLiteral("0xZZ"));
    EXPECT_EQ(normalizeUsbId(QStringLiteral("  ")), QString());
}

// A USB connector that takes a second of fake time per send and records what it is asked.
class FakeUsbConnector final : public UsbPrinterConnector {
public:
    // The ids are ignored: a refusal goes by system name alone, through the refused list that a
    // test fills beforehand. The attempt is recorded even when it is refused.
    QCoro::Task<bool> connect(QString systemName, UsbIds) override {
        events << QStringLiteral("connect ") + systemName;
        current = systemName;
        co_return !refused.contains(systemName);
    }
    QCoro::Task<bool> send(QByteArray bytes) override {
        events << QStringLiteral("send ") + current;
        // Suspends until the test moves the fake clock. This is the gap in which another print
        // could slip in; its connect would then show up between "send" and "sent" and would change
        // current. The bytes are a by-value parameter, so they live in the coroutine across the
        // pause.
        co_await pauseFor(1000);
        events << QStringLiteral("sent ") + current;
        received << std::pair(current, bytes);
        co_return true;
    }
    QCoro::Task<void> disconnect() override {
        events << QStringLiteral("disconnect");
        co_return;
    }

    QStringList events;
    QStringList refused;
    QString current;
    QList<std::pair<QString, QByteArray>> received;
};

class UsbPoolTest : public ::testing::Test {
protected:
    // Blocks the test, not the clock: the connect is started and fake time is moved until it
    // answers or the limit is reached. No answer by then counts as false, so a hanging connect
    // looks like a refused one.
    bool connectPrinter(const PosPrinterDevice& device) {
        auto answer = started(pool.connect(device));
        driveUntil(clock, [&] { return answer->has_value(); }, 20000);
        return answer->value_or(false);
    }

    // The order of these members matters: each is built from the ones above it, and on destruction
    // the pool goes first while the clock is still there. The connector and the transport are
    // shared pointers, so the tests can look into the very objects the pool works with.
    test::FakeClock clock;
    std::shared_ptr<FakeUsbConnector> connector = std::make_shared<FakeUsbConnector>();
    std::shared_ptr<UsbPrinterTransport> usb = std::make_shared<UsbPrinterTransport>(connector);
    // The slots are Bluetooth, network and USB, in this order. UnavailableTransport fills the
    // first, which is why Bluetooth devices answer false in this fixture.
    PrinterConnectionPool pool{{std::make_shared<UnavailableTransport>(), std::make_shared<NetworkPrinterTransport>(), usb}};
};

TEST_F(UsbPoolTest, TwoUsbPrintsStartedTogetherTakeTurns) {
    PosPrinterDevice bar = printer(QStringLiteral("bar"), PrinterConnectionType::usb, QStringLiteral("1208|514"));
    // Differs from the shown name "bar", so the events tell which of the two reached the
    // connector. The other printer has no system name and is asked for as "hall".
    bar.systemName = QStringLiteral("POS-80 bar");
    ASSERT_TRUE(connectPrinter(bar));
    ASSERT_TRUE(connectPrinter(printer(QStringLiteral("hall"), PrinterConnectionType::usb, QStringLiteral("1208|515"))));
    // Drops the steps of the two connects, so that the list below holds those of the prints alone.
    connector->events.clear();

    // Both prints are started before the clock moves, so the second is waiting while the first is
    // still in its one-second send.
    auto one = started(pool.print(QStringLiteral("bar"), "one"));
    auto two = started(pool.print(QStringLiteral("hall"), "two"));
    ASSERT_TRUE(driveUntil(clock, [&] { return one->has_value() && two->has_value(); }, 20000));
    EXPECT_TRUE(one->value());
    EXPECT_TRUE(two->value());
    // The system name is used, not the shown name; no step of one print falls inside the other.
    EXPECT_EQ(connector->events, (QStringList{"connect POS-80 bar", "send POS-80 bar", "sent POS-80 bar", "disconnect",
                                              "connect hall", "send hall", "sent hall", "disconnect"}));
    // The job starts from a reset printer.
    EXPECT_EQ(connector->received.first().second, QByteArray("\x1b\x40one", 5));
    EXPECT_FALSE(usb->usbLocked());
}

TEST_F(UsbPoolTest, AConnectTheConnectorRefusesFails) {
    connector->refused << QStringLiteral("gone");
    // Empty until the callback comes, which keeps "not called" apart from "called with false".
    std::optional<bool> changed;
    pool.onConnectionChanged = [&](const QString&, bool connected) { changed = connected; };
    EXPECT_FALSE(connectPrinter(printer(QStringLiteral("gone"), PrinterConnectionType::usb, QStringLiteral("1|2"))));
    EXPECT_FALSE(pool.isConnected(QStringLiteral("gone")));
    EXPECT_EQ(changed, std::optional<bool>(false));
    // The pool keeps an entry for a printer that failed to connect; without it there would be no
    // place to read the error from.
    EXPECT_EQ(pool.getConnection(QStringLiteral("gone"))->lastError, QStringLiteral("USB printer gone not found"));
    EXPECT_FALSE(usb->usbLocked());
}

TEST_F(UsbPoolTest, BluetoothAnswersFalseAndAForcedReleaseTouchesOnlyBluetooth) {
    ASSERT_TRUE(connectPrinter(printer(QStringLiteral("bar"), PrinterConnectionType::usb, QStringLiteral("1|2"))));
    EXPECT_FALSE(connectPrinter(printer(QStringLiteral("bt"), PrinterConnectionType::bluetooth, QStringLiteral("AA:BB"))));
    auto printed = started(pool.print(QStringLiteral("bt"), "x"));
    ASSERT_TRUE(driveUntil(clock, [&] { return printed->has_value(); }, 5000));
    // Printing to the printer that never connected ends with false; it does not wait for a
    // connection.
    EXPECT_FALSE(printed->value());

    QList<std::pair<QString, bool>> changes;
    // Set after the connects, so the list holds only what the release reports.
    pool.onConnectionChanged = [&](const QString& id, bool connected) { changes << std::pair(id, connected); };
    // A task without a result has no value to look at, so the rig gives a flag that turns true at
    // the end.
    auto released = test::startedVoid(pool.forceReleaseAllPorts());
    ASSERT_TRUE(driveUntil(clock, [&] { return *released; }, 5000));
    EXPECT_FALSE(pool.isConnected(QStringLiteral("bt")));
    EXPECT_TRUE(pool.isConnected(QStringLiteral("bar")));
    // The release reports "bt" as disconnected although its connect had already failed, and says
    // nothing of the USB printer.
    EXPECT_EQ(changes, (QList<std::pair<QString, bool>>{{QStringLiteral("bt"), false}}));
}

// A sysfs-like tree: lp0 is the printer 04b8:0202, lp1 another one; /dev/usb/lpN are FIFOs.
class LinuxUsbTest : public ::testing::Test {
protected:
    void SetUp() override {
        addPrinter(QStringLiteral("lp0"), QStringLiteral("1-1"), "04b8\n", "0202\n");
        addPrinter(QStringLiteral("lp1"), QStringLiteral("1-2"), "0fe6\n", "811e\n");
    }
    void TearDown() override {
        // -1 means that nothing is open. A test that closes the reader itself must set it back to
        // -1, or this would close the descriptor number a second time, perhaps after something
        // else has taken it.
        if (reader >= 0) ::close(reader);
    }

    // Lays out one printer the way the connector reads it: class/lp0/device is a link to
    // devices/1-1/1-1:1.0, and the id files lie one level above the link's target, in devices/1-1.
    // The ids are hex digits with a newline, as in sysfs, so they must be trimmed and converted
    // before they can match "1208".
    void addPrinter(const QString& lp, const QString& usbDevice, const QByteArray& vendor, const QByteArray& product) {
        const QString deviceDir = dir.filePath(QStringLiteral("devices/") + usbDevice);
        const QString interfaceDir = deviceDir + u'/' + usbDevice + QStringLiteral(":1.0");
        ASSERT_TRUE(QDir().mkpath(interfaceDir));
        writeFile(deviceDir + QStringLiteral("/idVendor"), vendor);
        writeFile(deviceDir + QStringLiteral("/idProduct"), product);
        ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("class/") + lp)));
        ASSERT_TRUE(QFile::link(interfaceDir, dir.filePath(QStringLiteral("class/%1/device").arg(lp))));
        // mkpath also answers true for a folder that exists, so the second printer can pass here
        // too.
        ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("dev"))));
        ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("dev/") + lp)).constData(), 0600), 0);
    }
    static void writeFile(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // The printer's end of the FIFO; open before a send, as a device node always is.
    void openPrinterEnd(const QString& lp) {
        // Without O_NONBLOCK, opening a FIFO for reading would hang until a writer comes, and the
        // reads would wait for data.
        reader = ::open(QFile::encodeName(dir.filePath(QStringLiteral("dev/") + lp)).constData(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
    }
    // Gives what lies in the FIFO now. The loop ends at 0 (no writer is left) as well as at -1
    // (empty for the moment), so an empty result does not tell the two apart.
    QByteArray readPrinterEnd() {
        QByteArray out;
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(reader, buffer, sizeof buffer)) > 0) out.append(buffer, n);
        return out;
    }

    QTemporaryDir dir;
    int reader = -1;
    // Built from dir, which must therefore stay declared above it.
    LinuxUsbPrinterConnector connector{dir.filePath(QStringLiteral("class")), dir.filePath(QStringLiteral("dev"))};
};

TEST_F(LinuxUsbTest, FindsTheDeviceByItsIds) {
    EXPECT_EQ(connector.findDevice({"1208", "514"}), dir.filePath(QStringLiteral("dev/lp0")));
    EXPECT_EQ(connector.findDevice({"4070", "33054"}), dir.filePath(QStringLiteral("dev/lp1")));
    // 515 would be 0203 in hex: the vendor matches lp0 but the product does not, and half a match
    // gives an empty path. The ids in the next line are what a device without an address ends up
    // with.
    EXPECT_TRUE(connector.findDevice({"1208", "515"}).isEmpty());
    EXPECT_TRUE(connector.findDevice({"", "usb_1"}).isEmpty());
}

TEST_F(LinuxUsbTest, APrintThroughThePoolReachesTheMatchingDevice) {
    test::FakeClock clock;
    auto linux = std::make_shared<LinuxUsbPrinterConnector>(dir.filePath(QStringLiteral("class")),
                                                            dir.filePath(QStringLiteral("dev")));
    PrinterConnectionPool pool{{std::make_shared<UnavailableTransport>(), std::make_shared<NetworkPrinterTransport>(),
                                std::make_shared<UsbPrinterTransport>(linux)}};
    openPrinterEnd(QStringLiteral("lp1"));
    auto connected = started(pool.connect(printer(QStringLiteral("usb_1"), PrinterConnectionType::usb,
                                                  QStringLiteral("USB\\VID_0FE6&PID_811E\\7"))));
    ASSERT_TRUE(driveUntil(clock, [&] { return connected->has_value(); }, 1000));
    ASSERT_TRUE(connected->value());

    // 3 control bytes, 9 characters of text and a newline make 13; a changed text needs a changed
    // length.
    const QByteArray receipt("\x1b\x61\x01Thank you\n", 13);
    auto printed = started(pool.print(QStringLiteral("usb_1"), receipt));
    ASSERT_TRUE(driveUntil(clock, [&] { return printed->has_value(); }, 5000));
    EXPECT_TRUE(printed->value());
    EXPECT_EQ(readPrinterEnd(), QByteArray("\x1b\x40", 2) + receipt);

    // A device nobody has open (a printer switched off) fails the print.
    ::close(reader);
    // Keeps TearDown from closing it again. With no reader left, a FIFO turns down a non-blocking
    // open for writing, which plays the printer that is switched off.
    reader = -1;
    auto lost = started(pool.print(QStringLiteral("usb_1"), receipt));
    ASSERT_TRUE(driveUntil(clock, [&] { return lost->has_value(); }, 10000));
    EXPECT_FALSE(lost->value());
}

// A printer that takes nothing for longer than the send limit: the write stops at the limit (its
// descriptor closed), the job ends as possibly printed and is not started again, so what reaches
// the device is a part of one copy.
TEST_F(LinuxUsbTest, ASendPastItsLimitStopsAndIsNotStartedAgain) {
    test::FakeClock clock;
    auto linux = std::make_shared<LinuxUsbPrinterConnector>(dir.filePath(QStringLiteral("class")),
                                                            dir.filePath(QStringLiteral("dev")));
    auto usb = std::make_shared<UsbPrinterTransport>(linux);
    PrinterConnectionPool pool{{std::make_shared<UnavailableTransport>(), std::make_shared<NetworkPrinterTransport>(), usb}};
    QStringList errors;
    pool.onJobFailed = [&](const QString&, const QString&, const QString& error) { errors << error; };
    openPrinterEnd(QStringLiteral("lp1"));
    auto connected = started(pool.connect(printer(QStringLiteral("usb_1"), PrinterConnectionType::usb,
                                                  QStringLiteral("USB\\VID_0FE6&PID_811E\\7"))));
    ASSERT_TRUE(driveUntil(clock, [&] { return connected->has_value(); }, 1000));
    ASSERT_TRUE(connected->value());

    // 256 KiB is more than a Linux FIFO holds by default (64 KiB), so with nobody reading the
    // write gets stuck partway. The repeating alphabet makes the later prefix check notice bytes
    // lost from the middle.
    QByteArray job(256 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < job.size(); ++i) job[i] = char('a' + i % 26);
    // Created after the connect, so the log lines checked below come from the print.
    test::LogCapture log;
    auto printed = started(pool.print(QStringLiteral("usb_1"), job));
    ASSERT_TRUE(driveUntil(clock, [&] { return printed->has_value(); }, 70000, 100));
    EXPECT_FALSE(printed->value());
    EXPECT_EQ(errors, QStringList{QStringLiteral("Print failed unseen or in part; it may have printed")});
    EXPECT_TRUE(log.contains(QStringLiteral("(attempt 1/3)")));
    // The log counts up to three attempts; a second one could put another copy on paper once the
    // printer wakes up.
    EXPECT_FALSE(log.contains(QStringLiteral("(attempt 2/3)")));
    EXPECT_FALSE(usb->usbLocked());

    // The printer takes paper again: only what was written before the limit arrives.
    QByteArray arrived;
    // Each round makes room in the FIFO, moves the clock on by a second and lets waiting work run,
    // so a write or retry that was still alive would get its chance and its bytes would show.
    for (int i = 0; i < 20; ++i) {
        arrived += readPrinterEnd();
        clock.advance(1000);
        test::letRun();
    }
    const QByteArray sent = QByteArray("\x1b\x40", 2) + job;
    EXPECT_LT(arrived.size(), sent.size());
    // The full stream would be 262146 bytes. What arrived must be shorter and match it from the
    // first byte on, which leaves no room for a second copy or a fresh start.
    EXPECT_TRUE(sent.startsWith(arrived)) << arrived.size();
}

// A transport that keeps what it is given: the pool's side of a Bluetooth printer.
class RecordingTransport final : public PrinterTransport {
public:
    QCoro::Task<bool> connect(PosPrinterDevice, std::shared_ptr<PrinterConnection> entry) override {
        // The transport sets the entry's state itself, besides answering true.
        entry->setConnected(true);
        co_return true;
    }
    QCoro::Task<bool> print(std::shared_ptr<PrinterConnection>, QByteArray bytes) override {
        // Stored as handed over, with nothing added: a reset found in front of these bytes was put
        // there before the transport got them.
        received << bytes;
        co_return true;
    }
    QCoro::Task<bool> probe(std::shared_ptr<PrinterConnection>) override { co_return true; }
    QCoro::Task<void> disconnect(std::shared_ptr<PrinterConnection>) override { co_return; }

    QList<QByteArray> received;
};

// Every job reaches every kind of printer with one ESC @ in front, whatever left the last job's
// styles or code table set.
TEST(EveryTransport, EachJobStartsWithOneReset) {
    test::FakeClock clock;
    test::FakePrinter network;
    ASSERT_TRUE(network.listen());
    auto bluetooth = std::make_shared<RecordingTransport>();
    auto connector = std::make_shared<FakeUsbConnector>();
    PrinterConnectionPool pool{{bluetooth, std::make_shared<NetworkPrinterTransport>(),
                                std::make_shared<UsbPrinterTransport>(connector)}};
    for (const PosPrinterDevice& device : {printer(QStringLiteral("bt"), PrinterConnectionType::bluetooth, QStringLiteral("AA:BB")),
                                           printer(QStringLiteral("lan"), PrinterConnectionType::network, network.address()),
                                           printer(QStringLiteral("usb"), PrinterConnectionType::usb, QStringLiteral("1|2"))}) {
        auto connected = started(pool.connect(device));
        ASSERT_TRUE(driveUntil(clock, [&] { return connected->has_value(); }, 20000));
        ASSERT_TRUE(connected->value()) << device.id.toStdString();
    }

    // A fixed moment for the sales report, in place of the current time.
    const QDateTime day = QDateTime::fromMSecsSinceEpoch(1760000000000);
    ShiftSalesSummary shift;
    struct Job {
        const char* name;
        QByteArray bytes;
    };
    // The bytes are built once, before any print, so all three printers get the same job and can
    // be held against one expected value.
    const Job jobs[] = {
        {"kitchen runner", generateKitchenRunnerNow(QStringLiteral("en"), 80, {RunnerItem{QStringLiteral("Soup"), 2, {}, {}, {}}},
                                                    std::nullopt, ReceiptTemplates::builtIn().kitchen, QStringLiteral("7"),
                                                    QStringLiteral("Hot"))},
        {"test page", buildTestPageBytesNow(QStringLiteral("network"), 80, QStringLiteral("10.0.0.5"), QStringLiteral("Bar"))},
        {"sales report", ReportPrintHelper::buildSalesReportReceiptNow(day, QStringLiteral("Demo"), QStringLiteral("en_US"),
                                                                      SalesReport{}, day)},
        {"shift report", ReportPrintHelper::buildShiftReportReceiptNow(shift, QStringLiteral("Demo"), true,
                                                                      QStringLiteral("en_US"))},
        {"job that resets itself", QByteArray("\x1b\x40\x1b\x74\x11text\n")},
    };
    const QByteArray reset("\x1b\x40", 2);
    for (const Job& job : jobs) {
        SCOPED_TRACE(job.name);
        // The last job already begins with the reset and must arrive unchanged; a job without it
        // must arrive two bytes longer. A second reset in front would fail the comparison either
        // way.
        const QByteArray expected = job.bytes.startsWith(reset) ? job.bytes : reset + job.bytes;
        bluetooth->received.clear();
        connector->received.clear();
        // The two recording lists are cleared for each job, while the network printer's list keeps
        // growing, so its count is noted here and must rise by exactly one.
        const int before = int(network.jobs().size());
        for (const char* id : {"bt", "lan", "usb"}) {
            auto printed = started(pool.print(QString::fromLatin1(id), job.bytes));
            ASSERT_TRUE(driveUntil(clock, [&] { return printed->has_value(); }, 30000));
            EXPECT_TRUE(printed->value()) << id;
        }
        ASSERT_EQ(bluetooth->received.size(), 1);
        EXPECT_EQ(bluetooth->received.first(), expected);
        ASSERT_EQ(connector->received.size(), 1);
        EXPECT_EQ(connector->received.first().second, expected);
        ASSERT_EQ(network.jobs().size(), before + 1);
        EXPECT_EQ(network.jobs().last().bytes, expected);
    }
}

}  // namespace
}  // namespace quenla
