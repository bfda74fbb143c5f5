/*
 * Test doubles feed a real printer service and holder, and a live window can host the dialog over
 * them. A test fills the lists and flags of the doubles, acts through the controller or the
 * holder, then reads back rows, recorded calls, toasts or screenshots. Time that the coroutines
 * wait for comes from one fake clock, so waits finish only when a helper drives it. The on-screen
 * part borrows the rig's container as the app container, so the rig has to be built first and
 * outlive it. While that part lives, it also owns process-wide state: the locale, the app
 * container and Qt's message handler.
 */
#pragma once

// The printer holder over scripted transports and an in-memory store, in a container of its own,
// with the printers dialog's controller on it: the rig of the printers dialog and settings tests.

#include "presentation/providers/app_container.h"
#include "presentation/screens/printers/printer_connect_controller.h"
#include "presentation/widgets/common/toast_notification.h"
#include "services/printing/network_printer_transport.h"
#include "services/printing/print_wait.h"
#include "core/localization/localization.h"
#include "support/fake_clock.h"
#include "support/memory_printer_store.h"
#include "support/screen_checks.h"
#include "support/screenshot.h"
#include "support/waits.h"
#include "../services/printing/pool_rig.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>

namespace quenla {
namespace {

using test::driveUntil;
using test::letRun;
using T = PrinterConnectionType;
using P = PrinterConnectController;

// Address and availability left out stay empty, and an empty availability is a third state beside
// true and false.
PosPrinterDevice device(const QString& id, const QString& name, T type, std::optional<QString> address = std::nullopt,
                        std::optional<bool> available = std::nullopt) {
    PosPrinterDevice d;
    d.id = id;
    d.name = name;
    d.connectionType = type;
    d.address = address;
    d.isAvailable = available;
    return d;
}

using MemoryStore = test::MemoryPrinterStore;

// Printers that connect after a while on the app clock, or fail with a given text.
class ScriptedTransport final : public PrinterTransport {
public:
    // Keyed by printer id; the value becomes the error text of the connection entry.
    QHash<QString, QString> failures;
    // Milliseconds on the fake clock; at 0 a connect finishes without suspending.
    int connectMs = 0;
    QList<PosPrinterDevice> connects;
    QStringList disconnects;

    // The attempt is recorded before the pause and the failure is looked up after it. A test can
    // therefore see a connect in flight and still decide its outcome, for example by setting
    // connectMs to 500 and adding the id to failures before the clock gets there.
    QCoro::Task<bool> connect(PosPrinterDevice device, std::shared_ptr<PrinterConnection> entry) override {
        connects << device;
        if (connectMs > 0) co_await pauseFor(connectMs);
        if (failures.contains(device.id)) {
            entry->setError(failures.value(device.id));
            co_return false;
        }
        entry->setConnected(true);
        co_return true;
    }
    // Prints refused by the printer.
    bool printFails = false;
    QCoro::Task<bool> print(std::shared_ptr<PrinterConnection>, QByteArray) override { co_return !printFails; }
    QCoro::Task<bool> probe(std::shared_ptr<PrinterConnection>) override { co_return true; }
    // Only the id is noted; the entry's connected flag is left as it was.
    QCoro::Task<void> disconnect(std::shared_ptr<PrinterConnection> entry) override {
        disconnects << entry->printerId;
        co_return;
    }
};

class ListedUsb final : public UsbInventory {
public:
    QList<PosPrinterDevice> devices;
    QCoro::Task<QList<PosPrinterDevice>> usbPrinters() override { co_return devices; }
};

// Records when the card-terminal settings were asked for.
class FakeTerminalDialog final : public PosTerminalConnectDialog {
public:
    std::function<void()> onShow;
    int shows = 0;
    QCoro::Task<void> show(QQuickItem*) override {
        // Counted before the callback runs, so onShow already sees the new total.
        ++shows;
        if (onShow) onShow();
        co_return;
    }
};

// The printer holder over a scripted platform, in a container of its own; network printers
// reach real sockets (FakePrinter) unless `scriptedNetwork` is set.
struct Rig {
    explicit Rig(QList<PosPrinterDevice> stored = {}, bool scriptedNetwork = true,
                 std::shared_ptr<PrinterTransport> usbTransport = nullptr) {
        // Stored printers are in place before the holder is built on the store, so even its first
        // read finds them.
        store.printers = std::move(stored);
        PosPrinterService::Platform platform;
        platform.usbInventory = usb;
        platform.localIp = [] { return std::optional<QString>(); };
        // The callbacks capture this, so a Rig must stay where it was built. The list is read when
        // a scan runs, which lets a test change bluetooth between scans.
        platform.legacyBluetooth = [this]() -> QCoro::Task<QList<PosPrinterDevice>> {
            ++bluetoothScans;
            QList<PosPrinterDevice> copy = bluetooth;
            co_return copy;
        };
        service = std::make_unique<PosPrinterService>(platform);
        // With the defaults one scripted transport fills all three slots, so its connects list
        // keeps a single order across connection types. Passing false puts the real network
        // transport in the middle slot only.
        std::shared_ptr<PrinterTransport> network = scriptedNetwork ? std::shared_ptr<PrinterTransport>(transport)
                                                                    : std::make_shared<NetworkPrinterTransport>();
        holder = std::make_shared<PrinterNotifier>(*service, store,
                                                   PrinterConnectionPool::Transports{transport, network, usbTransport ? usbTransport : std::shared_ptr<PrinterTransport>(transport)});
        container.overrideWith(printerProvider, holder);
        container.overrideWith(workshopProvider, std::make_shared<WorkshopNotifier>([this]() -> QCoro::Task<QList<WorkshopModel>> {
                                   QList<WorkshopModel> copy = workshopList;
                                   co_return copy;
                               }));
        container.overrideWith(posTerminalConnectDialogProvider, std::static_pointer_cast<PosTerminalConnectDialog>(terminal));
        // Work queued during the setup runs first, then the toast is dismissed: the toast is one
        // instance for the process, and one left showing would be read by the next test.
        letRun();
        ToastNotification::dismiss();
    }
    ~Rig() {
        // The controller goes before the holder it works on, and each step is followed by a run of
        // the queued work while the store, service and clock still exist.
        controller.reset();
        letRun();
        holder->dispose();
        letRun();
    }
    // Built on first use and then kept, so a test can still change the rig's data before the
    // controller exists.
    P& dialog() {
        if (!controller) controller = std::make_unique<P>(container);
        return *controller;
    }
    void open() {
        dialog().start();
        ASSERT_TRUE(driveUntil(clock, [&] { return !holder->state().isScanning; }, 2000));
    }
    bool settle(const std::function<bool()>& done, qint64 limitMs = 5000) { return driveUntil(clock, done, limitMs); }
    // Waits for an answer, not for success: a connect that returns false passes here too, and the
    // test has to check the outcome itself.
    void connect(const PosPrinterDevice& p) {
        auto answer = test::started(holder->connect(p));
        EXPECT_TRUE(settle([&] { return answer->has_value(); }));
    }
    QStringList rowIds() {
        QStringList ids;
        for (const QVariant& row : dialog().rows()) ids << row.toMap().value(QStringLiteral("id")).toString();
        return ids;
    }
    // An unknown id gives an empty map, whose values all read as invalid variants.
    QVariantMap row(const QString& id) {
        for (const QVariant& row : dialog().rows())
            if (row.toMap().value(QStringLiteral("id")).toString() == id) return row.toMap();
        return {};
    }

    test::FakeClock clock;
    MemoryStore store;
    std::shared_ptr<ScriptedTransport> transport = std::make_shared<ScriptedTransport>();
    std::shared_ptr<ListedUsb> usb = std::make_shared<ListedUsb>();
    std::shared_ptr<FakeTerminalDialog> terminal = std::make_shared<FakeTerminalDialog>();
    QList<PosPrinterDevice> bluetooth;
    // What the workshop holder fetches.
    QList<WorkshopModel> workshopList;
    int bluetoothScans = 0;
    std::unique_ptr<PosPrinterService> service;
    std::shared_ptr<PrinterNotifier> holder;
    state::ProviderContainer container;
    std::unique_ptr<P> controller;
};

QString toastText() { return ToastNotification::instance().shown() ? ToastNotification::instance().message() : QString(); }

// Global because Qt takes a plain function as message handler, which cannot carry a pointer to the
// object.
QStringList gWarnings;
// Warnings of QML and the Qt Quick engine; the app's own log lines are left out.
void collectWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtWarningMsg && type != QtCriticalMsg && type != QtFatalMsg) return;
    const QString category = QString::fromUtf8(context.category ? context.category : "");
    // The last test catches QML messages logged under another category: a "default" warning that
    // names qrc:/host.qml is kept, while one without such a path is dropped.
    if (category.startsWith(QLatin1String("qt.")) || category.startsWith(QLatin1String("qml")) ||
        category.startsWith(QLatin1String("js")) || message.contains(QLatin1String(".qml")))
        gWarnings << message;
}

// The dialog shown for real over a window, on the rig's holder.
class DialogOnScreen {
public:
    // `prepare` readies the engine before anything is loaded.
    DialogOnScreen(Rig& rig, bool dark, const QString& locale, QSize size = {1280, 720},
                   const std::function<void(QQmlEngine&)>& prepare = {})
        : _rig(rig) {
        // Collecting starts before the engine loads anything, so load-time warnings count as well.
        // The container must also be set before the dialog is shown.
        gWarnings.clear();
        _previous = qInstallMessageHandler(collectWarnings);
        switchLocale(locale);
        setAppContainer(&rig.container);
        if (prepare) prepare(*view.engine());
        view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        installQmlTranslations(*view.engine());
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(size);
        QQmlComponent component(view.engine());
        component.setData(QByteArray("import QtQuick\nimport Quenla\nRectangle { color: Theme.background\n"
                                     "Component.onCompleted: Theme.setMode(") +
                              (dark ? "2" : "1") + ") }\n",
                          QUrl(QStringLiteral("qrc:/host.qml")));
        // The unique_ptr owns the item; setParentItem only places it in the scene and does not
        // take ownership.
        root.reset(qobject_cast<QQuickItem*>(component.create()));
        root->setParentItem(view.contentItem());
        root->setSize(QSizeF(size));
        test::mirrorLikeTheRootView(view);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        result = test::started(showPrinterConnectDialog(root.get()));
        EXPECT_TRUE(QTest::qWaitFor([this] { return controller() != nullptr; }, 20000));
        EXPECT_TRUE(test::waitStill(view));  // the sheet slides in
    }
    ~DialogOnScreen() {
        // A test may have closed the dialog already; then no unfinished controller is found and
        // only the answer is awaited.
        if (P* c = controller()) c->close();
        EXPECT_TRUE(QTest::qWaitFor([this] { return result->has_value(); }, 20000));
        // What the window still had to lay out or draw runs first: a warning it gives is seen.
        EXPECT_TRUE(test::waitFrame(view));
        // The items go while the app container is still set. The old handler returns last, so
        // warnings from this teardown and from the locale switch still reach the check below.
        root.reset();
        setAppContainer(nullptr);
        switchLocale(kFallbackLocale);
        qInstallMessageHandler(_previous);
        EXPECT_TRUE(gWarnings.isEmpty()) << gWarnings.join(u'\n').toStdString();
    }
    P* controller() const {
        // A finished controller can linger in the object tree, so it is skipped and a closed
        // dialog reads as null.
        for (auto* c : view.contentItem()->findChildren<P*>())
            if (!c->isFinished()) return c;
        return nullptr;
    }
    // Lets the view catch up while the fake clock stands still: what is due runs, and the
    // window is still and drawn.
    void paint() {
        letRun();
        EXPECT_TRUE(test::waitStill(view));
    }
    void shoot(const QString& name) {
        paint();
        // Saved before the checks, so a failing layout still leaves its picture.
        test::saveScreenshot(view, name);
        const QStringList faults = test::boundsFaults(view) + test::touchFaults(view);
        EXPECT_TRUE(faults.isEmpty()) << name.toStdString() << ": " << faults.join(u'\n').toStdString();
    }

    test::QuickAnimations quickAnimations;  // transitions and Behaviors run at ten times the speed
    QQuickView view;
    std::unique_ptr<QQuickItem> root;
    // The outer optional stays empty until the dialog finishes; the inner one is its answer and
    // may itself be empty.
    std::shared_ptr<std::optional<std::optional<bool>>> result;

private:
    Rig& _rig;
    QtMessageHandler _previous = nullptr;
};

}  // namespace
}  // namespace quenla
