/*
 * Checks how printers are found: reading the text of a system query, turning its rows or a sysfs
 * tree into devices, and merging those with plug-in and network finds in PosPrinterService. The
 * readers are called directly, while the service gets its sources through
 * PosPrinterService::Platform, so a test replaces just the sources it needs. Ids carry most of the
 * checks: a USB device is named by vendor and product in decimal, as in usb_1208_514, a network
 * one by host and port. Tasks are run to their end with await(), and the network tests call
 * letRun() before they count connections.
 */
#include "services/printing/pos_printer_service.h"
#include "services/printing/printer_rows.h"
#include "services/printing/process_runner.h"
#include "support/fake_printer.h"
#include "support/log_capture.h"
#include "support/task_result.h"
#include "pool_rig.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace quenla {
namespace {

using test::await;

// Keeps order and duplicates, so one comparison shows which devices came, in what order, and
// whether one came twice.
QStringList ids(const QList<PosPrinterDevice>& devices) {
    QStringList result;
    for (const PosPrinterDevice& d : devices) result << d.id;
    return result;
}

TEST(PrinterRows, ReadsQueryOutputStrictlyThenLeniently) {
    struct Row {
        const char* name;
        QString text;
        QList<QVariantMap> rows;
        const char* logged;  // a part of a warning, or nullptr for none
    };
    const QVariantMap epson{{"Name", "EPSON TM-T20"}, {"PortName", "USB001"}};
    // A control character outside the JSON value fails the strict reading, yet the object is still
    // recovered from the text around it, with a warning. Inside a quoted name the same character
    // stays part of the name. Blanks, garbage and a bare scalar give an empty list instead of an
    // error.
    const QList<Row> rows{
        {"array of objects, other elements dropped",
         R"([{"Name":"EPSON TM-T20","PortName":"USB001"}, 5, {"Name":"B","PortName":null}])",
         {epson, QVariantMap{{"Name", "B"}, {"PortName", QVariant()}}}, nullptr},
        {"one object", R"({"Name":"EPSON TM-T20","PortName":"USB001"})", {epson}, nullptr},
        {"empty array", "[]", {}, nullptr},
        {"only blanks", " \r\n ", {}, nullptr},
        {"stray control character inside a name (Qt's reader takes it)",
         QStringLiteral("[{\"Name\":\"EPSON\x01 TM\",\"Count\":2,\"OK\":true}]"),
         {QVariantMap{{"Name", QStringLiteral("EPSON\x01 TM")}, {"Count", 2}, {"OK", true}}}, nullptr},
        {"stray control character before the object", QStringLiteral("\x02{\"Name\":\"A\",\"Count\":2}"),
         {QVariantMap{{"Name", "A"}, {"Count", 2}}}, "Failed to parse"},
        {"stray control character after the array", QStringLiteral("[{\"Name\":\"A\"}]\x01"), {QVariantMap{{"Name", "A"}}},
         "Failed to parse"},
        {"garbage", "Get-PnpDevice : not recognized", {}, "Raw Lbl output: Get-PnpDevice"},
        {"a scalar", "5", {}, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        test::LogCapture log;
        const QList<QVariantMap> got = parseRows(QStringLiteral("Lbl"), row.text);
        // Leaves the test on a wrong count: the loop below is bounded by got.size() and would read
        // row.rows past its end if there were too many results.
        ASSERT_EQ(got.size(), row.rows.size());
        for (qsizetype i = 0; i < got.size(); ++i) {
            for (auto it = row.rows[i].cbegin(); it != row.rows[i].cend(); ++it) {
                // Values are compared as text, so the number 2 and the text "2" count as equal.
                // Null and an empty string also look alike this way, hence the separate isNull()
                // check, which the row with a null PortName needs.
                EXPECT_EQ(got[i].value(it.key()).toString(), it.value().toString()) << it.key().toStdString();
                EXPECT_EQ(got[i].value(it.key()).isNull(), it.value().isNull()) << it.key().toStdString();
            }
        }
        if (row.logged) {
            EXPECT_TRUE(log.contains(QString::fromUtf8(row.logged))) << log.lines().join('\n').toStdString();
        }
    }
}

TEST(PrinterRows, LenientReaderKeepsNestedValuesAsRawText) {
    // The bare x after Note is not valid JSON, which forces the lenient path. Its splitting has to
    // respect quotes and brackets: the commas in "A, B" and in [1,2] do not end a value.
    const QVariant parsed = parseJsonSafe(R"({"Name":"A, B","Ids":[1,2],"Inner":{"x":1},"Ratio":1.5,"Note":x})");
    const QVariantMap map = parsed.toMap();
    EXPECT_EQ(map.value("Name").toString(), "A, B");
    // A value parsed into a real list would give an empty string from toString(), so this also
    // proves that the array was kept as text.
    EXPECT_EQ(map.value("Ids").toString(), "[1,2]");
    EXPECT_EQ(map.value("Inner").toString(), R"({"x":1})");
    EXPECT_DOUBLE_EQ(map.value("Ratio").toDouble(), 1.5);
    EXPECT_EQ(map.value("Note").toString(), "x");
    // Text without any object or array is an error for this function, whereas an empty array is a
    // valid answer with no elements.
    EXPECT_THROW(parseJsonSafe("not json"), LenientJsonError);
    EXPECT_EQ(parseJsonSafe("[]").toList().size(), 0);
}

TEST(PrinterRows, SoftwarePrintersAreRecognised) {
    struct Row {
        const char* lowerName;
        bool isVirtual;
    };
    // The match works on a part of the name, wherever it stands: "my pdf24 queue" counts as
    // software, and blanks around "send to onenote" do no harm. An empty name is not taken for a
    // software printer, so a device without a name is not lost by this check.
    const QList<Row> rows{
        {"microsoft print to pdf", true},       {"  send to onenote ", true},     {"bullzip pdf printer", true},
        {"anydesk printer #2", true},           {"remote desktop easy print", true}, {"my pdf24 queue", true},
        {"epson tm-t20ii receipt", false},      {"xprinter xp-58", false},        {"", false},
        {"pos-80 thermal", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.lowerName);
        EXPECT_EQ(isVirtualPrinter(QString::fromUtf8(row.lowerName)), row.isVirtual);
    }
}

TEST(PrinterRows, OneDevicePerVendorAndProductOverBothQueries) {
    // The second queue has another port and instance but the same vendor and product as the first,
    // so it is dropped. The third has no ids to build a device from. The last has neither a name
    // nor a DeviceID: its ids are read from PortName, hex 0416 and 5011 becoming 1046 and 20497.
    const QList<QVariantMap> queues{
        {{"Name", "Kitchen 80"}, {"PortName", "USB001"}, {"DeviceID", "USB\\VID_04B8&PID_0202\\5&1"}},
        {{"Name", "Kitchen 80 (copy 1)"}, {"PortName", "USB002"}, {"DeviceID", "USB\\VID_04B8&PID_0202\\5&2"}},
        {{"Name", "No ids"}, {"PortName", "USB003"}, {"DeviceID", "ROOT\\PRINTER\\0000"}},
        {{"PortName", "USB004 VID_0416&PID_5011"}},
    };
    // Only the last row survives. The others fail in turn on an id already taken by a queue, a
    // name of blanks, a software printer's name, and an instance without vendor and product.
    const QList<QVariantMap> pnp{
        {{"FriendlyName", "EPSON same model"}, {"InstanceId", "USB\\VID_04B8&PID_0202\\X"}, {"Class", "Printer"}},
        {{"FriendlyName", "   "}, {"InstanceId", "USB\\VID_1111&PID_2222\\Y"}},
        {{"FriendlyName", "Microsoft Print to PDF"}, {"InstanceId", "USB\\VID_3333&PID_4444\\Z"}},
        {{"FriendlyName", "POS Thermal"}, {"InstanceId", "USB\\HUB"}},
        {{"FriendlyName", "POS-58 "}, {"InstanceId", "USB\\VID_0FE6&PID_811E\\W"}, {"Class", "USB"}, {"Status", "OK"}},
    };
    // Shared by both calls to carry the ids already used. The queues must go first: that way their
    // entry for 1208 and 514 wins, and the PnP row for the same model is skipped.
    QSet<QString> taken;
    const QList<PosPrinterDevice> fromQueues = devicesFromPrinterQueues(queues, taken);
    const QList<PosPrinterDevice> fromPnp = devicesFromPnpRows(pnp, taken);
    EXPECT_EQ(ids(fromQueues), (QStringList{"usb_1208_514", "usb_1046_20497"}));
    EXPECT_EQ(fromQueues[0].name, "Kitchen 80");
    EXPECT_EQ(fromQueues[0].address, "1208|514");
    EXPECT_EQ(fromQueues[0].connectionType, PrinterConnectionType::usb);
    EXPECT_EQ(fromQueues[0].isAvailable, true);
    EXPECT_EQ(fromQueues[1].name, "USB Printer");
    EXPECT_EQ(ids(fromPnp), (QStringList{"usb_4070_33054"}));
    // The trailing blank is kept: a name is tested for being blank but handed on unchanged.
    EXPECT_EQ(fromPnp[0].name, "POS-58 ");
}

// A sysfs tree: <root>/sys/class/usbmisc/lpN/device -> the interface under its USB device.
void addLinuxPrinter(const QString& root, const QString& lp, const QString& usbDevice, const char* vendor,
                     const char* product, const char* maker, const char* model) {
    const QString device = root + "/sys/devices/" + usbDevice;
    // The class entry points at this interface directory, while the id files lie in its parent,
    // the USB device. A reader that starts from the class entry therefore has to go one level up,
    // as on a real system.
    const QString interface = device + "/" + usbDevice + ":1.0";
    ASSERT_TRUE(QDir().mkpath(interface));
    ASSERT_TRUE(QDir().mkpath(root + "/sys/class/usbmisc/" + lp));
    ASSERT_TRUE(QDir().mkpath(root + "/dev/usb"));
    // ASSERT_TRUE returns from the function it stands in, here just the lambda; the test is marked
    // as failed but the helper goes on.
    const auto write = [](const QString& path, const char* text) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    write(device + "/idVendor", vendor);
    write(device + "/idProduct", product);
    // A null maker or model leaves the file out, as for a device that does not report these texts.
    if (maker) write(device + "/manufacturer", maker);
    if (model) write(device + "/product", model);
    write(root + "/dev/usb/" + lp, "");
    // The link needs its parent directory, made above, and creating it fails if the same lp name
    // is added twice under one root.
    ASSERT_TRUE(QFile::link(interface, root + "/sys/class/usbmisc/" + lp + "/device"));
}

TEST(LinuxUsbInventory, OneDevicePerVendorAndProductWithTheSystemName) {
    QTemporaryDir root;
    // The ids end in a line break, as sysfs gives them, so they must be trimmed before the hex
    // text is read: 04b8 becomes 1208 and 0202 becomes 514. lp1 repeats the model of lp0 and adds
    // no device.
    addLinuxPrinter(root.path(), "lp0", "1-1", "04b8\n", "0202\n", "EPSON\n", "TM-T20II\n");
    addLinuxPrinter(root.path(), "lp1", "1-2", "04b8\n", "0202\n", "EPSON\n", "TM-T20II\n");
    addLinuxPrinter(root.path(), "lp2", "1-3", "0fe6\n", "811e\n", nullptr, nullptr);
    // A class entry without its device file is not a printer here.
    ASSERT_TRUE(QDir().mkpath(root.path() + "/sys/class/usbmisc/lp9"));
    LinuxUsbInventory inventory(root.path() + "/sys/class/usbmisc", root.path() + "/dev/usb");
    const QList<PosPrinterDevice> found = await(inventory.usbPrinters());
    EXPECT_EQ(ids(found), (QStringList{"usb_1208_514", "usb_4070_33054"}));
    EXPECT_EQ(found[0].name, "EPSON TM-T20II");
    EXPECT_EQ(found[0].address, "1208|514");
    EXPECT_EQ(found[1].name, "USB Printer");
}

// An inventory with a settable answer. Because usbPrinters() is a coroutine, its exception is kept
// in the task and thrown at the caller's co_await, not at the call. Both fields are read at each
// scan, so a test can change them between scans.
class ListedInventory final : public UsbInventory {
public:
    QList<PosPrinterDevice> devices;
    bool fail = false;
    QCoro::Task<QList<PosPrinterDevice>> usbPrinters() override {
        if (fail) throw ProcessError("powershell did not start");
        co_return devices;
    }
};

TEST(PosPrinterService, UsbScanPutsPluginPrintersFirstAndPublishesTheList) {
    auto inventory = std::make_shared<ListedInventory>();
    inventory->devices = {systemUsbDevice("Bar 58", "1208", "514"), systemUsbDevice("Kitchen", "1", "2"),
                          systemUsbDevice("Adobe PDF", "3", "4"), systemUsbDevice("Other", "5", "6")};
    PosPrinterService::Platform platform;
    platform.usbInventory = inventory;
    // "Kitchen" also stands in the inventory, "CutePDF Writer" is a software printer, and the
    // nameless one must still be listed. A plug-in printer takes its name as its id, so the last
    // one has an empty id.
    platform.pluginDiscovery = [](PrinterConnectionType) -> QCoro::Task<QList<PluginPrinter>> {
        co_return QList<PluginPrinter>{{"Kitchen", "usb:1"}, {"CutePDF Writer", "usb:2"}, {"", "usb:3"}};
    };
    PosPrinterService service(platform);
    QList<QList<PosPrinterDevice>> heard;
    service.listenDevices([&](const QList<PosPrinterDevice>& devices) { heard << devices; });

    const QList<PosPrinterDevice> found = await(service.scanPrinters(PrinterConnectionType::usb));
    // The plug-in's "Kitchen" hides the inventory's device of that name; software printers go.
    EXPECT_EQ(ids(found), (QStringList{"Kitchen", "", "usb_1208_514", "usb_5_6"}));
    EXPECT_EQ(found[0].address, "USB");
    EXPECT_EQ(found[1].name, "USB Printer");
    // One scan publishes one list, the finished one, and not a first part from the plug-in
    // followed by the rest.
    ASSERT_EQ(heard.size(), 1);
    EXPECT_EQ(heard[0], found);

    // A failing inventory keeps the plug-in's printers.
    inventory->fail = true;
    EXPECT_EQ(ids(await(service.scanPrinters(PrinterConnectionType::usb))), (QStringList{"Kitchen", ""}));
    EXPECT_EQ(heard.size(), 2);
}

TEST(PosPrinterService, LocalAddressPrefersNamedInterfaces) {
    struct Row {
        const char* name;
        QList<InterfaceAddresses> interfaces;
        std::optional<QString> ip;
    };
    // The first pass takes interfaces by name and passes over docker and virtual ones; the second
    // takes what is left. So wlan0 wins over tun0 although it comes later, while tun0 is used when
    // it is alone. Loopback is refused in both passes.
    const QList<Row> rows{
        {"wlan after an unnamed one", {{"tun0", {"10.8.0.2"}}, {"wlan0", {"192.168.1.57"}}}, "192.168.1.57"},
        {"virtual and docker skipped in the first pass",
         {{"docker0", {"172.17.0.1"}}, {"VirtualBox Host-Only", {"192.168.56.1"}}, {"Ethernet 2", {"10.0.0.5"}}},
         "10.0.0.5"},
        {"a switch named eth counts although virtual in fact", {{"vEthernet (Default Switch)", {"172.20.0.1"}}, {"Wi-Fi", {"192.168.0.9"}}},
         "172.20.0.1"},
        {"second pass takes any address", {{"tun0", {"10.8.0.2"}}}, "10.8.0.2"},
        {"only loopback", {{"lo", {"127.0.0.1"}}}, std::nullopt},
        {"nothing", {}, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(localIpAmong(row.interfaces), row.ip);
    }
}

// Printers on fixed loopback addresses: the test holds the "loopback-printers" lock.
TEST(PosPrinterService, SubnetProbeFindsPriorityHostsFirstAndSkipsItsOwnAddress) {
    struct Row {
        const char* own;
        bool ownIsPriority;
    };
    // The two runs differ in whether the machine's own address is among the hosts probed first; it
    // must be left out of both groups.
    for (const Row row : {Row{"127.0.0.100", true}, Row{"127.0.0.57", false}}) {
        SCOPED_TRACE(row.own);
        test::FakePrinter first;
        ASSERT_TRUE(first.listen(QHostAddress("127.0.0.1")));
        // The service probes one port on all hosts, so the port given to the first printer is
        // reused by the other three on their own loopback addresses.
        const quint16 port = first.port();
        test::FakePrinter priority;
        test::FakePrinter swept;
        test::FakePrinter own;
        ASSERT_TRUE(priority.listen(QHostAddress("127.0.0.150"), port));
        ASSERT_TRUE(swept.listen(QHostAddress("127.0.0.77"), port));
        ASSERT_TRUE(own.listen(QHostAddress(QString::fromLatin1(row.own)), port));

        PosPrinterService::Platform platform;
        platform.localIp = [&] { return std::optional<QString>(QString::fromLatin1(row.own)); };
        platform.probePort = port;
        PosPrinterService service(platform);
        test::LogCapture log;
        const QList<PosPrinterDevice> found = await(service.scanPrinters(PrinterConnectionType::network));
        // Lets the fake printers take in connections still waiting in the event loop, so that the
        // counts below are final.
        test::letRun();

        const QString p = QString::number(port);
        // Host 150 comes before host 77 because priority hosts are probed ahead of the sweep;
        // plain numeric order would put 77 second.
        EXPECT_EQ(ids(found), (QStringList{"network_127.0.0.1:" + p, "network_127.0.0.150:" + p, "network_127.0.0.77:" + p}));
        EXPECT_EQ(found[1].name, "RAW Printer (127.0.0.150)");
        EXPECT_EQ(found[1].address, "127.0.0.150:" + p);
        EXPECT_EQ(found[1].port, port);
        EXPECT_EQ(found[1].connectionType, PrinterConnectionType::network);
        EXPECT_EQ(first.connections(), 1);
        EXPECT_EQ(priority.connections(), 1);
        EXPECT_EQ(swept.connections(), 1);
        EXPECT_EQ(own.connections(), 0);
        // Nothing is sent to a probed printer.
        EXPECT_EQ(first.bytesReceived() + priority.bytesReceived() + swept.bytesReceived(), 0);
        // An own address among the priority hosts is outside the sweep anyway. Otherwise it is
        // taken out of the sweep itself, which leaves one address fewer: 242 instead of 243.
        const QString sweep = row.ownIsPriority ? "Starting scan of 243 addresses" : "Starting scan of 242 addresses";
        EXPECT_TRUE(log.contains(sweep)) << log.lines().join('\n').toStdString();
    }
}

TEST(PosPrinterService, NoLocalAddressProbesNothing) {
    test::FakePrinter first;
    ASSERT_TRUE(first.listen(QHostAddress("127.0.0.1")));
    // An IPv6 address counts like a missing one, since it gives no IPv4 subnet to go through.
    for (const std::optional<QString>& own : {std::optional<QString>(), std::optional<QString>("fe80::1")}) {
        PosPrinterService::Platform platform;
        platform.localIp = [&] { return own; };
        platform.probePort = first.port();
        PosPrinterService service(platform);
        EXPECT_TRUE(await(service.scanPrinters(PrinterConnectionType::network)).isEmpty());
    }
    // A connection wrongly begun would show only after the event loop has run, so without this the
    // zero below would prove little.
    test::letRun();
    EXPECT_EQ(first.connections(), 0);
}

TEST(PosPrinterService, PrintFromPageIsOffSoReceiptsNeedAConnectedPrinter) {
    EXPECT_TRUE(printAssistantAddress().isEmpty());
    EXPECT_FALSE(printingFromPageAvailable());
    // The argument tells whether a printer is connected. With printing from the page off, there is
    // no other way to print, so the answer without a printer is to ask for one.
    EXPECT_EQ(beforePrinting(false), BeforePrinting::askForPrinter);
    EXPECT_EQ(beforePrinting(true), BeforePrinting::print);
    PosPrinterService service(PosPrinterService::Platform{});
    EXPECT_FALSE(await(service.verifyConnection()));
}

TEST(ProcessRunner, RunsDirectlyAndBoundsTheTime) {
    ProcessRunner runner;
    // The argument reaches the program as it is: no shell reads it.
    const ProcessResult echoed = await(runner.run("/bin/echo", {"a;b $(x)"}, 5000));
    EXPECT_EQ(echoed.exitCode, 0);
    EXPECT_EQ(echoed.output.trimmed(), "a;b $(x)");
    // A program that ran and ended with an error code is a result, not an exception: the caller
    // has to look at exitCode, and the error text is kept apart from the output.
    const ProcessResult failed = await(runner.run("/bin/sh", {"-c", "echo oops >&2; exit 3"}, 5000));
    EXPECT_EQ(failed.exitCode, 3);
    EXPECT_EQ(failed.errors.trimmed(), "oops");
    // ProcessError covers both a program that outlives its limit, here five seconds of sleep
    // against 200 ms, and one that cannot be started.
    EXPECT_THROW(await(runner.run("/bin/sleep", {"5"}, 200)), ProcessError);
    EXPECT_THROW(await(runner.run("/nonexistent/powershell", {}, 1000)), ProcessError);
    // A program that cannot start fails at once, not at the limit (which is past the test's own).
    try {
        await(runner.run("/nonexistent/powershell", {}, 600000));
        // Reached only if nothing was thrown, which would otherwise pass unnoticed.
        ADD_FAILURE() << "no error";
    } catch (const ProcessError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith("/nonexistent/powershell did not start")) << e.what();
    }
}

}  // namespace
}  // namespace quenla
