/*
 * Tests the settings pane of the printers dialog at four depths: the plain rules, the controller
 * on a rig of fakes, a whole till with a real store, back office process and TCP printer, and the
 * pane drawn on screen and clicked. A printer is picked in the dialog, the pane edits that
 * selection, and a change goes to the printer holder, which saves it to the store. Selection and
 * holder agree as soon as a setter returns, so tests compare them directly; the store, scans,
 * connections and prints finish later and are waited for with settle(). The usual order is to list
 * a kind, wait for its scan to end, then select.
 */
#include "presentation/screens/printers/printer_settings_controller.h"

#include "core/network/session_cut_off.h"
#include "data/datasources/local/printer_local_data_source.h"
#include "data/datasources/remote/ticket_remote_data_source.h"
#include "escpos_dump.h"
#include "services/printing/usb_printer_connector.h"
#include "services/printing/usb_printer_transport.h"
#include "data/datasources/local/box_store_service.h"
#include "session/shifts/shift_test_support.h"
#include "support/backoffice_process.h"
#include "support/fake_printer.h"
#include "support/screenshot.h"
#include "../printers_rig.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quenla {
namespace {

using S = PrinterSettingsController;

// Only the id, which printer links refer to, and the name shown in the row matter to these tests.
WorkshopModel workshop(qint64 id, const QString& name) {
    WorkshopModel w;
    w.id = id;
    w.name = name;
    return w;
}

// The printers dialog of a rig with its settings pane on it, a printer picked.
struct Pane {
    // The pane works on the dialog's selection, so it is tied to the dialog before anything is
    // picked. The rig is held by reference and must be declared before the pane.
    explicit Pane(Rig& rig) : rig(rig), settings(rig.container) { settings.setDialog(&rig.dialog()); }

    // Lists the printer's kind and picks the printer.
    void pick(const QString& id, const QString& kind) {
        // Changing the kind starts a scan, and the printer is selected after it has ended so that
        // the list no longer changes underneath. A failed ASSERT in here leaves only pick(), not
        // the test that called it.
        rig.open();
        rig.dialog().changeConnectionType(kind);
        ASSERT_TRUE(rig.settle([&] { return !rig.holder->state().isScanning; }));
        rig.dialog().selectPrinter(id);
        ASSERT_TRUE(settings.hasSelection()) << id.toStdString();
    }
    // Needs a selection: the optional is dereferenced unchecked, as it is in held() and stored().
    const PosPrinterDevice& selected() const { return *settings.selection(); }
    // Looked up again at each call, so a test does not hold a pointer into a state that a later
    // change may replace.
    const PosPrinterDevice* held() const { return rig.holder->state().printer(settings.selection()->id); }
    // Null until the printer is found in the store. Saving ends after the setter has returned, so
    // callers test the pointer inside settle().
    const PosPrinterDevice* stored() const {
        for (const PosPrinterDevice& p : rig.store.printers)
            if (p.id == settings.selection()->id) return &p;
        return nullptr;
    }

    Rig& rig;
    S settings;
};

// The argument changes the id alone; name and address stay the same. The runner comment starts
// switched on so that switching it off is a real change.
PosPrinterDevice lan(const QString& id = QStringLiteral("network_10.0.0.7:9100")) {
    PosPrinterDevice d = device(id, QStringLiteral("Kitchen LAN"), T::network, QStringLiteral("10.0.0.7:9100"));
    d.printRunnerComment = true;
    return d;
}

TEST(PrinterSettingsRules, WidthsLinksAndKindLabels) {
    struct Width {
        const char* name;
        qint64 stored;
        qint64 shown;
    };
    // A width that is not offered falls back to 58, not to the nearest one: 112 gives 58 although
    // 80 is closer.
    const Width widths[] = {{"narrowest offered", 44, 44}, {"widest offered", 80, 80}, {"between two offered", 57, 58},
                            {"zero", 0, 58},              {"wider than any", 112, 58}};
    for (const Width& w : widths) {
        SCOPED_TRACE(w.name);
        EXPECT_EQ(shownPaperWidth(w.stored), w.shown);
    }
    EXPECT_EQ(S::paperWidthLabels().first(), QStringLiteral("44 MM"));
    // The nine labels have indexes 0 to 8. Later tests rely on 0 being 44, 3 being 58 and 8 being
    // 80, and use 9 as the first index out of range.
    EXPECT_EQ(S::paperWidthLabels().size(), 9);

    struct Links {
        const char* name;
        QList<PrinterWorkshop> before;
        PrinterConfigChange change;
        QList<PrinterWorkshop> after;
    };
    // A link is changed in place and appended only if the workshop has none. Switching off keeps
    // the link as inactive, so {5, true} becomes {5, false} and does not disappear. Of two links
    // to the same workshop, the first alone is changed.
    const Links links[] = {
        {"switched on, appended", {{2, true}}, {.workshopActive = true, .workshopId = 5}, {{2, true}, {5, true}}},
        {"switched off, kept inactive", {{5, true}}, {.workshopActive = false, .workshopId = 5}, {{5, false}}},
        {"first of two duplicates replaced", {{5, false}, {5, false}}, {.workshopActive = true, .workshopId = 5},
         {{5, true}, {5, false}}},
        {"id without a value changes nothing", {{5, true}}, {.workshopId = 5}, {{5, true}}},
    };
    for (const Links& l : links) {
        SCOPED_TRACE(l.name);
        PosPrinterDevice p = lan();
        p.workShops = l.before;
        EXPECT_EQ(withConfigChange(p, l.change).workShops, l.after);
    }
    PosPrinterDevice p = lan();
    // The inactive duplicate comes first, so a lookup that stopped at the first match would answer
    // wrongly.
    p.workShops = {{5, false}, {5, true}};
    EXPECT_TRUE(workshopSwitchedOn(p, 5));  // any active link counts
    EXPECT_FALSE(workshopSwitchedOn(p, 6));
    EXPECT_EQ(printerKindLabel(T::bluetooth), QStringLiteral("BT"));
    EXPECT_EQ(printerKindLabel(T::network), QStringLiteral("LAN"));
    EXPECT_EQ(printerKindLabel(T::usb), QStringLiteral("USB"));
}

TEST(PrinterSettingsPane, ABlankNameIsNotSavedAndTheFieldStaysOpen) {
    Rig rig({lan()});
    Pane pane(rig);
    pane.pick(lan().id, QStringLiteral("network"));
    S& s = pane.settings;
    EXPECT_EQ(s.nameText(), QStringLiteral("Kitchen LAN"));
    s.editName();
    ASSERT_TRUE(s.editingName());
    // The name is trimmed before it is judged, so spaces, a tab or a line break count as empty.
    // Saving then changes neither the selection nor the holder, and the field stays open for
    // another try.
    for (const char* blank : {"", "   ", "\t \n"}) {
        SCOPED_TRACE(blank);
        s.setNameText(QString::fromUtf8(blank));
        s.savePrinterName();
        EXPECT_TRUE(s.editingName());
        EXPECT_EQ(pane.selected().name, QStringLiteral("Kitchen LAN"));
        EXPECT_EQ(pane.held()->name, QStringLiteral("Kitchen LAN"));
    }
    // The same trimming applies to a good name: the spaces around it are not stored.
    s.setNameText(QStringLiteral("  Front counter "));
    s.savePrinterName();
    EXPECT_FALSE(s.editingName());
    EXPECT_EQ(s.name(), QStringLiteral("Front counter"));
    EXPECT_EQ(pane.held()->name, QStringLiteral("Front counter"));
    EXPECT_EQ(pane.selected().systemName, std::nullopt);  // only USB printers keep a system name
    ASSERT_TRUE(rig.settle([&] { return pane.stored() && pane.stored()->name == QStringLiteral("Front counter"); }));

    // Another printer in the list brings its own name into the field and closes it.
    s.editName();
    rig.dialog().setIpText(QStringLiteral("10.0.0.8"));
    // Adding a printer by address also selects it, which is what makes the pane drop the
    // unfinished edit.
    rig.dialog().addNetworkPrinterFromCombined();
    EXPECT_FALSE(s.editingName());
    EXPECT_EQ(s.nameText(), pane.selected().name);
}

TEST(PrinterSettingsPane, EverySwitchAndTheWidthReachTheHolderAndTheSelection) {
    struct Change {
        const char* name;
        std::function<void(S&)> act;
        std::function<bool(const PosPrinterDevice&)> holds;
    };
    // The rows run in order on one printer and build on each other. Index 9 is ignored, which
    // shows as the 58 chosen one row earlier still being there, and the last row undoes the first.
    const std::vector<Change> changes = {
        {"receipts on", [](S& s) { s.setPrintTicket(true); }, [](const PosPrinterDevice& p) { return p.printTicket; }},
        {"runner comment off", [](S& s) { s.setPrintRunnerComment(false); },
         [](const PosPrinterDevice& p) { return !p.printRunnerComment; }},
        {"text as pictures on", [](S& s) { s.setUseCyrillicImages(true); },
         [](const PosPrinterDevice& p) { return p.useCyrillicImages; }},
        {"compact on", [](S& s) { s.setCompactMode(true); }, [](const PosPrinterDevice& p) { return p.compactMode; }},
        {"width 58 (index 3)", [](S& s) { s.choosePaperWidth(3); }, [](const PosPrinterDevice& p) { return p.printerWidthMM == 58; }},
        {"width out of range ignored", [](S& s) { s.choosePaperWidth(9); },
         [](const PosPrinterDevice& p) { return p.printerWidthMM == 58; }},
        {"workshop 4 on", [](S& s) { s.setWorkshopActive(4, true); },
         [](const PosPrinterDevice& p) { return p.workShops == QList<PrinterWorkshop>{{4, true}}; }},
        {"receipts off again", [](S& s) { s.setPrintTicket(false); }, [](const PosPrinterDevice& p) { return !p.printTicket; }},
    };
    Rig rig({lan()});
    Pane pane(rig);
    pane.pick(lan().id, QStringLiteral("network"));
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        c.act(pane.settings);
        EXPECT_TRUE(c.holds(pane.selected()));
        ASSERT_TRUE(pane.held());
        // The whole records are compared, so a setter that changed another field on one side alone
        // would fail here too.
        EXPECT_EQ(*pane.held(), pane.selected());
        // Waiting for the store in each row means the next change starts after this one has been
        // saved.
        ASSERT_TRUE(rig.settle([&] { return pane.stored() && c.holds(*pane.stored()); }));
    }
    // Every earlier change is still there: each one starts from the selection.
    EXPECT_TRUE(pane.selected().useCyrillicImages && pane.selected().compactMode && !pane.selected().printRunnerComment);
    // Index 3 is 58, still shown after the refused index and the two changes that followed.
    EXPECT_EQ(pane.settings.paperWidthIndex(), 3);
}

// The shown width and the stored one are separate: the pane shows 58 for a stored 57. Another
// setting must write back the real 57, and choosing the entry that is already shown still counts
// as a choice and stores 58.
TEST(PrinterSettingsPane, AWidthOutsideTheListShows58AndIsKeptUntilOneIsChosen) {
    PosPrinterDevice odd = lan();
    odd.printerWidthMM = 57;
    Rig rig({odd});
    Pane pane(rig);
    pane.pick(odd.id, QStringLiteral("network"));
    EXPECT_EQ(pane.settings.paperWidthLabels().at(pane.settings.paperWidthIndex()), QStringLiteral("58 MM"));
    pane.settings.setCompactMode(true);
    EXPECT_EQ(pane.held()->printerWidthMM, 57);
    pane.settings.choosePaperWidth(pane.settings.paperWidthIndex());
    EXPECT_EQ(pane.held()->printerWidthMM, 58);
}

// Follows one link through on, off and on again. The runner-comment row depends on the printer
// having a link at all, active or not, so it stays after the workshop is switched off.
TEST(PrinterSettingsPane, AWorkshopSwitchedOffKeepsItsLinkAndOnAgainReplacesIt) {
    Rig rig({lan()});
    rig.workshopList = {workshop(1, QStringLiteral("Kitchen")), workshop(2, QStringLiteral("Bar"))};
    Pane pane(rig);
    S& s = pane.settings;
    EXPECT_EQ(s.workshopView(), S::NoWorkshops);  // nothing fetched before the dialog starts
    pane.pick(lan().id, QStringLiteral("network"));
    ASSERT_TRUE(rig.settle([&] { return s.workshopView() == S::WorkshopList; }));
    // Rows are numbered by position and links by workshop id, so row 0 is workshop 1 here.
    const auto on = [&](int row) { return s.workshopRows().at(row).toMap().value(QStringLiteral("on")).toBool(); };
    EXPECT_EQ(s.workshopRows().at(1).toMap().value(QStringLiteral("name")).toString(), QStringLiteral("Bar"));
    // The printer's runner comment is on from the start, yet the row is hidden: without a link
    // there is nothing for it to apply to.
    EXPECT_FALSE(s.showRunnerComment());

    s.setWorkshopActive(1, true);
    EXPECT_TRUE(on(0));
    EXPECT_TRUE(s.showRunnerComment());
    s.setWorkshopActive(1, false);
    EXPECT_FALSE(on(0));
    EXPECT_EQ(pane.held()->workShops, (QList<PrinterWorkshop>{{1, false}}));
    EXPECT_TRUE(s.showRunnerComment());  // an inactive link still counts
    s.setWorkshopActive(1, true);
    s.setWorkshopActive(2, true);
    // Workshop 1 has one link, not an old inactive one beside a new active one, because switching
    // on again reused it.
    EXPECT_EQ(pane.held()->workShops, (QList<PrinterWorkshop>{{1, true}, {2, true}}));
    EXPECT_TRUE(on(0) && on(1));
    // The holder now sends this workshop's runners to the printer.
    EXPECT_EQ(rig.holder->state().getPrintersForWorkshop(2).size(), 1);
}

TEST(PrinterSettingsPane, TestPrintIsInertWhileDisconnectedAndTheConnectButtonToggles) {
    Rig rig({lan()});
    Pane pane(rig);
    S& s = pane.settings;
    pane.pick(lan().id, QStringLiteral("network"));
    ToastNotification::dismiss();
    EXPECT_FALSE(s.connected());
    s.testPrint();
    EXPECT_EQ(s.prompt(), S::NoPrompt);
    // Lets anything testPrint() might have started run first; a notice that came late would
    // otherwise be missed.
    letRun();
    EXPECT_TRUE(toastText().isEmpty());

    // The dialog's connection flow: the scan did not find the stored printer, so it warns first.
    s.connectOrDisconnect();
    ASSERT_EQ(rig.dialog().prompt(), P::OfflineWarning);
    rig.dialog().answer(true);
    // Both conditions are needed: the connection being up does not by itself mean the dialog has
    // put its prompt away.
    ASSERT_TRUE(rig.settle([&] { return s.connected() && rig.dialog().prompt() == P::NoPrompt; }));
    EXPECT_EQ(pane.selected().status, PrinterStatus::connected);
    s.testPrint();
    // The pane's prompt closes when the print has ended, whether it worked or not, so the toast is
    // what tells the two apart.
    ASSERT_TRUE(rig.settle([&] { return s.prompt() == S::NoPrompt; }));
    EXPECT_EQ(toastText(), translate(QStringLiteral("printer.testPrintSuccess")));

    s.connectOrDisconnect();
    ASSERT_TRUE(rig.settle([&] { return !s.connected(); }));
    // connected() is already false here, but the status in the selected record is waited for on
    // its own.
    ASSERT_TRUE(rig.settle([&] { return pane.selected().status == PrinterStatus::disconnected; }));
    EXPECT_EQ(toastText(), translate(QStringLiteral("printer.disconnected")) + QStringLiteral(": Kitchen LAN"));
    EXPECT_TRUE(rig.transport->disconnects.contains(lan().id));
    EXPECT_TRUE(rig.holder->state().connectedPrinterIds.isEmpty());

    // A page the printer refuses gives the failure notice.
    rig.connect(pane.selected());
    ASSERT_TRUE(s.connected());
    rig.transport->printFails = true;
    s.testPrint();
    ASSERT_TRUE(rig.settle([&] { return s.prompt() == S::NoPrompt; }, 20000));
    EXPECT_EQ(toastText(), translate(QStringLiteral("printer.testPrintFailed")));
}

TEST(PrinterSettingsPane, RemovingDisconnectsFirstOnlyWhatIsConnected) {
    // Each row sets who is connected and in which order, what the question is answered, and what
    // must follow. `disconnects` is about the removed printer; `currentLeft` says whether the
    // holder still has a current printer at the end.
    struct Row {
        const char* name;
        bool connectOther;
        bool connectRemoved;
        // Connected after the removed one, so the removed one is not the current printer.
        bool otherLater;
        bool answer;
        bool disconnects;
        bool currentLeft;
    };
    // The printer connected last is the current one. In the second row that is the removed
    // printer, so none is current afterwards although the other one is still connected. In the
    // third row the other was connected later, so it stays current.
    const Row rows[] = {
        {"declined", false, true, false, false, false, true},
        {"current printer, through disconnect()", true, true, false, true, true, false},
        {"connected, not current, by id", true, true, true, true, true, true},
        {"not connected", false, false, false, true, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const PosPrinterDevice removed = lan();
        const PosPrinterDevice other = lan(QStringLiteral("network_10.0.0.9:9100"));
        Rig rig({removed, other});
        Pane pane(rig);
        ASSERT_TRUE(rig.settle([&] { return rig.holder->isLoaded(); }));
        // The other printer is connected either before or after the one to be removed; these three
        // lines turn the row's flags into that order.
        if (row.connectOther && !row.otherLater) rig.connect(other);
        if (row.connectRemoved) rig.connect(removed);
        if (row.connectOther && row.otherLater) rig.connect(other);
        pane.pick(removed.id, QStringLiteral("network"));
        ToastNotification::dismiss();

        pane.settings.deletePrinter();
        ASSERT_EQ(pane.settings.prompt(), S::ConfirmRemove);
        pane.settings.answer(row.answer);
        // A declined removal gives nothing to wait for, so the condition is true at once. letRun()
        // then gives an unwanted disconnect or removal the chance to show itself.
        ASSERT_TRUE(rig.settle([&] { return !row.answer || !rig.holder->state().printer(removed.id); }));
        letRun();
        EXPECT_EQ(rig.transport->disconnects.contains(removed.id), row.disconnects);
        // In no row may the other printer be disconnected, even when it is connected and current.
        EXPECT_FALSE(rig.transport->disconnects.contains(other.id));
        EXPECT_EQ(rig.holder->state().connectedPrinter.has_value(), row.currentLeft);
        if (!row.answer) {
            EXPECT_TRUE(pane.settings.hasSelection());
            EXPECT_TRUE(rig.holder->state().printer(removed.id));
            continue;
        }
        EXPECT_FALSE(pane.settings.hasSelection());
        EXPECT_EQ(toastText(), translate(QStringLiteral("printer.removed")));
        // The holder forgets the printer first and the store follows, so the saved list is waited
        // for.
        ASSERT_TRUE(rig.settle([&] { return rig.store.printers.size() == 1; }));
        EXPECT_EQ(rig.store.printers.first().id, other.id);
    }
}

// A USB printer the system knows only by its name, as the Windows spooler does.
class NamedUsbConnector final : public UsbPrinterConnector {
public:
    explicit NamedUsbConnector(QString systemName) : _systemName(std::move(systemName)) {}
    QList<QByteArray> jobs;
    // Opens only on an exact match of the system name and ignores the USB ids. A printer renamed
    // in the till is therefore reached only if its old system name is passed. A wrong name also
    // closes what was open before.
    QCoro::Task<bool> connect(QString systemName, UsbIds) override {
        _open = systemName == _systemName;
        co_return _open;
    }
    // Bytes sent without an open connection are refused and not recorded, so an entry in `jobs`
    // means the connection was made under the right name.
    QCoro::Task<bool> send(QByteArray bytes) override {
        if (_open) jobs << bytes;
        co_return _open;
    }
    QCoro::Task<void> disconnect() override {
        _open = false;
        co_return;
    }

private:
    QString _systemName;
    bool _open = false;
};

// The given name has to survive a new scan, even one that reports the same printer under the
// system's name.
TEST(PrinterSettingsPane, TheListShowsTheNameGivenToAPrinter) {
    const PosPrinterDevice usb = device(QStringLiteral("usb_1"), QStringLiteral("XP-80 USB"), T::usb, QStringLiteral("0416|5011"));
    struct Row {
        const char* name;
        PosPrinterDevice printer;
        const char* kind;
        bool foundByScan;
    };
    const Row rows[] = {{"network", lan(), "network", false},
                        {"usb, stored only", usb, "usb", false},
                        {"usb, found by a scan under its own name", usb, "usb", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig({row.printer});
        // The scan returns the printer as the system knows it, with its original name, while the
        // holder has it stored under the same id.
        if (row.foundByScan) rig.usb->devices = {row.printer};
        Pane pane(rig);
        ASSERT_TRUE(rig.settle([&] { return rig.holder->isLoaded(); }));
        pane.pick(row.printer.id, QString::fromLatin1(row.kind));
        pane.settings.editName();
        pane.settings.setNameText(QStringLiteral("Front counter"));
        pane.settings.savePrinterName();
        // Empty unless the list has exactly one row, so a printer listed twice, once as stored and
        // once as scanned, fails as well.
        const auto shown = [&] {
            const QVariantList list = rig.dialog().rows();
            return list.size() == 1 ? list.first().toMap().value(QStringLiteral("name")).toString() : QString();
        };
        EXPECT_EQ(shown(), QStringLiteral("Front counter"));
        // Listed again: a new scan of the kind.
        rig.dialog().changeConnectionType(QString::fromLatin1(row.kind));
        ASSERT_TRUE(rig.settle([&] { return !rig.holder->state().isScanning; }));
        EXPECT_EQ(shown(), QStringLiteral("Front counter"));
    }
}

TEST(PrinterSettingsPane, ARenamedUsbPrinterKeepsPrintingAfterARestart) {
    PosPrinterDevice usb = device(QStringLiteral("usb_1"), QStringLiteral("XP-80 USB"), T::usb, QStringLiteral("0416|5011"));
    QList<PosPrinterDevice> kept;
    {
        // The first run of the till. The block ends it before the second rig is built, and just
        // the copied records in `kept` go across.
        Rig rig({usb});
        Pane pane(rig);
        ASSERT_TRUE(rig.settle([&] { return rig.holder->isLoaded(); }));
        pane.pick(usb.id, QStringLiteral("usb"));
        pane.settings.editName();
        pane.settings.setNameText(QStringLiteral("Front till"));
        pane.settings.savePrinterName();
        // Renaming moves the original name into systemName, the one the system's printer is opened
        // by.
        EXPECT_EQ(pane.selected().systemName, QStringLiteral("XP-80 USB"));
        ASSERT_TRUE(rig.settle([&] { return pane.stored() && pane.stored()->name == QStringLiteral("Front till"); }));
        kept = rig.store.printers;
    }
    // A later start: the stored record reaches the system's printer under its old name.
    auto connector = std::make_shared<NamedUsbConnector>(QStringLiteral("XP-80 USB"));
    // The fake connector answers to "XP-80 USB" alone. Connecting with the stored name "Front
    // till" would fail, so a printed page proves that the system name was used.
    Rig rig(kept, true, std::make_shared<UsbPrinterTransport>(connector));
    ASSERT_TRUE(rig.settle([&] { return rig.holder->isLoaded(); }));
    ASSERT_EQ(rig.holder->state().printers.size(), 1);
    const PosPrinterDevice stored = rig.holder->state().printers.first();
    EXPECT_EQ(stored.name, QStringLiteral("Front till"));
    rig.connect(stored);
    // The print is started and not waited for in place, because settle() has to keep things moving
    // while it runs. The first dereference reaches the optional result, the second its value.
    auto printed = test::started(rig.holder->printTestPage(stored.id));
    ASSERT_TRUE(rig.settle([&] { return printed->has_value(); }, 20000));
    EXPECT_EQ(**printed, true);
    ASSERT_FALSE(connector->jobs.isEmpty());
    EXPECT_TRUE(tools::dumpJob(connector->jobs.last()).contains(QStringLiteral("PRINTER TEST PAGE")));

    // Found again by a USB scan under the system's name and picked: a setting changed then
    // keeps the system name in the stored record.
    rig.usb->devices = {usb};
    Pane pane(rig);
    pane.pick(usb.id, QStringLiteral("usb"));
    EXPECT_EQ(pane.selected().name, QStringLiteral("Front till"));
    pane.settings.setCompactMode(true);
    EXPECT_EQ(pane.held()->systemName, QStringLiteral("XP-80 USB"));
}

// ---- End to end: the holder on a real store, the demo back office and a raw-TCP printer ----

// One run of the till's printing: the holder over the box folder, workshops from the back
// office, the printers dialog and its settings pane. A new Till is a restart.
struct Till {
    // The store works on the box folder, so the boxes are opened before the holder is made. The
    // data source behind `tickets` is used by reference and must outlive the till.
    Till(const QString& folder, TicketRemoteDataSource& tickets)
        : boxes({folder + QStringLiteral("/support"), folder + QStringLiteral("/documents")}), store(boxes) {
        boxes.init();
        boxes.openBoxes();
        PosPrinterService::Platform platform;
        platform.usbInventory = std::make_shared<ListedUsb>();
        // No local address and an empty Bluetooth list keep the outcome from depending on the
        // machine the test runs on.
        platform.localIp = [] { return std::optional<QString>(); };
        platform.legacyBluetooth = []() -> QCoro::Task<QList<PosPrinterDevice>> { co_return {}; };
        service = std::make_unique<PosPrinterService>(platform);
        // One network transport serves all three kinds; this till prints over TCP only.
        const auto network = std::make_shared<NetworkPrinterTransport>();
        holder = std::make_shared<PrinterNotifier>(*service, store, PrinterConnectionPool::Transports{network, network, network});
        // The overrides go in before the dialog and the pane are made, as both work through the
        // container.
        container.overrideWith(printerProvider, holder);
        container.overrideWith(workshopProvider, std::make_shared<WorkshopNotifier>([&tickets] { return tickets.getWorkshops(); }));
        dialog = std::make_unique<P>(container);
        settings = std::make_unique<S>(container);
        settings->setDialog(dialog.get());
    }
    // Taken down from the outside in: the pane points at the dialog, so it goes first. Pending
    // work gets a turn before and after the holder is disposed, and the boxes are closed last so
    // that the next till can open the same folder.
    ~Till() {
        settings.reset();
        dialog.reset();
        letRun();
        holder->dispose();
        letRun();
        boxes.store().closeAll();
    }
    // Drives this till's own fake clock until the condition holds or the limit is reached, and
    // returns whether it held.
    bool settle(const std::function<bool()>& done, qint64 limitMs = 10000) { return driveUntil(clock, done, limitMs); }
    void openOnTheLanTab() {
        dialog->start();
        dialog->changeConnectionType(QStringLiteral("network"));
        EXPECT_TRUE(settle([&] { return !holder->state().isScanning; }));
    }

    // The order of the members matters: the store is built on the boxes, the holder refers to the
    // service and the store, and the dialog and the pane use the container. Reverse destruction
    // then keeps what is used alive longer than its user.
    test::FakeClock clock;
    BoxStoreService boxes;
    PrinterLocalDataSourceImpl store;
    std::unique_ptr<PosPrinterService> service;
    std::shared_ptr<PrinterNotifier> holder;
    state::ProviderContainer container;
    std::unique_ptr<P> dialog;
    std::unique_ptr<S> settings;
};

TEST(PrinterSettingsRoad, QuickAddConnectRolesTestPageAndARestart) {
    const QString token = QStringLiteral("printer-settings-test-token");
    test::BackofficeProcess backoffice;
    // The back office is started with the same token that LoggedIn holds below, so the requests
    // are accepted without a sign-in.
    backoffice.setArguments({QStringLiteral("--test-hooks"), QStringLiteral("--test-token"), token});
    ASSERT_TRUE(backoffice.start()) << backoffice.output().toStdString();
    test::LoggedIn tokens(token, 1);
    SessionCutOff cutOff;
    ApiClient client(test::settingsFor(backoffice.baseUrl()));
    client.setupAuthInterceptor(tokens, cutOff);
    TicketRemoteDataSourceImpl tickets(client);
    test::FakePrinter peer;
    ASSERT_TRUE(peer.listen());
    // Both tills use this folder; it is what carries the printer over the restart.
    QTemporaryDir dir;
    QString id;

    {
        Till till(dir.path(), tickets);
        till.openOnTheLanTab();
        till.dialog->setIpText(peer.address());
        till.dialog->addNetworkPrinterFromCombined();
        ASSERT_TRUE(till.settings->hasSelection());
        // Kept outside the block, as the restarted till has to find the printer under the same id.
        id = till.settings->selection()->id;
        EXPECT_EQ(till.settings->address(), peer.address());
        till.settings->connectOrDisconnect();
        ASSERT_TRUE(till.settle([&] { return till.settings->connected() && till.dialog->prompt() == P::NoPrompt; }));

        till.settings->setPrintTicket(true);
        ASSERT_TRUE(till.settle([&] { return till.settings->workshopView() == S::WorkshopList; }));
        const QVariantMap kitchen = till.settings->workshopRows().first().toMap();
        EXPECT_EQ(kitchen.value(QStringLiteral("name")).toString(), QStringLiteral("Kitchen"));
        till.settings->setWorkshopActive(kitchen.value(QStringLiteral("id")).toLongLong(), true);
        EXPECT_TRUE(till.settings->showRunnerComment());

        till.settings->testPrint();
        ASSERT_TRUE(till.settle([&] { return till.settings->prompt() == S::NoPrompt; }, 20000));
        // The prompt closing says the till has finished sending, while the printer at the other
        // end may still be reading. The page is examined once the peer has marked the job
        // finished.
        ASSERT_TRUE(till.settle([&] { return !peer.jobs().isEmpty() && peer.jobs().last().finished; }));
        const QByteArray page = peer.jobs().last().bytes;
        EXPECT_TRUE(tools::dumpJob(page).contains(QStringLiteral("PRINTER TEST PAGE")));
        test::savePicture(tools::drawJob(page), QStringLiteral("printer_test_page"));

        till.settings->editName();
        till.settings->setNameText(QStringLiteral("Front counter"));
        till.settings->savePrinterName();
        // Reads the store itself and not the holder, since the store is what the next till gets.
        // Leaving the block before the name was saved would make the restart start from the old
        // one.
        ASSERT_TRUE(till.settle([&] {
            const QList<PosPrinterDevice> saved = *test::run(till.store.getSavedPrinters()).value;
            return !saved.isEmpty() && saved.first().name == QStringLiteral("Front counter");
        }));
    }

    // The restarted till reconnects the printer from its store, with the roles and the name.
    const int jobsBefore = int(peer.jobs().size());
    {
        Till till(dir.path(), tickets);
        // Nothing here asks for a connection: after a restart the holder connects its stored
        // printer by itself.
        ASSERT_TRUE(till.settle([&] { return till.holder->state().connectedPrinterIds.contains(id); }));
        const PosPrinterDevice* stored = till.holder->state().printer(id);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->name, QStringLiteral("Front counter"));
        EXPECT_TRUE(stored->printTicket);
        EXPECT_EQ(stored->workShops, (QList<PrinterWorkshop>{{1, true}}));
        EXPECT_EQ(till.holder->state().receiptPrinters().size(), 1);

        till.openOnTheLanTab();
        till.dialog->selectPrinter(id);
        ASSERT_TRUE(till.settings->hasSelection());
        EXPECT_EQ(till.settings->name(), QStringLiteral("Front counter"));
        EXPECT_TRUE(till.settings->connected());
        till.settings->testPrint();
        ASSERT_TRUE(till.settle([&] { return till.settings->prompt() == S::NoPrompt; }, 20000));
        // The job count is compared as well, because the page from before the restart is already
        // the last finished job and would satisfy the check at once.
        ASSERT_TRUE(till.settle([&] { return int(peer.jobs().size()) > jobsBefore && peer.jobs().last().finished; }));
        EXPECT_TRUE(tools::dumpJob(peer.jobs().last().bytes).contains(QStringLiteral("PRINTER TEST PAGE")));
    }
}

// ---- On screen ----

S* panelOf(DialogOnScreen& screen) {
    const auto panes = screen.view.contentItem()->findChildren<S*>();
    return panes.isEmpty() ? nullptr : panes.first();
}

TEST(PrinterSettingsScreen, LooksWithoutWarnings) {
    for (const test::Look& look : test::kLooks) {
        SCOPED_TRACE(look.name);
        // Chosen to show many states in one picture: an active link, an inactive one and a
        // workshop with none, and a width of 57 that the list has to show as 58.
        PosPrinterDevice kitchen = lan();
        kitchen.printTicket = true;
        kitchen.workShops = {{1, true}, {2, false}};
        kitchen.printerWidthMM = 57;
        Rig rig({kitchen});
        rig.workshopList = {workshop(1, QStringLiteral("Kitchen")), workshop(2, QStringLiteral("Bar")),
                            workshop(3, QStringLiteral("Pastry"))};
        EXPECT_TRUE(rig.settle([&] { return rig.holder->isLoaded(); }));
        rig.connect(kitchen);
        DialogOnScreen screen(rig, look.dark, QString::fromUtf8(look.locale));
        P* d = screen.controller();
        ASSERT_TRUE(d);
        d->changeConnectionType(QStringLiteral("network"));
        EXPECT_TRUE(rig.settle([&] { return !rig.holder->state().isScanning; }));
        d->selectPrinter(kitchen.id);
        S* s = panelOf(screen);
        ASSERT_TRUE(s);
        EXPECT_TRUE(rig.settle([&] { return s->workshopView() == S::WorkshopList; }));
        EXPECT_TRUE(s->connected());
        // The pane from the top, half-way down and at its end.
        screen.shoot(QStringLiteral("printer_settings_") + QString::fromUtf8(look.name));
        QQuickItem* scroller = screen.view.contentItem()->findChild<QQuickItem*>(QStringLiteral("printersSelection"));
        ASSERT_TRUE(scroller);
        // The named item is a scroll view; its contentItem is the flickable that has the scroll
        // position.
        auto* flick = scroller->property("contentItem").value<QQuickItem*>();
        ASSERT_TRUE(flick);
        // The furthest contentY that still fills the pane, or zero when the content is shorter
        // than the pane and does not scroll.
        const double rest = std::max(0.0, flick->property("contentHeight").toDouble() - flick->height());
        flick->setProperty("contentY", rest / 2);
        screen.shoot(QStringLiteral("printer_settings_middle_") + QString::fromUtf8(look.name));
        flick->setProperty("contentY", rest);
        screen.shoot(QStringLiteral("printer_settings_end_") + QString::fromUtf8(look.name));
        // The name field and the removal question draw without warnings too.
        s->editName();
        screen.paint();
        s->deletePrinter();
        screen.paint();
        // Answering no keeps the printer, so the last picture draws the pane as it is after a
        // declined question.
        s->answer(false);
        screen.paint();
    }
}

// Clicks the middle of the item of this name.
bool click(DialogOnScreen& screen, const char* name) {
    // Returns false for a missing or hidden item. Being visible does not mean being scrolled into
    // view, so callers use it for items that lie inside the window.
    QQuickItem* item = screen.view.contentItem()->findChild<QQuickItem*>(QString::fromUtf8(name));
    if (!item || !item->isVisible()) return false;
    QTest::mouseClick(&screen.view, Qt::LeftButton, {}, item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    screen.paint();
    return true;
}

TEST(PrinterSettingsScreen, TapsReachTheHolder) {
    Rig rig({lan()});
    EXPECT_TRUE(rig.settle([&] { return rig.holder->isLoaded(); }));
    DialogOnScreen screen(rig, false, QStringLiteral("en_US"));
    P* d = screen.controller();
    ASSERT_TRUE(d);
    d->changeConnectionType(QStringLiteral("network"));
    EXPECT_TRUE(rig.settle([&] { return !rig.holder->state().isScanning; }));
    d->selectPrinter(lan().id);
    screen.paint();

    // Two clicks on the same switch, on and off again, with the holder read after each, so a click
    // that did nothing cannot pass.
    ASSERT_TRUE(click(screen, "printerPrintTicket"));
    EXPECT_TRUE(rig.holder->state().printer(lan().id)->printTicket);
    ASSERT_TRUE(click(screen, "printerPrintTicket"));
    EXPECT_FALSE(rig.holder->state().printer(lan().id)->printTicket);

    // Not connected: the test-print button does nothing.
    QQuickItem* testPrint = screen.view.contentItem()->findChild<QQuickItem*>(QStringLiteral("printerTestPrint"));
    ASSERT_TRUE(testPrint);
    EXPECT_FALSE(testPrint->isEnabled());

    // The name: edit, type, save.
    ASSERT_TRUE(click(screen, "printerNameEdit"));
    QQuickItem* field = screen.view.contentItem()->findChild<QQuickItem*>(QStringLiteral("printerNameField"));
    ASSERT_TRUE(field && field->isVisible());
    EXPECT_TRUE(field->hasActiveFocus());
    // Selects the old name so that the typed letters replace it and are not added to it.
    QTest::keyClick(&screen.view, Qt::Key_A, Qt::ControlModifier);
    for (char c : {'B', 'a', 'r'}) QTest::keyClick(&screen.view, c);
    QTest::keyClick(&screen.view, Qt::Key_Return);
    screen.paint();
    EXPECT_EQ(rig.holder->state().printer(lan().id)->name, QStringLiteral("Bar"));

    // A width chosen on the list; another printer then shows its own width.
    QQuickItem* width = screen.view.contentItem()->findChild<QQuickItem*>(QStringLiteral("printerPaperWidth"));
    ASSERT_TRUE(width);
    // A combo box emits activated() for a user's choice, not when its index is set from code, so
    // the signal is sent by hand after the index.
    width->setProperty("currentIndex", 0);
    QMetaObject::invokeMethod(width, "activated", Q_ARG(int, 0));
    EXPECT_EQ(rig.holder->state().printer(lan().id)->printerWidthMM, 44);
    d->setIpText(QStringLiteral("10.0.0.8"));
    d->addNetworkPrinterFromCombined();
    screen.paint();
    // The added printer has its own width, 80 mm. The box must follow the selection and not stay
    // at the index set by hand, and must go back to 0 when the first printer is selected again.
    EXPECT_EQ(width->property("currentIndex").toInt(), 8);  // 80 mm
    d->selectPrinter(lan().id);
    screen.paint();
    EXPECT_EQ(width->property("currentIndex").toInt(), 0);

    // Delete asks; yes removes.
    ASSERT_TRUE(click(screen, "printerDelete"));
    ASSERT_TRUE(click(screen, "printerRemoveDialogYes"));
    EXPECT_TRUE(rig.settle([&] { return !rig.holder->state().printer(lan().id); }));
    screen.paint();
    QQuickItem* hint = screen.view.contentItem()->findChild<QQuickItem*>(QStringLiteral("printersNoSelection"));
    ASSERT_TRUE(hint);
    EXPECT_TRUE(hint->isVisible());
}

// A tapped switch stays under the finger, so a second tap at the same place reaches the same
// switch: the first workshop link shows the runner-comment row far above it.
TEST(PrinterSettingsScreen, ATappedSwitchStaysUnderTheFinger) {
    // One row per switch: the links the printer starts with, the row to tap, where the pane is
    // scrolled to, and how to read the switch's value from the holder's record.
    struct Tap {
        const char* name;
        QList<PrinterWorkshop> links;
        const char* row;
        bool paneAtTop;  // else the row is scrolled to the middle of the pane, as far as it goes
        std::function<bool(const PosPrinterDevice&)> value;
    };
    const auto workshopOn = [](qint64 id) { return [id](const PosPrinterDevice& p) { return workshopSwitchedOn(p, id); }; };
    // The first link makes the runner-comment row appear and pushes what is below it down. The
    // second row starts with a link already there, so nothing appears, and the last two tap
    // switches that are not links at all.
    const QList<Tap> taps = {
        {"first workshop link", {}, "printerWorkshop_5", false, workshopOn(5)},
        {"second workshop link", {{2, false}}, "printerWorkshop_6", false, workshopOn(6)},
        {"compact mode", {}, "printerCompactMode", false, [](const PosPrinterDevice& p) { return p.compactMode; }},
        {"receipts", {}, "printerPrintTicket", true, [](const PosPrinterDevice& p) { return p.printTicket; }},
    };
    for (const Tap& tap : taps) {
        SCOPED_TRACE(tap.name);
        PosPrinterDevice printer = lan();
        printer.workShops = tap.links;
        Rig rig({printer});
        // Six workshops make the list long enough for the tapped rows to lie well below the
        // runner-comment row.
        for (int id = 1; id <= 6; ++id) rig.workshopList << workshop(id, QStringLiteral("Workshop %1").arg(id));
        EXPECT_TRUE(rig.settle([&] { return rig.holder->isLoaded(); }));
        DialogOnScreen screen(rig, false, QStringLiteral("en_US"));
        P* d = screen.controller();
        ASSERT_TRUE(d);
        d->changeConnectionType(QStringLiteral("network"));
        EXPECT_TRUE(rig.settle([&] { return !rig.holder->state().isScanning; }));
        d->selectPrinter(printer.id);
        S* s = panelOf(screen);
        ASSERT_TRUE(s);
        EXPECT_TRUE(rig.settle([&] { return s->workshopView() == S::WorkshopList; }));
        screen.paint();
        auto* flick = screen.view.contentItem()->findChild<QQuickItem*>(QStringLiteral("printersSelection"))
                          ->property("contentItem").value<QQuickItem*>();
        QQuickItem* row = test::findShown(screen.view.contentItem(), QString::fromUtf8(tap.row));
        ASSERT_TRUE(flick && row);
        if (!tap.paneAtTop) {
            const double end = std::max(0.0, flick->property("contentHeight").toDouble() - flick->height());
            // The row's place in the pane plus the scroll position is its place in the content;
            // half the pane's height is taken off to centre it. With a pane 600 high and content
            // 1500 high, a row at 900 gives 600, while one at 1400 gives 1100 and is held at the
            // end, 900.
            const double middle = row->mapToItem(flick, QPointF(0, 0)).y() + flick->property("contentY").toDouble() -
                                  flick->height() / 2;
            flick->setProperty("contentY", std::clamp(middle, 0.0, end));
            screen.paint();
        }
        // The row is searched for again each time, as a change may have rebuilt it. A missing row
        // gives an empty rectangle, which fails the checks below.
        const auto placeOf = [&] {
            QQuickItem* shown = test::findShown(screen.view.contentItem(), QString::fromUtf8(tap.row));
            return shown ? shown->mapRectToScene(QRectF(0, 0, shown->width(), shown->height())) : QRectF();
        };
        const QRectF before = placeOf();
        ASSERT_TRUE(QRectF(QPointF(0, 0), screen.view.size()).contains(before));
        // Fixed before the first tap and used for both: the second click must not follow the row
        // if it moved.
        const QPoint finger = before.center().toPoint();

        QTest::mouseClick(&screen.view, Qt::LeftButton, {}, finger);
        screen.paint();
        EXPECT_TRUE(tap.value(*rig.holder->state().printer(printer.id)));
        // The whole rectangle is compared, so a change of size counts as well as a shift. The
        // message gives the vertical distance.
        EXPECT_EQ(placeOf(), before) << "moved by " << placeOf().top() - before.top();
        // Compared through a string_view so that the characters are compared and not the two
        // pointers.
        if (tap.links.isEmpty() && tap.row == std::string_view("printerWorkshop_5"))
            screen.shoot(QStringLiteral("printer_settings_first_workshop_link"));
        QTest::mouseClick(&screen.view, Qt::LeftButton, {}, finger);
        screen.paint();
        // The second tap at the same point has switched it off again. Had the content moved, that
        // tap would have landed on another row and this value would still be on.
        EXPECT_FALSE(tap.value(*rig.holder->state().printer(printer.id)));
    }
}

}  // namespace
}  // namespace quenla
