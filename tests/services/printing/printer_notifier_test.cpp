/*
 * Drives PrinterNotifier with a transport and a store held in memory and a fake clock, and checks
 * that its state, the stored data and the connection pool agree after each action. NotifierRig
 * ties these together: a test fills the store and transport, calls start(), then runs tasks
 * through connect() and run(), which move the clock until the task ends. Further tests check the
 * printer roles on a PrinterState filled by hand and the workshop list of WorkshopNotifier. The
 * last test uses a box file and sockets instead, and runs on real time.
 */
#include "composition/dependency_injection.h"
#include "core/di/service_locator.h"
#include "presentation/providers/printer_provider.h"
#include "data/datasources/local/box_store_service.h"
#include "services/printing/print_wait.h"
#include "services/printing/printer_rows.h"
#include "support/fake_clock.h"
#include "support/fake_printer.h"
#include "support/log_capture.h"
#include "support/memory_printer_store.h"
#include "support/task_result.h"
#include "pool_rig.h"

#include "prefs/preferences_store.h"
#include "securestore/secure_store.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace quenla {
namespace {

using test::driveUntil;
using test::letRun;
using test::started;
using test::startedVoid;
using T = PrinterConnectionType;

// Leaves status, lastConnected and isAvailable at their defaults, and makes the address from the
// id, "bar.lan" for "bar", so that a test can tell when the address was replaced.
PosPrinterDevice printer(const QString& id, T type = T::network) {
    PosPrinterDevice d;
    d.id = id;
    d.name = "Printer " + id;
    d.connectionType = type;
    d.address = id + ".lan";
    return d;
}

QStringList idsOf(const QList<PosPrinterDevice>& devices) {
    QStringList result;
    for (const PosPrinterDevice& d : devices) result << d.id;
    return result;
}

using MemoryStore = test::MemoryPrinterStore;

// A transport whose printers connect after a while on the app clock, unless told to refuse.
class ClockedTransport final : public PrinterTransport {
public:
    // Ids whose connect and probe fail. It is read after the pause in connect(), so a change made
    // during the pause still counts.
    QSet<QString> refused;
    // Handed to the connection on success, as a Bluetooth link reports the port it got.
    std::optional<QString> comPort;
    int connectMs = 0;
    // Attempts in the order they began, refused ones included, because the id is noted before the
    // pause.
    QStringList connects;
    QStringList disconnects;

    // Device and entry are taken by value since the coroutine needs both after its pause, when the
    // caller's own objects may be gone. On refusal the reason is put into the entry before false
    // is returned; the notifier's error text is expected to be that reason.
    QCoro::Task<bool> connect(PosPrinterDevice device, std::shared_ptr<PrinterConnection> entry) override {
        connects << device.id;
        if (connectMs > 0) co_await pauseFor(connectMs);
        if (refused.contains(device.id)) {
            entry->setError("Connection refused by " + device.id);
            co_return false;
        }
        entry->comPort = comPort;
        entry->setConnected(true);
        co_return true;
    }
    QCoro::Task<bool> print(std::shared_ptr<PrinterConnection>, QByteArray) override { co_return true; }
    QCoro::Task<bool> probe(std::shared_ptr<PrinterConnection> entry) override { co_return !refused.contains(entry->printerId); }
    QCoro::Task<void> disconnect(std::shared_ptr<PrinterConnection> entry) override {
        disconnects << entry->printerId;
        co_return;
    }
};

class FixedInventory final : public UsbInventory {
public:
    QList<PosPrinterDevice> devices;
    QCoro::Task<QList<PosPrinterDevice>> usbPrinters() override { co_return devices; }
};

// The holder is built from the service and the store, so it is declared last and destroyed first,
// while both still exist. The clock comes first and outlives everything that may be pausing on it.
struct NotifierRig {
    test::FakeClock clock;
    MemoryStore store;
    std::shared_ptr<ClockedTransport> transport = std::make_shared<ClockedTransport>();
    std::shared_ptr<FixedInventory> inventory = std::make_shared<FixedInventory>();
    std::unique_ptr<PosPrinterService> service;
    std::unique_ptr<PrinterNotifier> holder;

    // Store and transport must be filled before this call, because the notifier begins to load as
    // soon as it is built. One transport serves all three connection kinds, so its lists show the
    // attempts of every kind in a single order. letRun() lets loading proceed without moving the
    // clock, which keeps a reconnect with a pause unfinished.
    void start() {
        PosPrinterService::Platform platform;
        platform.usbInventory = inventory;
        service = std::make_unique<PosPrinterService>(platform);
        holder = std::make_unique<PrinterNotifier>(*service, store,
                                                   PrinterConnectionPool::Transports{transport, transport, transport});
        letRun();
    }
    const PrinterState& state() const { return holder->state(); }
    // Gives false both for a refused connection and for a task still unfinished after 5000 ms of
    // fake time; the second also fails the test through EXPECT_TRUE.
    bool connect(const PosPrinterDevice& p) {
        auto answer = started(holder->connect(p));
        EXPECT_TRUE(driveUntil(clock, [&] { return answer->has_value(); }, 5000));
        return answer->value_or(false);
    }
    // A task that throws never sets its flag, so it would use up the whole 10000 ms and fail here.
    // Tasks expected to throw are wrapped in captureVoid() instead.
    void run(QCoro::Task<void> task) {
        auto ended = startedVoid(std::move(task));
        EXPECT_TRUE(driveUntil(clock, [&] { return *ended; }, 10000));
    }
};

TEST(PrinterNotifier, StartShowsStoredConnectionsAtOnceThenReconnects) {
    NotifierRig rig;
    PosPrinterDevice bar = printer("bar");
    bar.printTicket = true;
    rig.store.printers = {printer("kitchen"), bar, printer("spare")};
    // This is a set without an order of its own. The ids shown come in the order of the stored
    // printers, kitchen before bar, and "ghost", which has no printer, follows them.
    rig.store.connectedIds = {"bar", "kitchen", "ghost"};
    rig.transport->refused = {"kitchen"};
    // With a pause of one second on the fake clock, the checks right after start() see the stored
    // state and not the outcome of a reconnect.
    rig.transport->connectMs = 1000;
    rig.start();

    // Loaded before any reconnect has ended.
    EXPECT_EQ(rig.state().connectedPrinterIds, (QList<QString>{"kitchen", "bar", "ghost"}));
    EXPECT_EQ(rig.state().printer("bar")->status, PrinterStatus::connected);
    EXPECT_EQ(rig.state().printer("kitchen")->status, PrinterStatus::connected);
    EXPECT_EQ(rig.state().printer("spare")->status, PrinterStatus::disconnected);
    EXPECT_TRUE(rig.state().isConnected());
    EXPECT_EQ(idsOf(rig.state().receiptPrinters()), (QStringList{"bar"}));

    ASSERT_TRUE(driveUntil(rig.clock, [&] { return rig.holder->isLoaded() && rig.transport->connects.size() == 2; }, 5000));
    // The current printer is set only by a reconnect that succeeds; the stored ids alone do not
    // choose one.
    ASSERT_TRUE(driveUntil(rig.clock, [&] { return rig.state().connectedPrinter.has_value(); }, 5000));
    letRun();
    // Stored printers only, in stored order; the id without a printer is not tried.
    EXPECT_EQ(rig.transport->connects, (QStringList{"kitchen", "bar"}));
    EXPECT_EQ(rig.state().printer("kitchen")->status, PrinterStatus::disconnected);
    EXPECT_EQ(rig.state().connectedPrinterIds, (QList<QString>{"bar", "ghost"}));
    EXPECT_EQ(rig.state().connectedPrinter->id, "bar");
    EXPECT_TRUE(rig.state().connectedPrinter->lastConnected.has_value());
    EXPECT_EQ(rig.state().error, "Connection refused by kitchen");
    // The printer that could not reconnect leaves the stored set; the orphan id stays.
    EXPECT_EQ(rig.store.connectedIds, (QSet<QString>{"bar", "ghost"}));
}

TEST(PrinterNotifier, NoStoredPrintersLeavesTheStateAlone) {
    NotifierRig rig;
    rig.store.connectedIds = {"ghost"};
    rig.start();
    EXPECT_TRUE(rig.holder->isLoaded());
    // With no printers stored, the orphan id is not shown either, unlike in the test above, where
    // it appears beside stored ones. Loading still counts as done.
    EXPECT_EQ(rig.state(), PrinterState{});
}

TEST(PrinterNotifier, DisconnectingTheCurrentPrinterPicksTheFirstStillConnected) {
    NotifierRig rig;
    rig.start();
    for (const char* id : {"a", "b", "c"}) ASSERT_TRUE(rig.connect(printer(id)));
    // Each successful connect makes its printer the current one, so the last of the three holds
    // that place.
    EXPECT_EQ(rig.state().connectedPrinter->id, "c");

    rig.run(rig.holder->disconnectPrinter("c"));
    // The next current printer is the first in connection order, "a", and not "b", which was
    // connected just before "c".
    EXPECT_EQ(rig.state().connectedPrinter->id, "a");
    EXPECT_EQ(rig.state().printer("c")->status, PrinterStatus::disconnected);
    EXPECT_EQ(rig.store.connectedIds, (QSet<QString>{"a", "b"}));

    // Another printer than the current one: the current stays.
    rig.run(rig.holder->disconnectPrinter("b"));
    EXPECT_EQ(rig.state().connectedPrinter->id, "a");
    // Without an id this acts on the current printer, "a". It was the last one connected, so
    // nothing is left to take its place.
    rig.run(rig.holder->disconnect());
    EXPECT_FALSE(rig.state().connectedPrinter.has_value());
    EXPECT_FALSE(rig.state().isConnected());
    EXPECT_EQ(rig.transport->disconnects, (QStringList{"c", "b", "a"}));
}

TEST(PrinterNotifier, RemovingTheCurrentPrinterForgetsItEverywhere) {
    NotifierRig rig;
    rig.start();
    ASSERT_TRUE(rig.connect(printer("a")));
    ASSERT_TRUE(rig.connect(printer("b")));
    // Connecting has stored "b" already; this also puts it among the available printers, so that
    // removal has to clear both lists. The stored list must not gain a second "b".
    rig.holder->addPrinterToList(printer("b"));
    letRun();
    ASSERT_EQ(idsOf(rig.store.printers), (QStringList{"a", "b"}));

    rig.run(rig.holder->removePrinter("b"));
    EXPECT_EQ(rig.state().connectedPrinter->id, "a");
    EXPECT_EQ(idsOf(rig.state().printers), (QStringList{"a"}));
    EXPECT_TRUE(rig.state().availablePrinters.isEmpty());
    EXPECT_EQ(idsOf(rig.store.printers), (QStringList{"a"}));
    EXPECT_EQ(rig.store.connectedIds, (QSet<QString>{"a"}));
}

TEST(PrinterNotifier, FailedConnectKeepsTheReasonAndBluetoothStoresItsPort) {
    NotifierRig rig;
    rig.start();
    rig.transport->refused = {"x"};
    EXPECT_FALSE(rig.connect(printer("x")));
    EXPECT_EQ(rig.state().error, "Connection refused by x");
    EXPECT_FALSE(rig.state().connectedPrinterIds.contains("x"));

    rig.transport->comPort = "COM5";
    EXPECT_TRUE(rig.connect(printer("bt", T::bluetooth)));
    // A successful connect also clears the reason left by the earlier refusal.
    EXPECT_FALSE(rig.state().error.has_value());
    // For Bluetooth the port reported by the connection replaces the address "bt.lan", in the
    // state as well as in the store, so the next start knows the port.
    EXPECT_EQ(rig.state().printer("bt")->address, "COM5");
    EXPECT_EQ(rig.store.printers.last().address, "COM5");
}

TEST(PrinterNotifier, ConfigOfAConnectedPrinterKeepsStatusAddressAndConnectionTime) {
    NotifierRig rig;
    rig.start();
    ASSERT_TRUE(rig.connect(printer("a")));
    // A copy on purpose: printer() gives a pointer into the state, which the update below changes.
    const PosPrinterDevice connected = *rig.state().printer("a");

    PosPrinterDevice edited = printer("a");
    // The edited device carries outdated link data, as a settings form opened before the connect
    // would. Status, address and lastConnected must be ignored, while the ticket flag and the
    // workshops must be taken over.
    edited.address = "elsewhere.lan";
    edited.status = PrinterStatus::disconnected;
    edited.lastConnected.reset();
    edited.printTicket = true;
    edited.workShops = {{3, true}};
    rig.holder->updatePrinterConfig(edited);
    letRun();

    // Looked up again after the update, since an earlier pointer might no longer point at the
    // stored element.
    const PosPrinterDevice* stored = rig.state().printer("a");
    EXPECT_EQ(stored->status, PrinterStatus::connected);
    EXPECT_EQ(stored->address, connected.address);
    EXPECT_EQ(stored->lastConnected, connected.lastConnected);
    EXPECT_TRUE(stored->printTicket);
    // The current printer is kept as a separate copy in the state, so the update has to reach it
    // as well as the list.
    EXPECT_EQ(rig.state().connectedPrinter, *stored);
    EXPECT_EQ(idsOf(rig.state().kitchenPrinters()), (QStringList{"a"}));
    EXPECT_TRUE(rig.store.printers.last().printTicket);

    // A printer not connected is stored as given.
    PosPrinterDevice other = printer("z");
    other.status = PrinterStatus::error;
    rig.holder->updatePrinterConfig(other);
    // Read without letRun() in between, so the state has to change within the call itself. It also
    // shows that an unknown id is added to the list and does not become the current printer.
    EXPECT_EQ(rig.state().printer("z")->status, PrinterStatus::error);
    EXPECT_EQ(rig.state().connectedPrinter->id, "a");
}

TEST(PrinterNotifier, ReleasingPortsLeavesNetworkAndUsbConnected) {
    NotifierRig rig;
    rig.start();
    ASSERT_TRUE(rig.connect(printer("net", T::network)));
    ASSERT_TRUE(rig.connect(printer("usb", T::usb)));
    ASSERT_TRUE(rig.connect(printer("bt", T::bluetooth)));
    rig.run(rig.holder->forceReleaseAllPorts());
    EXPECT_EQ(rig.state().connectedPrinterIds, (QList<QString>{"net", "usb"}));
    EXPECT_EQ(rig.state().printer("bt")->status, PrinterStatus::disconnected);
    EXPECT_EQ(rig.state().printer("usb")->status, PrinterStatus::connected);
    // The Bluetooth printer was connected last and so was the current one. Here no other printer
    // takes over, in contrast to disconnectPrinter(), although two are still connected.
    EXPECT_FALSE(rig.state().connectedPrinter.has_value());
    EXPECT_TRUE(rig.holder->pool().isConnected("net"));
    EXPECT_TRUE(rig.holder->pool().isConnected("usb"));
}

TEST(PrinterNotifier, CurrentPrinterLostByThePoolStillCountsAsConnected) {
    NotifierRig rig;
    rig.start();
    PosPrinterDevice a = printer("a");
    a.printTicket = true;
    ASSERT_TRUE(rig.connect(a));
    // Goes to the pool directly, past the notifier's own disconnect methods, so the notifier
    // learns of the loss only from the pool.
    rig.run(rig.holder->pool().disconnect("a"));
    EXPECT_EQ(rig.state().printer("a")->status, PrinterStatus::disconnected);
    EXPECT_TRUE(rig.state().connectedPrinterIds.isEmpty());
    // The entry in the list and the separate copy of the current printer part ways here: the list
    // entry turns disconnected, the copy keeps its status. isConnected() and receiptPrinters()
    // also look at the copy, which is why "a" still counts in both.
    EXPECT_EQ(rig.state().connectedPrinter->status, PrinterStatus::connected);
    EXPECT_TRUE(rig.state().isConnected());
    EXPECT_EQ(idsOf(rig.state().receiptPrinters()), (QStringList{"a"}));
    EXPECT_TRUE(rig.store.connectedIds.isEmpty());
}

TEST(PrinterNotifier, UsbScanKeepsOtherKindsFirstThenFoundThenMissing) {
    NotifierRig rig;
    // The first and last device share vendor 1 and product 2, hence the id usb_1_2. The first one
    // is kept, so the name must be "Found" and not "Found twice".
    rig.inventory->devices = {systemUsbDevice("Found", "1", "2"), systemUsbDevice("New", "3", "4"),
                              systemUsbDevice("Found twice", "1", "2")};
    rig.start();
    rig.holder->addPrinterToList(printer("net", T::network));
    rig.holder->addPrinterToList(printer("usb_1_2", T::usb));
    rig.holder->addPrinterToList(printer("old", T::usb));
    rig.holder->addPrinterToList(printer("bt", T::bluetooth));
    rig.run(rig.holder->scanPrinters(T::usb));

    const auto& available = rig.state().availablePrinters;
    // Network and Bluetooth printers keep their order and move to the front, then come the scanned
    // ones as found. "old" was not seen by the scan; it stays in the list but goes to the end,
    // marked as not available.
    EXPECT_EQ(idsOf(available), (QStringList{"net", "bt", "usb_1_2", "usb_3_4", "old"}));
    EXPECT_EQ(available[2].name, "Found");
    EXPECT_EQ(available[4].isAvailable, false);
    EXPECT_FALSE(rig.state().isScanning);
    // The stored printers themselves are unchanged.
    EXPECT_EQ(rig.state().printer("old")->isAvailable, std::nullopt);
}

TEST(PrinterNotifier, ClearingStopsWhenTheStoreCannotBeCleared) {
    NotifierRig rig;
    rig.start();
    ASSERT_TRUE(rig.connect(printer("a")));
    rig.store.failClear = true;
    rig.holder->addPrinterToList(printer("b"));
    // captureVoid() turns the exception into a value, so the task ends normally and the error can
    // be checked below.
    auto got = started(test::captureVoid(rig.holder->clearAllPrinters()));
    ASSERT_TRUE(driveUntil(rig.clock, [&] { return got->has_value(); }, 5000));
    EXPECT_TRUE((*got)->error);
    // The connections went down, but nothing was forgotten.
    EXPECT_EQ(idsOf(rig.state().printers), (QStringList{"a", "b"}));
    // Only "b" was added by addPrinterToList(); connecting "a" did not put it among the available
    // printers.
    EXPECT_EQ(idsOf(rig.state().availablePrinters), (QStringList{"b"}));
    EXPECT_TRUE(rig.holder->isLoaded());

    rig.store.failClear = false;
    rig.run(rig.holder->clearAllPrinters());
    EXPECT_EQ(rig.state(), PrinterState{});
    // A successful clearing also takes back the loaded mark, which the failed one above left set.
    EXPECT_FALSE(rig.holder->isLoaded());
    EXPECT_TRUE(rig.store.printers.isEmpty());
}

TEST(PrinterState, RolesFollowEachPrintersSettings) {
    PrinterState state;
    PosPrinterDevice receipt = printer("receipt");
    receipt.printTicket = true;
    PosPrinterDevice hot = printer("hot");
    hot.workShops = {{1, true}, {2, false}};
    PosPrinterDevice idle = printer("idle");
    idle.workShops = {{2, false}};
    PosPrinterDevice offline = printer("offline");
    offline.workShops = {{1, true}};
    offline.printTicket = true;
    PosPrinterDevice byStatus = printer("byStatus");
    byStatus.status = PrinterStatus::connected;
    byStatus.workShops = {{1, true}};
    // The devices differ in one respect each: "idle" has only an inactive workshop link, "offline"
    // has its roles but no connection, and "byStatus" is connected by its status while its id is
    // missing from the connected ids.
    state.printers = {receipt, hot, idle, offline, byStatus};
    state.connectedPrinterIds = {"receipt", "hot", "idle"};
    PosPrinterDevice outside = printer("outside");
    outside.status = PrinterStatus::connected;
    outside.workShops = {{1, true}};
    outside.printTicket = true;
    // Known only as the current printer, not in the list. It counts for receipts and for a
    // workshop, but not among the kitchen printers, which are taken from the list alone.
    state.connectedPrinter = outside;

    EXPECT_EQ(idsOf(state.receiptPrinters()), (QStringList{"receipt", "outside"}));
    // Kitchen printers are every printer with an active link, connected or not: a runner for a
    // printer that is down is tried and fails, never left out as if nobody had to print it.
    EXPECT_EQ(idsOf(state.kitchenPrinters()), (QStringList{"hot", "offline", "byStatus"}));
    EXPECT_EQ(idsOf(state.getPrintersForWorkshop(1)), (QStringList{"hot", "offline", "byStatus", "outside"}));
    // Both "hot" and "idle" have a link to workshop 2, but it is switched off in each.
    EXPECT_TRUE(state.getPrintersForWorkshop(2).isEmpty());
    // Counts the connected ids; "byStatus" and "outside", connected by status only, add nothing.
    EXPECT_EQ(state.connectedCount(), 3);
    EXPECT_TRUE(state.hasKitchenPrinters());
}

TEST(WorkshopNotifier, TwoFetchesAtOnceFetchOnceAndAFailureKeepsTheList) {
    test::FakeClock clock;
    int calls = 0;
    bool fail = false;
    WorkshopNotifier::Fetch fetch = [&]() -> QCoro::Task<QList<WorkshopModel>> {
        ++calls;
        // Holds the first fetch open on the fake clock, so that the second call surely meets one
        // still running.
        co_await pauseFor(100);
        if (fail) throw std::runtime_error("offline");
        WorkshopModel kitchen;
        kitchen.id = 1;
        kitchen.name = "Kitchen";
        co_return QList<WorkshopModel>{kitchen};
    };
    WorkshopNotifier notifier(fetch);
    auto first = startedVoid(notifier.fetchWorkshops());
    auto second = startedVoid(notifier.fetchWorkshops());
    // The second call ends at once, without waiting for the first to bring the list; a caller must
    // not expect the workshops to be there when it returns.
    EXPECT_TRUE(*second);
    EXPECT_TRUE(notifier.state().isLoading);
    ASSERT_TRUE(driveUntil(clock, [&] { return *first; }, 1000));
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(notifier.state().workshops.size(), 1);
    EXPECT_FALSE(notifier.state().isLoading);

    fail = true;
    auto third = startedVoid(notifier.fetchWorkshops());
    ASSERT_TRUE(driveUntil(clock, [&] { return *third; }, 1000));
    EXPECT_EQ(notifier.state().workshops.size(), 1);
    // The text of the exception follows a fixed prefix. A failure changes only the error and the
    // loading mark, never the list fetched before.
    EXPECT_EQ(notifier.state().error, "Failed to load workshops: offline");
    EXPECT_FALSE(notifier.state().isLoading);
}

// The provider over the locator's store in a real box file, reconnecting to real printers.
TEST(PrinterProvider, ReconnectsOverTheWireForgetsTheRefusingOneAndKeepsTheSetAtDisposal) {
    // The locator is shared by the whole process, so registrations left by an earlier test have to
    // go before new ones are made.
    serviceLocator().reset();
    QTemporaryDir dir;
    BoxStoreService boxes{{dir.filePath("support"), dir.filePath("documents")}};
    boxes.init();
    boxes.openBoxes();
    DependencyInputs inputs;
    inputs.preferences = std::make_shared<prefs::MemoryPreferencesStore>();
    inputs.secureStore = std::make_shared<securestore::MemorySecureStore>();
    // Passed as a plain pointer: boxes must outlive everything the locator hands out, which the
    // order at the end of the test respects.
    inputs.boxes = &boxes;
    setupDependencyInjection(inputs);

    test::FakePrinter live;
    test::FakePrinter dead;
    ASSERT_TRUE(live.listen());
    ASSERT_TRUE(dead.listen());
    // Refusal is switched on after listen(), so the printer already has an address that can be
    // stored for "bar".
    dead.refuse();
    PrinterLocalDataSource& store = serviceLocator().get<PrinterLocalDataSource>();
    PosPrinterDevice kitchen = printer("kitchen");
    kitchen.address = live.address();
    PosPrinterDevice bar = printer("bar");
    bar.address = dead.address();
    ASSERT_FALSE(test::runVoid(store.savePrinter(kitchen)));
    ASSERT_FALSE(test::runVoid(store.savePrinter(bar)));
    ASSERT_FALSE(test::runVoid(store.saveConnectedPrinterIds({"kitchen", "bar"})));
    {
        // The inner scope ends the container, and with it the notifier, while the store is still
        // open to be read afterwards.
        state::ProviderContainer container;
        PrinterNotifier& holder = container.read(printerProvider);
        // No fake clock here: the sockets need real time, so the wait is bounded by 20 seconds of
        // it. If the limit passes, the loop just ends and the checks below report what is missing.
        const QDeadlineTimer deadline(20000);
        while (!(holder.isLoaded() && holder.state().connectedPrinter && !holder.state().connectedPrinterIds.contains("bar")) &&
               !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        letRun();
        EXPECT_EQ(holder.state().connectedPrinterIds, (QList<QString>{"kitchen"}));
        EXPECT_EQ(holder.state().connectedPrinter->id, "kitchen");
        EXPECT_EQ(holder.state().printer("bar")->status, PrinterStatus::disconnected);
        EXPECT_GE(live.connections(), 1);
        EXPECT_EQ(*test::run(store.getConnectedPrinterIds()).value, (QSet<QString>{"kitchen"}));
    }
    // Closing the till disposes the holder; the printers it had connected are still the ones to
    // reconnect at the next start.
    letRun();
    EXPECT_EQ(*test::run(store.getConnectedPrinterIds()).value, (QSet<QString>{"kitchen"}));
    // The locator gives up its services before the boxes under them are closed; the reference
    // store must not be used after this line.
    serviceLocator().reset();
    boxes.store().closeAll();
}

}  // namespace
}  // namespace quenla
