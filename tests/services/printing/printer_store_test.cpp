/*
 * Exercises printer records at two levels: converting a PosPrinterDevice to and from JSON, and
 * keeping such records in the "printers" box through the local data source. The storage tests run
 * against a temporary directory and drive the store's tasks through test::run and test::runVoid.
 * Some put raw JSON into the box directly, to set up states that saving through the store would
 * not produce. The boxes must be initialised and opened before the store can write; the last test
 * shows what happens otherwise.
 */
#include "composition/dependency_injection.h"
#include "core/di/service_locator.h"
#include "data/datasources/local/printer_local_data_source.h"
#include "data/datasources/local/box_store_service.h"
#include "support/log_capture.h"
#include "support/task_result.h"

#include "boxstore/failing_box.h"
#include "prefs/preferences_store.h"
#include "securestore/secure_store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quenla {
namespace {

using boxstore::FailingBox;

// Malformed text yields an empty object, not an error. Keep the literals valid: a typo in a row
// that expects a throw would still pass, because the empty object lacks the required keys.
QJsonObject parse(const char* text) { return QJsonDocument::fromJson(QByteArray(text)).object(); }

// A network printer with most fields filled in. The status is connected on purpose, so the storage
// tests can see it being reset, and the 250 ms in lastConnected make the round trip prove that
// milliseconds and local time survive.
PosPrinterDevice kitchen() {
    PosPrinterDevice d;
    d.id = QStringLiteral("network_10.0.0.7:9100");
    d.name = QStringLiteral("Kitchen");
    d.connectionType = PrinterConnectionType::network;
    d.address = QStringLiteral("10.0.0.7");
    d.port = 9100;
    d.status = PrinterStatus::connected;
    d.lastConnected = QDateTime(QDate(2024, 5, 1), QTime(9, 30, 15, 250), Qt::LocalTime);
    d.printTicket = true;
    d.workShops = {{3, true}, {4, false}};
    d.printerWidthMM = 58;
    d.isAvailable = true;
    return d;
}

TEST(PosPrinterDevice, ReadsStoredRecordsLeniently) {
    // For a row with readable set to false, check stays an empty std::function, which would throw
    // if called; the loop therefore continues before reaching it.
    struct Row {
        const char* name;
        const char* json;
        bool readable;
        std::function<void(const PosPrinterDevice&)> check;
    };
    const QList<Row> rows{
        {"defaults for missing keys", R"({"id":"p","name":"P","connectionType":"usb"})", true,
         [](const PosPrinterDevice& d) {
             EXPECT_EQ(d.connectionType, PrinterConnectionType::usb);
             EXPECT_EQ(d.printerWidthMM, 80);
             EXPECT_TRUE(d.printRunnerComment);
             EXPECT_TRUE(d.workShops.isEmpty());
             EXPECT_EQ(d.status, PrinterStatus::disconnected);
             EXPECT_FALSE(d.isAvailable.has_value());
             EXPECT_FALSE(d.port.has_value());
             EXPECT_FALSE(d.systemName.has_value());
             // With no systemName stored, the display name stands in for it.
             EXPECT_EQ(d.systemPrinterName(), QStringLiteral("P"));
         }},
        {"port 9100.0 and a fractional width", R"({"id":"p","name":"P","connectionType":"network","port":9100.0,"printerWidthMM":57.9})",
         true,
         [](const PosPrinterDevice& d) {
             EXPECT_EQ(d.port, 9100);
             // The fraction is cut off, not rounded: 57.9 becomes 57, where rounding would give
             // 58.
             EXPECT_EQ(d.printerWidthMM, 57);
         }},
        {"workshop link without active", R"({"id":"p","name":"P","connectionType":"bluetooth","workShops":[{"workShopId":5}]})",
         true, [](const PosPrinterDevice& d) { EXPECT_EQ(d.workShops, (QList<PrinterWorkshop>{{5, false}})); }},
        {"system name of a USB printer", R"({"id":"p","name":"Bar","connectionType":"usb","systemName":"Kitchen Thermal 80"})", true,
         [](const PosPrinterDevice& d) { EXPECT_EQ(d.systemPrinterName(), QStringLiteral("Kitchen Thermal 80")); }},
        {"unknown connection type", R"({"id":"p","name":"P","connectionType":"serial"})", false, {}},
        {"missing connection type", R"({"id":"p","name":"P"})", false, {}},
        {"id that is no text", R"({"id":5,"name":"P","connectionType":"usb"})", false, {}},
        {"missing name", R"({"id":"p","connectionType":"usb"})", false, {}},
        {"unknown status", R"({"id":"p","name":"P","connectionType":"usb","status":"asleep"})", false, {}},
        {"unreadable lastConnected", R"({"id":"p","name":"P","connectionType":"usb","lastConnected":"yesterday"})", false, {}},
        {"workshop link without id", R"({"id":"p","name":"P","connectionType":"usb","workShops":[{"active":true}]})", false, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (!row.readable) {
            // The lenient defaults cover absent optional keys only. A missing or mistyped required
            // key, or a present value that cannot be interpreted, must throw; the store depends on
            // this to skip bad records.
            EXPECT_ANY_THROW(PosPrinterDevice::fromJson(parse(row.json)));
            continue;
        }
        row.check(PosPrinterDevice::fromJson(parse(row.json)));
    }
}

TEST(PosPrinterDevice, WritesEveryKeyInOrderAndReadsItBack) {
    const PosPrinterDevice d = kitchen();
    const QByteArray text = d.toJsonText();
    const QStringList keys{"id", "name", "connectionType", "address", "port", "status", "errorMessage", "isDefault",
                           "lastConnected", "printTicket", "workShops", "printRunnerComment", "printerWidthMM",
                           "isAvailable", "useCyrillicImages", "compactMode"};
    // Starts below any valid offset so the first key passes. A missing key gives -1 from indexOf,
    // which is never greater than the previous position, so absence and wrong order both fail
    // here.
    qsizetype at = -1;
    for (const QString& key : keys) {
        // The quotes and colon are part of the search, so "id" cannot match inside a longer key
        // such as "workShopId".
        const qsizetype next = text.indexOf('"' + key.toUtf8() + "\":");
        EXPECT_GT(next, at) << key.toStdString();
        at = next;
    }
    // The two unset optionals are written differently: errorMessage appears as null, while
    // systemName is left out entirely and, once set, comes last.
    EXPECT_TRUE(text.contains(R"("errorMessage":null)"));
    EXPECT_FALSE(text.contains("systemName"));
    EXPECT_EQ(PosPrinterDevice::fromJson(QJsonDocument::fromJson(text).object()), d);
    EXPECT_EQ(qHash(PosPrinterDevice::fromJson(d.toJson())), qHash(d));

    PosPrinterDevice usb = d;
    usb.systemName = QStringLiteral("POS-80");
    EXPECT_TRUE(usb.toJsonText().endsWith(R"("compactMode":false,"systemName":"POS-80"})"));
    // systemName is the only difference between the two, so it has to take part in equality.
    EXPECT_NE(usb, d);
    EXPECT_TRUE(d.toString().startsWith(QStringLiteral("PosPrinterDevice(id: network_10.0.0.7:9100, name: Kitchen,")));
    EXPECT_EQ(PrinterWorkshop({3, true}).toString(), QStringLiteral("PrinterWorkshop(workShopId: 3, active: true)"));
}

// Gives each test its own opened boxes. Member order matters: boxes takes its paths from dir and
// store is built from boxes, and destruction runs in reverse, so the directory goes last.
class PrinterStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        boxes.init();
        boxes.openBoxes();
    }
    void TearDown() override { boxes.store().closeAll(); }

    std::shared_ptr<boxstore::Box> box() { return boxes.getBox(QStringLiteral("printers")); }
    // Dereferences the result without checking it, so use this helper only where the read is
    // expected to succeed.
    QList<PosPrinterDevice> saved() { return *test::run(store.getSavedPrinters()).value; }
    QSet<QString> connectedIds() { return *test::run(store.getConnectedPrinterIds()).value; }

    QTemporaryDir dir;
    BoxStoreService boxes{{dir.filePath("support"), dir.filePath("documents")}};
    PrinterLocalDataSourceImpl store{boxes};
};

TEST_F(PrinterStoreTest, SavesPrintersDisconnectedAndLoadsThemBackSkippingBadOnes) {
    // runVoid gives something that tests true when the task failed, so ASSERT_FALSE means the save
    // worked.
    ASSERT_FALSE(test::runVoid(store.savePrinter(kitchen())));
    PosPrinterDevice later = kitchen();
    later.name = QStringLiteral("Kitchen 2");
    // Same id as the first save, so this replaces that record instead of adding a second one.
    ASSERT_FALSE(test::runVoid(store.savePrinter(later)));
    // Written past the store: one record with an unsupported connection type, and one still marked
    // connected.
    box()->put(QStringLiteral("serial_1"), parse(R"({"id":"serial_1","name":"S","connectionType":"serial"})"));
    box()->put(QStringLiteral("bar"), parse(R"({"id":"bar","name":"Bar","connectionType":"usb","status":"connected"})"));
    ASSERT_FALSE(test::runVoid(store.saveConnectedPrinterIds({QStringLiteral("bar"), QStringLiteral("x")})));

    // Reads the raw record to show that the status is reset on saving; the check on "bar" below
    // shows it is also reset on loading.
    EXPECT_EQ(box()->get(kitchen().id)->value("status").toString(), QStringLiteral("disconnected"));
    test::LogCapture log;
    const QList<PosPrinterDevice> printers = saved();
    // The box holds four records: two readable printers, the serial one that is skipped, and the
    // connected ids, which are not a printer. "bar" comes first although it was put after the
    // kitchen printer.
    ASSERT_EQ(printers.size(), 2);
    EXPECT_EQ(printers[0].id, QStringLiteral("bar"));
    EXPECT_EQ(printers[0].status, PrinterStatus::disconnected);
    PosPrinterDevice expected = later;
    expected.status = PrinterStatus::disconnected;
    EXPECT_EQ(printers[1], expected);
    EXPECT_TRUE(log.contains(QStringLiteral("PrinterLocalDataSource: Failed to parse printer")));
    EXPECT_TRUE(log.contains(QStringLiteral("PrinterLocalDataSource: Loaded 2 printers")));
    EXPECT_EQ(connectedIds(), (QSet<QString>{QStringLiteral("bar"), QStringLiteral("x")}));

    ASSERT_FALSE(test::runVoid(store.removePrinter(QStringLiteral("bar"))));
    EXPECT_EQ(saved().size(), 1);
    // Removing a printer leaves the connected ids alone, and "x" never had a printer at all; only
    // clearing drops them.
    EXPECT_EQ(connectedIds().size(), 2);
    ASSERT_FALSE(test::runVoid(store.clearAllPrinters()));
    EXPECT_TRUE(saved().isEmpty());
    EXPECT_TRUE(connectedIds().isEmpty());
}

TEST_F(PrinterStoreTest, ConnectedIdsOnlyOrUnreadable) {
    // The ids share the box with the printers under a reserved key, so listing printers must pass
    // over this record.
    box()->put(QStringLiteral("_connected_printer_ids"), parse(R"({"_isConnectedIds":true,"ids":["a","b"]})"));
    EXPECT_TRUE(saved().isEmpty());
    EXPECT_EQ(connectedIds(), (QSet<QString>{QStringLiteral("a"), QStringLiteral("b")}));
    // A string where the list belongs reads as no ids, not as an error.
    box()->put(QStringLiteral("_connected_printer_ids"), parse(R"({"_isConnectedIds":true,"ids":"a"})"));
    EXPECT_TRUE(connectedIds().isEmpty());
}

TEST_F(PrinterStoreTest, WriteFailuresReachTheCallerExceptForTheConnectedIds) {
    // Wraps the open box with a predicate that makes every write fail. The store was built before
    // the swap, so it must look the box up when it works and not hold on to an earlier one.
    auto failing = std::make_shared<FailingBox>(boxes.store().box(QStringLiteral("printers")),
                                                [](const boxstore::BoxWrite&) { return true; });
    boxes.store().replaceOpenBox(QStringLiteral("printers"), failing);
    test::LogCapture log;
    EXPECT_TRUE(test::runVoid(store.savePrinter(kitchen())));
    EXPECT_TRUE(test::runVoid(store.removePrinter(QStringLiteral("p"))));
    EXPECT_TRUE(test::runVoid(store.clearAllPrinters()));
    // This failure is only logged and the task still succeeds, unlike the three above.
    EXPECT_FALSE(test::runVoid(store.saveConnectedPrinterIds({QStringLiteral("p")})));
    for (const char* line : {"Error saving printer - ", "Error removing printer - ", "Error clearing printers - ",
                             "Error saving connected printer IDs - "})
        EXPECT_TRUE(log.contains(QString::fromLatin1(line))) << line;
}

TEST(PrinterStore, TheLocatorGivesOneStoreOverTheOpenedBoxes) {
    // The locator is shared by the whole process, so registrations left by another test are
    // dropped first.
    serviceLocator().reset();
    QTemporaryDir dir;
    BoxStoreService boxes{{dir.filePath("support"), dir.filePath("documents")}};
    // openBoxes() is not called here, unlike in the fixture, yet the save below has to succeed.
    boxes.init();
    DependencyInputs inputs;
    inputs.preferences = std::make_shared<prefs::MemoryPreferencesStore>();
    inputs.secureStore = std::make_shared<securestore::MemorySecureStore>();
    inputs.boxes = &boxes;
    setupDependencyInjection(inputs);
    PrinterLocalDataSource& store = serviceLocator().get<PrinterLocalDataSource>();
    EXPECT_EQ(&store, &serviceLocator().get<PrinterLocalDataSource>());
    ASSERT_FALSE(test::runVoid(store.savePrinter(kitchen())));
    EXPECT_TRUE(boxes.getBox(QStringLiteral("printers"))->contains(kitchen().id));
    // The inputs carried a raw pointer to the local boxes, so the locator is emptied while they
    // still exist.
    serviceLocator().reset();
    boxes.store().closeAll();
}

// Neither init() nor openBoxes() runs here. Reads then succeed with empty results, while a save
// reports an error, so data is not lost silently.
TEST(PrinterStore, AClosedBoxReadsAsNothing) {
    QTemporaryDir dir;
    BoxStoreService closed{{dir.filePath("support"), dir.filePath("documents")}};
    PrinterLocalDataSourceImpl store{closed};
    EXPECT_TRUE(test::run(store.getSavedPrinters()).value->isEmpty());
    EXPECT_TRUE(test::run(store.getConnectedPrinterIds()).value->isEmpty());
    EXPECT_TRUE(test::runVoid(store.savePrinter(kitchen())));
}

}  // namespace
}  // namespace quenla
