#include "presentation/screens/printers/printer_connect_controller.h"

#include "core/localization/localization.h"
#include "presentation/providers/app_container.h"
#include "presentation/screens/home/home_tabs.h"
#include "presentation/widgets/common/toast_notification.h"
#include "services/printing/network_printer_transport.h"
#include "services/printing/print_wait.h"
#include "support/fake_clock.h"
#include "support/fake_printer.h"
#include "support/peer_text.h"
#include "support/screen_checks.h"

#include <QSignalSpy>
#include "support/screenshot.h"
#include "../printers_rig.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

namespace quenla {
namespace {

TEST(PrintersDialogTexts, DisplayNamesAndAddressInput) {
    struct Name {
        const char* name;
        const char* shown;
    };
    // The Bluetooth prefix is matched without regard to case, but the port is not: "(com7)" gives
    // the general "Bluetooth Serial". With two ports in the name the first wins, so COM12 is shown
    // and COM3 dropped. A name without the prefix stays whole, even with a port in it.
    const Name names[] = {
        {"Standard Serial over Bluetooth link (COM7)", "Bluetooth (COM7)"},
        {"STANDARD SERIAL OVER BLUETOOTH link (COM12) (COM3)", "Bluetooth (COM12)"},
        {"Standard Serial over Bluetooth link", "Bluetooth Serial"},
        {"Standard Serial over Bluetooth link (com7)", "Bluetooth Serial"},
        {"Kitchen (COM7)", "Kitchen (COM7)"},
    };
    for (const Name& n : names) {
        SCOPED_TRACE(n.name);
        EXPECT_EQ(cleanPrinterName(QString::fromUtf8(n.name)), QString::fromUtf8(n.shown));
    }
    struct Address {
        const char* name;
        const char* text;
        const char* ip;
        qint64 port;
    };
    const Address addresses[] = {
        {"ip alone", "10.0.0.7", "10.0.0.7", 9100},
        {"port not a number", "10.0.0.7:abc", "10.0.0.7", 9100},
        {"blanks around both", " 10.0.0.7 : 9101 ", "10.0.0.7", 9101},
        {"empty port", "10.0.0.7:", "10.0.0.7", 9100},
        {"further pieces ignored", "10.0.0.7:9102:x", "10.0.0.7", 9102},
    };
    for (const Address& a : addresses) {
        SCOPED_TRACE(a.name);
        const NetworkAddressInput input = parseNetworkAddress(QString::fromUtf8(a.text));
        EXPECT_EQ(input.ip, QString::fromUtf8(a.ip));
        EXPECT_EQ(input.port, a.port);
    }
}

// A message may be a translation key or free text from the transport. A known key is translated;
// free text and a key with no translation come back unchanged, so something is shown in either
// case.
TEST(PrintersDialogTexts, ErrorTextTranslatesOnlyKnownKeys) {
    EXPECT_EQ(printerErrorText(QStringLiteral("printer.notReachable")), translate(QStringLiteral("printer.notReachable")));
    EXPECT_EQ(printerErrorText(QStringLiteral("Port COM7 is busy (error code is 5)")),
              QStringLiteral("Port COM7 is busy (error code is 5)"));
    EXPECT_EQ(printerErrorText(QStringLiteral("printer.noSuchKey")), QStringLiteral("printer.noSuchKey"));
    EXPECT_TRUE(isBusyMessage(QStringLiteral("Device BUSY")));
    // The general failure text must not read as busy, because a busy error makes the dialog offer
    // to release the port.
    EXPECT_FALSE(isBusyMessage(translate(QStringLiteral("printer.connectionFailed"))));
}

TEST(PrintersDialog, TapOnTheChosenTabRescansAndDropsTheSelection) {
    Rig rig;
    rig.bluetooth = {device("bt_1", "Bar", T::bluetooth, QStringLiteral("AA:BB"))};
    rig.open();
    // Opening the dialog already scans once, so the counts below go from 1 to 2 for the tab and to
    // 3 for the search button.
    EXPECT_EQ(rig.bluetoothScans, 1);
    ASSERT_EQ(rig.rowIds(), QStringList{"bt_1"});
    rig.dialog().selectPrinter(QStringLiteral("bt_1"));
    ASSERT_TRUE(rig.dialog().hasSelection());
    EXPECT_TRUE(rig.row("bt_1").value("selected").toBool());

    rig.dialog().changeConnectionType(QStringLiteral("bluetooth"));
    // Read before the wait for the scan: the selection goes as soon as the tab is tapped, not when
    // the new results arrive.
    EXPECT_FALSE(rig.dialog().hasSelection());
    ASSERT_TRUE(rig.settle([&] { return !rig.holder->state().isScanning; }));
    EXPECT_EQ(rig.bluetoothScans, 2);

    // The search button keeps the selection.
    ASSERT_EQ(rig.rowIds(), QStringList{"bt_1"});
    // The tap on the tab dropped the selection, so it has to be made again before the search can
    // be shown to keep it.
    rig.dialog().selectPrinter(QStringLiteral("bt_1"));
    ASSERT_TRUE(rig.dialog().hasSelection());
    rig.dialog().search();
    ASSERT_TRUE(rig.settle([&] { return !rig.holder->state().isScanning; }));
    EXPECT_EQ(rig.bluetoothScans, 3);
    EXPECT_TRUE(rig.dialog().hasSelection());
}

// Follows the quick add field of the network tab: refused when blank, then one row that is
// selected and saved but not connected, then the same address again without a second row.
TEST(PrintersDialog, QuickAddMakesOneSelectedNetworkRow) {
    Rig rig;
    rig.open();
    rig.dialog().changeConnectionType(QStringLiteral("network"));
    ASSERT_TRUE(rig.settle([&] { return !rig.holder->state().isScanning; }));
    EXPECT_TRUE(rig.dialog().showQuickAdd());

    // Blanks count as no address: the user gets a notice and no row is made.
    rig.dialog().setIpText(QStringLiteral("   "));
    rig.dialog().addNetworkPrinterFromCombined();
    EXPECT_EQ(toastText(), translate(QStringLiteral("printer.enterIpAddress")));
    EXPECT_TRUE(rig.dialog().rows().isEmpty());

    rig.dialog().setIpText(QStringLiteral("10.0.0.7"));
    rig.dialog().addNetworkPrinterFromCombined();
    EXPECT_EQ(rig.rowIds(), QStringList{"network_10.0.0.7:9100"});
    EXPECT_TRUE(rig.dialog().ipText().isEmpty());
    ASSERT_TRUE(rig.dialog().selection());
    const PosPrinterDevice& made = *rig.dialog().selection();
    // Here the address carries the port as well, unlike the record made by the network printer
    // dialog, which keeps the bare IP.
    EXPECT_EQ(made.address, QStringLiteral("10.0.0.7:9100"));
    EXPECT_EQ(made.port, 9100);
    EXPECT_EQ(made.name, translate(QStringLiteral("printer.wifiPrinterName"), {{QStringLiteral("ip"), QStringLiteral("10.0.0.7")}}));
    EXPECT_TRUE(made.printRunnerComment);
    EXPECT_EQ(made.printerWidthMM, 80);
    // Adding makes a record only; the transport is not asked to connect until the user connects
    // the selection.
    EXPECT_TRUE(rig.transport->connects.isEmpty());
    // The save ends after the call has returned, so the store is waited for and not read at once.
    ASSERT_TRUE(rig.settle([&] { return rig.store.printers.size() == 1; }));

    rig.dialog().setIpText(QStringLiteral("10.0.0.7"));
    rig.dialog().addNetworkPrinterFromCombined();
    // The second add leads to the same id, so the list still holds a single row.
    EXPECT_EQ(rig.rowIds(), QStringList{"network_10.0.0.7:9100"});
}

TEST(PrintersDialog, NetworkPrinterDialogConnectsARecordWithTheBareAddress) {
    Rig rig;
    rig.open();
    P& d = rig.dialog();
    // The network dialog is reached through the add device prompt, so both calls are made in the
    // order a user would take.
    d.showAddDevice();
    d.chooseNetworkPrinter();
    ASSERT_EQ(d.prompt(), P::NetworkPrinter);
    d.setIpText(QStringLiteral("  "));
    d.connectNetworkPrinter();
    EXPECT_EQ(d.prompt(), P::NetworkPrinter);  // an empty IP keeps the dialog open

    d.setIpText(QStringLiteral("10.0.0.7"));
    d.setPortText(QStringLiteral("9101"));
    d.connectNetworkPrinter();
    // Waits for both the recorded connect and the closed prompt, since the flow still has work to
    // do after the transport was called.
    ASSERT_TRUE(rig.settle([&] { return rig.transport->connects.size() == 1 && d.prompt() == P::NoPrompt; }));
    const PosPrinterDevice& sent = rig.transport->connects.first();
    EXPECT_EQ(sent.id, QStringLiteral("network_10.0.0.7:9101"));
    EXPECT_EQ(sent.address, QStringLiteral("10.0.0.7"));
    EXPECT_EQ(sent.port, 9101);
    EXPECT_EQ(sent.name, translate(QStringLiteral("printer.networkPrinterName"), {{QStringLiteral("ip"), QStringLiteral("10.0.0.7")}}));
    EXPECT_EQ(d.ipText(), QStringLiteral("10.0.0.7"));  // neither text is cleared
    EXPECT_EQ(rig.holder->state().connectedPrinterIds, QList<QString>{"network_10.0.0.7:9101"});
}

// The empty notice depends on the printers of every kind, not on the rows of the chosen tab. One
// Bluetooth printer is enough to keep it away from an empty USB tab.
TEST(PrintersDialog, EmptyNoticeOnlyWhenNothingOfAnyKindWasFound) {
    Rig rig;
    rig.open();
    EXPECT_TRUE(rig.dialog().showEmpty());
    // Set after opening, so the first scan found nothing; the tap on the tab scans again and picks
    // the printer up.
    rig.bluetooth = {device("bt_1", "Bar", T::bluetooth, QStringLiteral("AA:BB"))};
    rig.dialog().changeConnectionType(QStringLiteral("bluetooth"));
    ASSERT_TRUE(rig.settle([&] { return !rig.holder->state().isScanning; }));
    rig.dialog().changeConnectionType(QStringLiteral("usb"));
    ASSERT_TRUE(rig.settle([&] { return !rig.holder->state().isScanning; }));
    EXPECT_TRUE(rig.dialog().rows().isEmpty());
    EXPECT_FALSE(rig.dialog().showEmpty());
    // An empty list alone does not bring up the quick add field; the USB tab has no use for an IP
    // address.
    EXPECT_FALSE(rig.dialog().showQuickAdd());
}

// Covers two stored printers: one that the scan finds under another id and one that it doesn't
// find. The first lends its settings to the found row when that is selected, the second is listed
// as offline.
TEST(PrintersDialog, RowsShowStateAndTheSelectionTakesStoredSettings) {
    PosPrinterDevice stored = device("bt_stored", "Bar printer", T::bluetooth, QStringLiteral("AA:BB:CC"));
    stored.printTicket = true;
    stored.printerWidthMM = 58;
    stored.workShops = {PrinterWorkshop{3, true}};
    stored.compactMode = true;
    PosPrinterDevice gone = device("bt_gone", "Standard Serial over Bluetooth link (COM4)", T::bluetooth, QStringLiteral("COM4"));
    Rig rig({stored, gone});
    // The stored printers must be loaded before the dialog opens, as the rows are made from both
    // stored and found ones.
    ASSERT_TRUE(rig.settle([&] { return rig.holder->isLoaded(); }));
    // Found under another id, with the stored printer's id as its address.
    rig.bluetooth = {device("AA:BB:CC", "BT-58", T::bluetooth, std::nullopt, true)};
    rig.open();
    EXPECT_TRUE(rig.dialog().showResetAll());

    // Stored but not found, so the row comes from the store alone and is marked offline. Its name
    // is shortened like that of a found printer.
    const QVariantMap offline = rig.row("bt_gone");
    EXPECT_EQ(offline.value("name").toString(), QStringLiteral("Bluetooth (COM4)"));
    EXPECT_TRUE(offline.value("offline").toBool());
    EXPECT_EQ(offline.value("detail").toString(), QString());  // the name already holds it
    EXPECT_TRUE(offline.value("tooltip").toString().endsWith(QStringLiteral("\u26A0 ") +
                                                             translate(QStringLiteral("printer.deviceOfflineShort"))));
    // The found device has no address, so its id serves as the detail line.
    EXPECT_EQ(rig.row("AA:BB:CC").value("detail").toString(), QStringLiteral("AA:BB:CC"));

    rig.dialog().selectPrinter(QStringLiteral("AA:BB:CC"));
    ASSERT_TRUE(rig.dialog().selection());
    // The two records meet because the found id equals the stored address, "AA:BB:CC". Id,
    // availability and the unset address come from the found device; name, ticket flag, width 58,
    // workshops and compact mode come from the stored one. Taking the stored id instead would
    // leave the selection pointing at no row in the list.
    const PosPrinterDevice& s = *rig.dialog().selection();
    EXPECT_EQ(s.id, QStringLiteral("AA:BB:CC"));
    EXPECT_EQ(s.name, QStringLiteral("Bar printer"));
    EXPECT_TRUE(s.printTicket);
    EXPECT_EQ(s.printerWidthMM, 58);
    EXPECT_EQ(s.workShops, stored.workShops);
    EXPECT_TRUE(s.compactMode);
    EXPECT_EQ(s.isAvailable, true);
    EXPECT_EQ(s.address, std::nullopt);
}

// Runs the reset three times: declined, accepted with a failing store, and accepted with a working
// one. The order matters, since only the last run may empty the store.
TEST(PrintersDialog, ResetAllAsksThenResetsAndReportsAFailure) {
    Rig rig({device("network_10.0.0.9:9100", "Kitchen", T::network, QStringLiteral("10.0.0.9"))});
    ASSERT_TRUE(rig.settle([&] { return rig.holder->isLoaded(); }));
    rig.open();
    P& d = rig.dialog();
    d.changeConnectionType(QStringLiteral("network"));
    ASSERT_TRUE(rig.settle([&] { return !rig.holder->state().isScanning; }));
    d.selectPrinter(QStringLiteral("network_10.0.0.9:9100"));
    ASSERT_TRUE(d.showResetAll());

    d.clearAllPrinters();
    ASSERT_EQ(d.prompt(), P::ConfirmReset);
    d.answer(false);  // a tap outside
    // Lets the waiting flow take the answer before the store is read; otherwise an unchanged store
    // would prove nothing.
    letRun();
    EXPECT_EQ(d.prompt(), P::NoPrompt);
    EXPECT_EQ(rig.store.printers.size(), 1);

    rig.store.failClear = true;
    d.clearAllPrinters();
    d.answer(true);
    ASSERT_TRUE(rig.settle([&] { return d.prompt() == P::NoPrompt; }));
    EXPECT_EQ(toastText(), translate(QStringLiteral("printer.resetFailed")));

    rig.store.failClear = false;
    // Removes the failure notice, so that the text read below can only come from the second
    // attempt.
    ToastNotification::dismiss();
    d.clearAllPrinters();
    d.answer(true);
    ASSERT_TRUE(rig.settle([&] { return d.prompt() == P::NoPrompt; }));
    EXPECT_EQ(toastText(), translate(QStringLiteral("printer.allPrintersReset")));
    EXPECT_TRUE(rig.store.printers.isEmpty());
    // The selected printer was among those reset, so the selection goes with it, and with nothing
    // stored there is nothing left to offer a reset for.
    EXPECT_FALSE(d.hasSelection());
    EXPECT_FALSE(d.showResetAll());
}

// An offline Bluetooth printer passes two questions before the transport is called: the offline
// warning, then the pairing help. A no to either ends the flow. In the row "pairing declined" the
// answers are true and false, so the prompt closes with 0 connects and no connected printer.
TEST(PrinterConnectionFlow, OfflineBluetoothWarnsThenExplainsPairing) {
    struct Row {
        const char* name;
        bool acceptWarning;
        bool acceptPairing;
    };
    const Row rows[] = {{"warning declined", false, false}, {"pairing declined", true, false}, {"both accepted", true, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        P& d = rig.dialog();
        startDetached(d.connectToPrinter(device("bt_1", "Bar", T::bluetooth, QStringLiteral("AA:BB"), false)), "flow");
        // Asserted with no wait in between: the flow runs up to its first question as soon as it
        // is started.
        ASSERT_EQ(d.prompt(), P::OfflineWarning);
        EXPECT_EQ(d.offlineNoteKey(), QStringLiteral("printer.deviceOffline"));
        d.answer(row.acceptWarning);
        letRun();
        if (row.acceptWarning) {
            ASSERT_EQ(d.prompt(), P::PairingHelp);
            d.answer(row.acceptPairing);
        }
        // The flow has left the questions once it is either over or connecting. The next wait then
        // takes both cases to their end, so the connect count is final when it is read.
        ASSERT_TRUE(rig.settle([&] { return d.prompt() == P::NoPrompt || d.prompt() == P::Connecting; }));
        const bool connects = row.acceptWarning && row.acceptPairing;
        ASSERT_TRUE(rig.settle([&] { return d.prompt() == P::NoPrompt; }));
        EXPECT_EQ(rig.transport->connects.size(), connects ? 1 : 0);
        EXPECT_EQ(rig.holder->state().isConnected(), connects);
    }
}

// Availability has three states. Only a plain false brings the offline warning; unset, as for this
// network printer, goes straight to connecting.
TEST(PrinterConnectionFlow, UnsetAvailabilityGivesNoWarning) {
    Rig rig;
    P& d = rig.dialog();
    // A connect that takes time on the rig's clock keeps the Connecting prompt up long enough to
    // be looked at.
    rig.transport->connectMs = 1000;
    startDetached(d.connectToPrinter(device("network_10.0.0.7:9100", "LAN", T::network, QStringLiteral("10.0.0.7"))), "flow");
    EXPECT_EQ(d.prompt(), P::Connecting);
    EXPECT_EQ(d.stepKeys().first(), QStringLiteral("printer.stepConnectingNetwork"));
    ASSERT_TRUE(rig.settle([&] { return d.prompt() == P::NoPrompt; }));
    EXPECT_EQ(toastText(), translate(QStringLiteral("printer.connected")) + QStringLiteral(": LAN"));
    ASSERT_TRUE(d.selection());
    EXPECT_EQ(d.selection()->status, PrinterStatus::connected);
}

// Cancelling closes the prompt at once but can't stop an attempt the transport has already begun.
// When that attempt succeeds after 2000 ms, the flow disconnects the printer again, and the user
// gets neither a notice nor a selection.
TEST(PrinterConnectionFlow, CancelledAttemptThatConnectsEndsDisconnectedAndSilent) {
    Rig rig;
    P& d = rig.dialog();
    rig.transport->connectMs = 2000;
    startDetached(d.connectToPrinter(device("usb_1", "USB-80", T::usb, QStringLiteral("1|2"))), "flow");
    ASSERT_EQ(d.prompt(), P::Connecting);
    d.cancelConnecting();
    EXPECT_EQ(d.prompt(), P::NoPrompt);
    // The disconnect marks the end of the late attempt. Checking the state earlier would pass
    // merely because the connect was still under way.
    ASSERT_TRUE(rig.settle([&] { return rig.transport->disconnects.contains(QStringLiteral("usb_1")); }));
    EXPECT_FALSE(rig.holder->state().isConnected());
    EXPECT_EQ(d.prompt(), P::NoPrompt);
    EXPECT_TRUE(toastText().isEmpty());
    EXPECT_FALSE(d.hasSelection());
}

TEST(PrinterConnectionFlow, BusyPortOffersReleaseThenRetries) {
    Rig rig;
    P& d = rig.dialog();
    // Capitals show that busy is recognised whatever the case, and the tags show that the error
    // text is handed on unaltered.
    rig.transport->failures.insert(QStringLiteral("usb_1"), QStringLiteral("Port is BUSY <b>now</b>"));
    startDetached(d.connectToPrinter(device("usb_1", "USB-80", T::usb)), "flow");
    ASSERT_TRUE(rig.settle([&] { return d.prompt() == P::ConnectError; }));
    EXPECT_TRUE(d.errorBusy());
    EXPECT_EQ(d.errorText(), QStringLiteral("Port is BUSY <b>now</b>"));

    d.forceRelease();
    EXPECT_EQ(d.prompt(), P::NoPrompt);
    ASSERT_TRUE(rig.settle([&] { return toastText() == translate(QStringLiteral("printer.portsReleased")); }));
    // Still one connect when the release notice appears: the new attempt follows the release and
    // doesn't overlap it. The wait below then sees the second one, which fails the same way
    // because the failure is still set.
    EXPECT_EQ(rig.transport->connects.size(), 1);
    ASSERT_TRUE(rig.settle([&] { return rig.transport->connects.size() == 2; }));
    ASSERT_TRUE(rig.settle([&] { return d.prompt() == P::ConnectError; }));

    // Retry runs the whole flow again; the fallback text is no busy case.
    rig.transport->failures.insert(QStringLiteral("usb_1"), QString());
    d.retry();
    ASSERT_TRUE(rig.settle([&] { return rig.transport->connects.size() == 3 && d.prompt() == P::ConnectError; }));
    EXPECT_EQ(d.errorText(), translate(QStringLiteral("printer.connectionFailed")));
    EXPECT_FALSE(d.errorBusy());
}

// The steps move on by time, not by the progress of the connect. The index starts at 0 and stops
// at 3, so the fourth pass expects min(4, 3) = 3 while the prompt is still Connecting.
TEST(PrinterConnectionFlow, SlowConnectShowsEveryStepDoneWhileWaiting) {
    Rig rig;
    P& d = rig.dialog();
    rig.transport->connectMs = 5000;
    startDetached(d.connectToPrinter(device("usb_1", "USB-80", T::usb)), "flow");
    EXPECT_EQ(d.connectStep(), 0);
    for (int step = 1; step <= 4; ++step) {
        rig.clock.advance(P::kStepMs);
        // The clock only makes the step timer due; the flow has to run before the new index can be
        // read.
        letRun();
        EXPECT_EQ(d.connectStep(), std::min(step, 3));
    }
    EXPECT_EQ(d.prompt(), P::Connecting);
    ASSERT_TRUE(rig.settle([&] { return d.prompt() == P::NoPrompt; }));
}

// Goes through the whole path with a listening peer in place of the recording transport: quick
// add, connect of the selection, and then a failed connect to the same port once the peer refuses.
TEST(PrinterConnectionFlow, ConnectsToARealPrinterFromTheSelection) {
    test::FakePrinter peer;
    ASSERT_TRUE(peer.listen());
    Rig rig({}, false);
    rig.open();
    P& d = rig.dialog();
    d.changeConnectionType(QStringLiteral("network"));
    ASSERT_TRUE(rig.settle([&] { return !rig.holder->state().isScanning; }));
    d.setIpText(peer.address());
    d.addNetworkPrinterFromCombined();
    d.connectSelected();
    // Network traffic takes real time, hence a longer limit than the default; the refused connect
    // below gets longer still.
    ASSERT_TRUE(rig.settle([&] { return d.prompt() == P::NoPrompt; }, 10000));
    EXPECT_TRUE(d.selectedConnected());
    EXPECT_EQ(d.connectedCount(), 1);
    EXPECT_GE(peer.connections(), 1);

    // A closed port: the error dialog shows the transport's explanation.
    peer.refuse();
    PosPrinterDevice down = networkPrinterRecord(QStringLiteral("127.0.0.1"), peer.port(), NetworkPrinterOrigin::networkDialog);
    // The record has the address and port of the printer connected above. The suffix gives it an
    // id of its own, so that it is treated as another printer and a connect is really tried.
    down.id += QStringLiteral("_b");
    startDetached(d.connectToPrinter(down), "flow");
    ASSERT_TRUE(rig.settle([&] { return d.prompt() == P::ConnectError; }, 15000));
    EXPECT_FALSE(d.errorText().isEmpty());
    // A text that starts with "printer." would be a translation key shown raw.
    EXPECT_FALSE(d.errorText().startsWith(QStringLiteral("printer.")));
}

// Found and stored printers of every state, with one connected.
Rig& fill(Rig& rig) {
    // To be called before the dialog opens, since its first scan reads this list. The first name
    // is a long one that has to be shortened; neither printer is connected here, so tests that
    // need a connection make it themselves.
    rig.bluetooth = {device("AA:01", "Standard Serial over Bluetooth link (COM7)", T::bluetooth, QStringLiteral("AA:01"), true),
                     device("AA:02", "XP-58 Bar", T::bluetooth, QStringLiteral("AA:02"), true)};
    return rig;
}

// Opens the dialog once for each look, with a fresh rig so that no state carries over, and takes a
// picture of it with a printer selected.
TEST(PrintersDialogScreen, LooksWithoutWarnings) {
    for (const test::Look& look : test::kLooks) {
        SCOPED_TRACE(look.name);
        Rig rig({device("AA:03", "Kitchen BT", T::bluetooth, QStringLiteral("AA:03"))});
        fill(rig);
        EXPECT_TRUE(rig.settle([&] { return rig.holder->isLoaded(); }));
        rig.connect(device("AA:02", "XP-58 Bar", T::bluetooth, QStringLiteral("AA:02"), true));
        DialogOnScreen screen(rig, look.dark, QString::fromUtf8(look.locale));
        P* d = screen.controller();
        ASSERT_TRUE(d);
        // Three rows are the two found printers and the stored "Kitchen BT", which the scan
        // doesn't find.
        EXPECT_TRUE(rig.settle([&] { return !rig.holder->state().isScanning && d->rows().size() == 3; }));
        d->selectPrinter(QStringLiteral("AA:02"));
        screen.shoot(QStringLiteral("printers_dialog_") + QString::fromUtf8(look.name));
    }
}

// The sheet on a phone and on a till's screen: below 600 px one pane at a time (the list, then
// the picked printer with a way back), beside each other above; no two controls lie over each
// other, no label is cut, and every control is inside the window with a finger's room.
TEST(PrintersDialogScreen, EveryControlIsWholeAndApartOnAPhoneAndOnATill) {
    const struct {
        const char* name;
        QSize size;
        bool onePane;
    } cases[] = {
        {"phone", {360, 740}, true},
        {"till", {1280, 720}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        fill(rig);
        EXPECT_TRUE(rig.settle([&] { return rig.holder->isLoaded(); }));
        rig.connect(device("AA:02", "XP-58 Bar", T::bluetooth, QStringLiteral("AA:02"), true));
        DialogOnScreen screen(rig, false, QStringLiteral("en_US"), c.size);
        P* d = screen.controller();
        ASSERT_TRUE(d);
        EXPECT_TRUE(rig.settle([&] { return !rig.holder->state().isScanning && !d->rows().isEmpty(); }));
        // Gives null for an item that isn't shown, so the checks below can tell which pane is on
        // the sheet by comparing with null.
        const auto item = [&](const char* name) { return test::findShown(screen.view.contentItem(), QString::fromLatin1(name)); };
        // Takes the picture first, so there is one to look at when the check fails, and then
        // returns the faults as text, one to a line. A missing sheet gives "no content", because
        // an empty result would count as a pass.
        const auto faults = [&](const QString& shot) {
            screen.shoot(shot);
            QQuickItem* content = item("printersSheetContent");
            if (!content) return std::string("no content");
            return (test::overlapFaults(*content) + test::cutFaults(*content)).join(u'\n').toStdString();
        };

        // The list: on a phone alone.
        ASSERT_TRUE(item("printersList"));
        // Both sides are truth values: the settings panel is absent exactly when there is one
        // pane. The same form is used after the tap for the list and the way back.
        EXPECT_EQ(item("printerSettingsPanel") == nullptr, c.onePane);
        EXPECT_EQ(faults(QStringLiteral("printers_sheet_list_") + QString::fromLatin1(c.name)), "");

        // A tap on a printer of a long name: on a phone its settings take the sheet, with a way
        // back to the list.
        QQuickItem* row = item("printerRow_AA:01");
        ASSERT_TRUE(row);
        // The click needs a point in the window, so the spot inside the row is mapped from the
        // row's own coordinates.
        QTest::mouseClick(&screen.view, Qt::LeftButton, {}, row->mapToScene(QPointF(row->width() / 3, row->height() / 2)).toPoint());
        ASSERT_TRUE(QTest::qWaitFor([&] { return item("printersSelectedName") != nullptr; }, 20000));
        EXPECT_EQ(item("printersList") == nullptr, c.onePane);
        EXPECT_EQ(item("printersBackToList") != nullptr, c.onePane);
        EXPECT_TRUE(item("printersConnect"));
        EXPECT_EQ(faults(QStringLiteral("printers_sheet_printer_") + QString::fromLatin1(c.name)), "");

        if (c.onePane) {
            QQuickItem* back = item("printersBackToList");
            ASSERT_TRUE(back);
            QTest::mouseClick(&screen.view, Qt::LeftButton, {}, back->mapToScene(QPointF(back->width() / 2, back->height() / 2)).toPoint());
            EXPECT_TRUE(QTest::qWaitFor([&] { return item("printersList") != nullptr; }, 20000));
            EXPECT_FALSE(item("printerSettingsPanel"));
        }
    }
}

// A Bluetooth device picks its own name: the found printer's row and its tool tip draw the name
// as it is, whatever markup it holds, and the dialog's engine fetches nothing.
TEST(PrintersDialogScreen, AFoundPrintersNameIsDrawnAsText) {
    test::MarkupPeer peer;
    for (const test::PeerMarkup& markup : peer.markups()) {
        SCOPED_TRACE(markup.name);
        Rig rig;
        rig.bluetooth = {device("AA:66", markup.text, T::bluetooth, QStringLiteral("AA:66"), true)};
        EXPECT_TRUE(rig.settle([&] { return rig.holder->isLoaded(); }));
        // The guard is handed to the constructor because the dialog is already built when the
        // constructor returns, and a fetch made while building would go unnoticed.
        DialogOnScreen screen(rig, false, QStringLiteral("en_US"), {1280, 720}, [&peer](QQmlEngine& engine) { peer.guard(engine); });
        P* d = screen.controller();
        ASSERT_TRUE(d);
        EXPECT_TRUE(rig.settle([&] { return !rig.holder->state().isScanning && !d->rows().isEmpty(); }));
        QQuickItem* row = nullptr;
        // The search is repeated until the row is drawn, and the assignment inside the condition
        // leaves the found row in the variable for the checks that follow.
        ASSERT_TRUE(QTest::qWaitFor([&] { return (row = test::findShown(screen.view.contentItem(), QStringLiteral("printerRow_AA:66"))); }, 20000));
        EXPECT_EQ(test::markupFaults(*row, markup.text).join(u'\n').toStdString(), "");
        // Hovered, the row shows its tool tip with the whole name.
        QQuickItem* tip = nullptr;
        int step = 0;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // The pointer moves over the row until the hover shows the tip.
                QTest::mouseMove(&screen.view, row->mapToScene(QPointF(row->width() / 2 + (++step % 2), row->height() / 2)).toPoint());
                // Qt Quick Controls keeps one shared tool tip for attached use, reachable only
                // through QML, so it is asked for in the row's context. As it is shared, being
                // visible isn't enough: its text must hold this printer's name too.
                QQmlExpression shared(qmlContext(row), row, QStringLiteral("ToolTip.toolTip.contentItem"));
                tip = qvariant_cast<QQuickItem*>(shared.evaluate());
                return tip && tip->isVisible() && tip->property("text").toString().contains(markup.text);
            }, 20000));
        EXPECT_EQ(test::markupFaults(*tip, markup.text).join(u'\n').toStdString(), "");
        EXPECT_EQ(peer.loadsBeforeSentinel(*screen.root).join(u'\n').toStdString(), "");
    }
}

// Draws the prompts of a failing Bluetooth connect one after the other. The failure text contains
// "busy", so the last picture is of the error with the offer to release the port.
TEST(PrintersDialogScreen, ConnectingAndErrorDialogs) {
    Rig rig;
    fill(rig);
    rig.transport->connectMs = 5000;
    rig.transport->failures.insert(QStringLiteral("AA:02"), QStringLiteral("Port COM7 is busy (error code is 5)"));
    DialogOnScreen screen(rig, false, QStringLiteral("en_US"));
    P* d = screen.controller();
    ASSERT_TRUE(d);
    EXPECT_TRUE(rig.settle([&] { return !rig.holder->state().isScanning; }));
    d->selectPrinter(QStringLiteral("AA:02"));
    d->connectSelected();
    // The printer is available, so there is no offline warning, but a Bluetooth connect asks about
    // pairing all the same.
    ASSERT_EQ(d->prompt(), P::PairingHelp);
    screen.paint();
    d->answer(true);
    // The flow must take the answer and begin connecting before the clock moves, or the step timer
    // wouldn't be running yet. After one step the connect of 5000 ms is still open, so the prompt
    // can be pictured.
    letRun();
    rig.clock.advance(P::kStepMs);
    letRun();
    ASSERT_EQ(d->prompt(), P::Connecting);
    screen.shoot(QStringLiteral("printer_connecting_light"));
    ASSERT_TRUE(rig.settle([&] { return d->prompt() == P::ConnectError; }, 8000));
    screen.shoot(QStringLiteral("printer_connect_error_light"));
    d->errorOk();
    screen.paint();
}

// Choosing the terminal has to close the dialog first and show the terminal second. The order is
// caught from inside the terminal's own show call, as both have happened by the time the test can
// look.
TEST(PrintersDialogScreen, ChoosingTheTerminalClosesWithNoValueFirst) {
    Rig rig;
    std::optional<bool> resultKnownAtShow;
    // The outer optional says whether the dialog has given a result, the inner one whether that
    // result holds a value. The shared pointer is copied from the screen, so it outlives it.
    std::shared_ptr<std::optional<std::optional<bool>>> result;
    rig.terminal->onShow = [&] { resultKnownAtShow = result && result->has_value(); };
    {
        DialogOnScreen screen(rig, false, QStringLiteral("en_US"));
        result = screen.result;
        P* d = screen.controller();
        ASSERT_TRUE(d);
        d->showAddDevice();
        screen.paint();
        d->chooseTerminal();
        EXPECT_TRUE(QTest::qWaitFor([&] { return result->has_value() && rig.terminal->shows == 1; }, 20000))
            << result->has_value() << " " << rig.terminal->shows;
        ASSERT_TRUE(result->has_value());
        // The dialog did give a result, and that result is "no value", which differs from the
        // false it could give for no connected printer.
        EXPECT_EQ(**result, std::nullopt);
    }
    // Unset would mean the terminal was never shown, and false that it was shown before the dialog
    // had given its result; both fail here.
    EXPECT_EQ(resultKnownAtShow, true);
}

// Closing by the back button gives true when a printer is connected, and the line with the
// connected printers names it.
TEST(PrintersDialogScreen, BackButtonGivesWhetherAPrinterIsConnected) {
    Rig rig;
    rig.connect(device("usb_1", "USB-80", T::usb, QStringLiteral("1|2")));
    DialogOnScreen screen(rig, false, QStringLiteral("en_US"));
    P* d = screen.controller();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->connectedLine(), QStringLiteral("USB-80"));
    d->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return screen.result->has_value(); }, 20000));
    EXPECT_EQ(**screen.result, std::optional<bool>(true));
}

TEST(PrintersDialogScreen, TheMoreTabsPrinterEntryOpensTheDialog) {
    Rig rig;
    DialogOnScreen screen(rig, false, QStringLiteral("en_US"));
    P* first = screen.controller();
    ASSERT_TRUE(first);
    first->close();
    // The first dialog must be gone entirely. Otherwise the controller found after the tap on the
    // More tab's entry could be the old one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen.result->has_value() && !screen.controller(); }, 20000));

    MoreTabController more(rig.container);
    // The host must be set before the entry is used, since the dialog opens inside it.
    more.setHost(screen.root.get());
    more.printers();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen.controller() != nullptr; }, 20000));
    screen.controller()->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !screen.controller(); }, 20000));
}

// The more tab's test print: its progress text by the number of connected printers, a page on
// each fake printer and the success notice; with none connected, the failure notice.
TEST(PrintersDialogScreen, TheMoreTabsTestPrintReachesEveryConnectedPrinter) {
    // One printer gives the single text, three the plural one, and none the failure. Each count
    // gets new peers and a new rig.
    for (const int count : {1, 3, 0}) {
        SCOPED_TRACE(count);
        std::vector<std::unique_ptr<test::FakePrinter>> peers;
        Rig rig({}, false);
        for (int i = 0; i < count; ++i) {
            peers.push_back(std::make_unique<test::FakePrinter>());
            ASSERT_TRUE(peers.back()->listen());
            rig.connect(networkPrinterRecord(QStringLiteral("127.0.0.1"), peers.back()->port(), NetworkPrinterOrigin::networkDialog));
        }
        ASSERT_EQ(rig.holder->state().connectedPrinterIds.size(), count);
        MoreTabController more(rig.container);
        // Listens before the print starts, because with no printer connected the end may be
        // signalled during the call itself.
        QSignalSpy ended(&more, &MoreTabController::testPrintEnded);
        // Clears a notice left by connecting or by the previous count, so the text read at the end
        // belongs to this print.
        ToastNotification::dismiss();
        more.testPrint();
        // With none connected the holder answers at once and the progress is already gone.
        if (count > 0) {
            EXPECT_EQ(more.testPrintText(), count < 2 ? translate("printer.printingTestPage")
                                                      : translate("printer.printingToMany", {{"count", "3"}}, 3));
        }
        // Asked for directly, which also covers zero: below 2 the text is the one for a single
        // test page.
        EXPECT_EQ(MoreTabController::testPrintTextFor(count), count < 2 ? translate("printer.printingTestPage")
                                                                       : translate("printer.printingToMany", {{"count", "3"}}, 3));
        ASSERT_TRUE(rig.settle([&] { return !ended.isEmpty(); }, 15000));
        EXPECT_TRUE(more.testPrintText().isEmpty());
        EXPECT_EQ(toastText(), translate(count > 0 ? "printer.testPrintSuccess" : "printer.testPrintFailed"));
        // Success must mean paper at every printer: each peer has to hold exactly one job, so
        // neither a skipped printer nor a double print passes.
        for (const auto& peer : peers)
            EXPECT_TRUE(rig.settle([&] { return peer->jobs().size() == 1; }, 5000)) << peer->address().toStdString();
    }
}

// A printer typed into the LAN tab is a network printer by name and by icon, in the list, in
// its settings and on the tab itself.
TEST(PrintersDialogScreen, APrinterAddedOnTheLanTabIsANetworkPrinter) {
    Rig rig;
    DialogOnScreen screen(rig, false, QStringLiteral("en_US"));
    P* d = screen.controller();
    ASSERT_TRUE(d);
    QQuickItem* content = screen.view.contentItem();
    const auto shown = [&](const QString& name) { return test::findShown(content, name); };
    QQuickItem* tab = shown(QStringLiteral("printersTab_network"));
    ASSERT_TRUE(tab);
    QTest::mouseClick(&screen.view, Qt::LeftButton, {}, tab->mapToScene(QPointF(tab->width() / 2, tab->height() / 2)).toPoint());
    // Waits for the tab change and the end of its scan; the paint after it lets the quick add
    // field appear before it is looked up.
    ASSERT_TRUE(rig.settle([&] { return d->selectedKind() == QStringLiteral("network") && !rig.holder->state().isScanning; }));
    screen.paint();
    QQuickItem* field = shown(QStringLiteral("printersQuickAdd"));
    ASSERT_TRUE(field);
    QTest::mouseClick(&screen.view, Qt::LeftButton, {}, field->mapToScene(QPointF(20, field->height() / 2)).toPoint());
    // Typed key by key into the focused field, so the field's own handling is covered as well. No
    // port is given, hence the 9100 in the row's name below.
    for (const char c : std::string_view("127.0.0.1")) QTest::keyClick(&screen.view, c);
    QTest::keyClick(&screen.view, Qt::Key_Return);
    screen.paint();

    QQuickItem* row = shown(QStringLiteral("printerRow_network_127.0.0.1:9100"));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->property("printer").toMap().value(QStringLiteral("name")).toString().toStdString(), "Network printer 127.0.0.1");
    // A missing icon gives "(none)", which fails the comparison with a readable text instead of
    // reading through a null pointer.
    const auto iconOf = [](QQuickItem* icon) { return icon ? icon->property("name").toString().toStdString() : "(none)"; };
    EXPECT_EQ(iconOf(test::findShown(row, QStringLiteral("printerRowKind"))), "lan");
    // Quick add also selects the new printer, so its icon in the settings is on screen without
    // another tap.
    EXPECT_EQ(iconOf(shown(QStringLiteral("printerKindIcon"))), "lan");
    EXPECT_EQ(tab->property("iconName").toString().toStdString(), "lan");
    screen.shoot(QStringLiteral("printers_lan_quick_add"));
}

}  // namespace
}  // namespace quenla
