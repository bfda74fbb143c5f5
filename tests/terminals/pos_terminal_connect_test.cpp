/*
 * Exercises the terminal connect sheet at three depths: the plain functions that read typed ports,
 * addresses and amounts, the controller, and the real QML sheet in a window. In the controller
 * tests a call goes from the controller through the holder and the service to a fake SSI terminal
 * on the local machine, and the result is read back from the toast, the controller's log, the
 * holder's state, the box on disk or the requests the fake received. Operations are coroutines, so
 * a test either drives one to its end or starts it, waits for its prompt, answers it and only then
 * finishes it. Every test of the fixture depends on its set-up order: boxes opened, holder built
 * on them, controller bound to the holder.
 */
#include "presentation/screens/terminals/pos_terminal_connect_controller.h"

#include "core/localization/localization.h"
#include "presentation/providers/pos_terminal_provider.h"
#include "presentation/widgets/common/toast_notification.h"
#include "data/datasources/local/box_store_service.h"
#include "support/log_capture.h"
#include "support/screen_checks.h"
#include "support/screenshot.h"
#include "support/waits.h"
#include "terminal_rig.h"

#include <QJsonArray>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace quenla {
namespace {

using test::FakeSsiTerminal;

// The screen checks once a sheet or dialog has finished coming in: a busy machine may still be
// sliding it when a fixed wait ends. A fault that stays is reported once the wait's bound ends.
std::string settledFaults(QQuickView& view) {
    (void)QTest::qWaitFor([&view] { return test::screenFaults(view).isEmpty(); }, 20000);
    // The wait's result is dropped on purpose: the checks run once more here, so a failing
    // comparison prints the faults that remain instead of a bare false.
    return test::screenFaults(view).join(u'\n').toStdString();
}

// The port field follows the chosen kind only while the user has not typed a port of their own.
TEST(TerminalForm, ChoosingAKindReplacesOnlyADefaultOrUnreadablePort) {
    struct Row {
        const char* name;
        const char* port;
        PosTerminalProvider kind;
        const char* expected;
    };
    // Among readable ports, 2000 and 3000 give way to the new kind's default. 2050 does not,
    // although abank gets it as its own default: switching to pumb leaves 2050 in place. Text that
    // is no number, such as "20x", is replaced as well.
    const Row rows[] = {
        {"ssi from 2000", "2000", PosTerminalProvider::ssi, "3000"},
        {"privatbank from 3000", "3000", PosTerminalProvider::privatbank, "2000"},
        {"abank from 2000", "2000", PosTerminalProvider::abank, "2050"},
        {"pumb keeps 2050", "2050", PosTerminalProvider::pumb, "2050"},
        {"typed 4000 stays", "4000", PosTerminalProvider::ssi, "4000"},
        {"empty", "", PosTerminalProvider::abank, "2050"},
        {"not a number", "20x", PosTerminalProvider::ssi, "3000"},
        {"spaces around 2000", " 2000 ", PosTerminalProvider::pumb, "2000"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(portAfterKindChange(QString::fromLatin1(row.port), row.kind), QString::fromLatin1(row.expected));
    }
}

TEST(TerminalForm, TypedAddresses) {
    struct Row {
        const char* name;
        const char* address;
        const char* port;
        const char* refusal;  // empty when usable
        // Compared only on rows without a refusal, so the 2000 on the refused rows carries no
        // meaning.
        int port_;
    };
    // An unreadable port falls back to 2000 while a readable one out of range is refused, so "abc"
    // passes and "65536" does not. A host made only of digits and dots has to be a full IPv4
    // address: "10.5" is refused, though some system parsers would take it as 10.0.0.5.
    const Row rows[] = {
        {"ipv4", "192.168.1.10", "2000", "", 2000},
        {"trimmed", "  10.0.0.5 ", " 3000 ", "", 3000},
        {"host name", "terminal-1.local", "2050", "", 2050},
        {"unreadable port counts as 2000", "10.0.0.5", "abc", "", 2000},
        {"empty port counts as 2000", "10.0.0.5", "", "", 2000},
        {"empty address", "   ", "2000", "posTerminal.enterIp", 2000},
        {"port 0", "10.0.0.5", "0", "posTerminal.invalidAddress", 2000},
        {"port too high", "10.0.0.5", "65536", "posTerminal.invalidAddress", 2000},
        {"negative port", "10.0.0.5", "-5", "posTerminal.invalidAddress", 2000},
        {"ipv4 out of range", "10.0.0.300", "2000", "posTerminal.invalidAddress", 2000},
        {"short dotted number", "10.5", "2000", "posTerminal.invalidAddress", 2000},
        {"path characters", "10.0.0.5/../x", "2000", "posTerminal.invalidAddress", 2000},
        {"space inside", "my host", "2000", "posTerminal.invalidAddress", 2000},
        {"ipv6", "::1", "2000", "posTerminal.invalidAddress", 2000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const TypedAddress t = readTypedAddress(QString::fromLatin1(row.address), QString::fromLatin1(row.port));
        EXPECT_EQ(t.refusalKey, QString::fromLatin1(row.refusal));
        // The port is a result only when the address was accepted; after a refusal its value is
        // left unchecked.
        if (t.refusalKey.isEmpty()) {
            EXPECT_EQ(t.port, row.port_);
        }
    }
}

TEST(TerminalForm, RefundAmounts) {
    // A comma is taken as the decimal sign. The comparison is exact, so the reader must give the
    // same double the literal gives.
    EXPECT_EQ(readRefundAmount("12,50"), 12.5);
    EXPECT_EQ(readRefundAmount("150"), 150.0);
    // 0.29 has no exact double, and 0.29 * 100 comes out just under 29, so a check for whole
    // kopecks must round and not truncate, or this valid amount would be refused.
    EXPECT_EQ(readRefundAmount("0,29"), 0.29);
    // Each of these must give no amount at all, not zero. "inf" and "nan" are words some number
    // parsers accept, "1e999" is beyond a double, "0.004" and "1.005" hold a fraction of a kopeck,
    // and "10000000" shows that there is an upper limit well inside a double's range.
    for (const char* bad : {"0", "-3", "abc", "", "inf", "nan", "1e999", "1e20", "0.004", "1.005", "10000000"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(readRefundAmount(QString::fromLatin1(bad)), std::nullopt);
    }
}

// The controller over the real holder and service, with a fake SSI terminal to talk to.
// The connect sheet in a window of the given size, over the app's background.
struct SheetOnScreen {
    // Builds everything but leaves the sheet closed, so that a test can bind the controller before
    // opening. Failures are kept in the fields, because a gtest ASSERT cannot be used in a
    // constructor; the test must check exposed, sheet and shown before it uses them.
    explicit SheetOnScreen(QSize size) {
        // Both the "import Quenla" below and the sheet's own imports are looked up under this
        // path, so it has to be added before either component is built.
        view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        installQmlTranslations(*view.engine());
        view.resize(size);
        QQmlComponent host(view.engine());
        // The background is built from text, so it needs a URL of its own as the base for imports
        // and for the place named in error messages.
        host.setData("import QtQuick\nimport Quenla\nRectangle { color: Theme.background }\n", QUrl("qrc:/host.qml"));
        root.reset(qobject_cast<QQuickItem*>(host.create()));
        // This sets only the visual parent. The unique_ptr still owns the item and deletes it.
        root->setParentItem(view.contentItem());
        root->setSize(QSizeF(size));
        view.show();
        exposed = QTest::qWaitForWindowExposed(&view);
        QQmlComponent component(view.engine(), QUrl(QStringLiteral("qrc:/qt/qml/Quenla/PosTerminalConnectDialog.qml")));
        // The parent is given as an initial property so that it is in place while the sheet is
        // being created, not set on it afterwards.
        sheet.reset(component.createWithInitialProperties({{"parent", QVariant::fromValue(view.contentItem())}}));
        // Copied now because the component, which holds the error text, ends with this
        // constructor.
        error = component.errorString();
        if (sheet) shown = sheet->findChild<PosTerminalConnectController*>();
    }
    // Declared before the items because members are destroyed in reverse: the sheet goes first,
    // then the background, and last the view whose engine runs both.
    QQuickView view;
    std::unique_ptr<QQuickItem> root;
    std::unique_ptr<QObject> sheet;
    // Found inside the sheet and owned there. It stays null when the sheet could not be created,
    // and must not be used once the sheet is gone.
    PosTerminalConnectController* shown = nullptr;
    bool exposed = false;
    QString error;
};

// Collects the warnings QML writes while it lives.
class QmlWarnings {
public:
    // Starts with an empty list, since the list is shared by all instances and would otherwise
    // still hold what an earlier test caught. Two instances alive at once would mix their
    // warnings.
    QmlWarnings() {
        list().clear();
        // Qt takes a plain function pointer here, so the lambda can capture nothing and has to
        // reach the list through a static function. Messages are not passed on to the previous
        // handler, so they are not printed while this object lives.
        _previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& m) {
            // Some QML messages name their file in the text and others only in the context, so
            // both places are looked at.
            const bool fromQml = m.contains(QStringLiteral("qrc:")) || m.contains(QStringLiteral(".qml")) ||
                                 QString::fromLatin1(context.file).contains(QStringLiteral(".qml"));
            if (fromQml && type != QtDebugMsg && type != QtInfoMsg) list() << m;
        });
    }
    // Puts the earlier handler back, so instances have to end in the reverse order of their
    // making; copying is barred because a copy would restore it a second time.
    ~QmlWarnings() { qInstallMessageHandler(_previous); }
    QmlWarnings(const QmlWarnings&) = delete;
    QmlWarnings& operator=(const QmlWarnings&) = delete;
    QStringList caught() const { return list(); }

private:
    static QStringList& list() {
        static QStringList warnings;
        return warnings;
    }
    QtMessageHandler _previous = nullptr;
};

// Gives each test its own storage directory, fake terminal, service, holder and controller. The
// toast is the exception: it is one shared instance, so the fixture clears it at the start.
class ConnectDialogTest : public ::testing::Test {
public:
    ConnectDialogTest() {
        // This reply and the S00 status below are what every test connects with; a test that needs
        // another answer scripts it itself with onMethod.
        ssi.alwaysOnMethod("GetMerchantList",
                           FakeSsiTerminal::answer(FakeSsiTerminal::reply(
                               "GetMerchantList", QJsonObject{{"merchantList", QJsonArray{QJsonObject{{"merchantId", "M1"}}}}})));
        ssi.alwaysOnMethod("GetStatus", FakeSsiTerminal::status("S00"));
        service.setNetwork(net);
        // The boxes have to be open before the holder is made over the data source that reads
        // them.
        boxes.init();
        boxes.openBoxes();
        holder = std::make_unique<PosTerminalNotifier>(service, saved);
        test::Driver::settle();
        c = std::make_unique<PosTerminalConnectController>();
        // The two callbacks take the place of the PIN prompt and of the staff name. The purpose is
        // remembered so that a test can check what the PIN was asked for.
        c->bind(*holder, service, [this](QString purpose) {
            lastPurpose = purpose;
            return pin();
        }, [] { return QStringLiteral("Olena Test"); });
        // Without this a toast left by an earlier test could satisfy or break a check in this one.
        ToastNotification::dismiss();
    }
    ~ConnectDialogTest() override {
        // The controller goes before the holder it was bound to, each followed by a settle. Both
        // go before the service and the boxes, which are plain members and are destroyed after
        // this body.
        c.reset();
        test::Driver::settle();
        holder.reset();
        test::Driver::settle();
    }
    // Counts every request and answers with pinAllowed, so a test can tell a refused PIN from one
    // that was never asked for.
    QCoro::Task<bool> pin() {
        ++pinsAsked;
        co_return pinAllowed;
    }
    PosTerminalDevice ssiDevice() const {
        PosTerminalDevice d;
        d.id = QStringLiteral("ssi_127.0.0.1:") + QString::number(ssi.port());
        d.name = QStringLiteral("SSI Terminal (127.0.0.1)");
        d.provider = PosTerminalProvider::ssi;
        d.connectionType = PosTerminalConnectionType::network;
        d.host = QStringLiteral("127.0.0.1");
        d.port = ssi.port();
        return d;
    }
    // Lists, selects and connects the fake SSI terminal.
    void connectSsi() {
        driver.driveVoid(holder->addTerminal(ssiDevice()));
        // Selects the last entry, since a terminal just added stands at the end of the list, after
        // any that the test listed before.
        c->selectTerminal(int(holder->state().terminals.size()) - 1);
        driver.driveVoid(c->runConnect());
        // Reports are offered only for a connected SSI terminal, so this proves the connection. A
        // failed ASSERT leaves just this helper; the calling test carries on.
        ASSERT_EQ(c->panelActions(), PosTerminalConnectController::Reports);
    }
    // Runs an operation that asks first, answering its prompt.
    void answered(QCoro::Task<void> task, bool ok, QStringList values = {}) {
        // Started and not driven, because the operation stops at its prompt and would not end
        // before someone answers it.
        auto done = driver.start(test::asBool(std::move(task)));
        // Ends as soon as a prompt shows or the operation finishes by itself, and after 200 rounds
        // at the latest.
        for (int i = 0; i < 200 && c->promptKind() == PosTerminalConnectController::NoPrompt && !done->has_value(); ++i)
            test::Driver::settle();
        if (c->promptKind() != PosTerminalConnectController::NoPrompt) c->answerPrompt(ok, values);
        driver.finish(done);
    }
    QString toast() const { return ToastNotification::instance().message(); }
    // Looks for part of a line, because the log puts a prefix ending in "]" before each text.
    bool logged(const QString& text) const {
        return std::any_of(c->logs().cbegin(), c->logs().cend(), [&](const QString& l) { return l.contains(text); });
    }
    // The requests that move money, out of all the fake has received since the test began. An
    // empty result means that a refusal came before anything was sent.
    QStringList moneyMethods() const {
        QStringList found;
        for (const QString& m : ssi.methods())
            if (m == "Refund" || m == "Void" || m == "Purchase") found << m;
        return found;
    }

    // The order of these members matters: the driver uses the clock, the boxes use the directory,
    // and the data source uses the boxes, so each has to be built after what it refers to.
    test::FakeClock clock;
    test::Driver driver{clock};
    QTemporaryDir dir;
    BoxStoreService boxes{{dir.filePath("support"), dir.filePath("documents")}};
    PosTerminalLocalDataSourceImpl saved{boxes};
    FakeSsiTerminal ssi;
    std::shared_ptr<test::MappedNetwork> net = std::make_shared<test::MappedNetwork>();
    PosTerminalService service;
    // Made in the constructor body and not here, because the holder needs the boxes opened first
    // and the controller needs the holder.
    std::unique_ptr<PosTerminalNotifier> holder;
    std::unique_ptr<PosTerminalConnectController> c;
    bool pinAllowed = true;
    int pinsAsked = 0;
    QString lastPurpose;
};

TEST_F(ConnectDialogTest, AddingRefusesBadInputAndSelectsAListedAddressUnderAnyKind) {
    // Spaces alone count as an empty address, so the message asks for an address and does not call
    // it invalid.
    c->setAddressText("   ");
    c->addManualTerminal();
    EXPECT_EQ(toast(), translate("posTerminal.enterIp"));
    c->setAddressText("10.0.0.5");
    c->setPortText("70000");
    c->addManualTerminal();
    EXPECT_EQ(toast(), translate("posTerminal.invalidAddress"));
    test::Driver::settle();
    EXPECT_TRUE(holder->state().terminals.isEmpty());

    c->chooseKind(3);  // SSI
    // 70000 is out of range but still a number other than a default, so choosing SSI leaves it as
    // typed.
    EXPECT_EQ(c->portText(), "70000");
    c->setPortText("x");
    c->addManualTerminal();  // the unreadable port counts as 2000
    test::Driver::settle();
    ASSERT_EQ(holder->state().terminals.size(), 1);
    // The fallback is 2000 even under SSI, whose own default is 3000, so the id ends in 2000.
    EXPECT_EQ(holder->state().terminals[0].id, "ssi_10.0.0.5:2000");
    EXPECT_EQ(holder->state().terminals[0].name, "SSI Terminal (10.0.0.5)");
    EXPECT_EQ(c->selectedTerminal()->id, "ssi_10.0.0.5:2000");
    EXPECT_EQ(c->portText(), "2000") << "the port field reads 2000 again after adding";
    EXPECT_EQ(c->addressText(), "");
    EXPECT_EQ(c->kindIndex(), 3);

    // The same address and port under another kind: selected, not added.
    c->chooseKind(0);
    // The listed entry is an SSI one and the kind now chosen is the first, so the ids would
    // differ; the match must go by host and port.
    c->setAddressText("10.0.0.5");
    c->setPortText("2000");
    c->selectTerminal(-1);
    c->addManualTerminal();
    test::Driver::settle();
    EXPECT_EQ(holder->state().terminals.size(), 1);
    EXPECT_EQ(toast(), translate("posTerminal.terminalExists"));
    EXPECT_TRUE(logged("⚠️ Terminal already exists: 10.0.0.5:2000"));
}

// The demo's SSI terminal added with the default bank: it takes the connection and never
// answers the bank's ping, so the sheet does not call it connected, says the terminal did not
// respond and keeps offering Connect; added as SSI, it connects.
TEST_F(ConnectDialogTest, ATerminalAddedWithTheWrongBankIsNotShownConnected) {
    ASSERT_EQ(c->kindIndex(), int(PosTerminalProvider::privatbank)) << "the default bank";
    c->setAddressText(QStringLiteral("127.0.0.1"));
    c->setPortText(QString::number(ssi.port()));
    c->addManualTerminal();
    test::Driver::settle();
    ASSERT_EQ(holder->state().terminals.size(), 1);
    driver.driveVoid(c->runConnect());
    // Connect is still offered because an open socket is not enough: the terminal must also answer
    // in its bank's protocol.
    EXPECT_EQ(c->panelActions(), PosTerminalConnectController::Connect);
    EXPECT_EQ(toast(), translate("posTerminal.terminalSilent"));
    // The same fact is checked at its source in the holder, then in the two maps the controller
    // hands to the sheet, which could each go wrong separately.
    EXPECT_FALSE(holder->state().connectedTerminal);
    EXPECT_NE(holder->state().terminals[0].status, PosTerminalStatus::connected);
    EXPECT_FALSE(c->selected().value(QStringLiteral("connected")).toBool());
    EXPECT_FALSE(c->terminals().value(0).toMap().value(QStringLiteral("connected")).toBool());
    // The same address and port are now listed as SSI, which shows that the kind alone made the
    // difference.
    connectSsi();
    EXPECT_EQ(holder->state().connectedTerminal->provider, PosTerminalProvider::ssi);
}

TEST_F(ConnectDialogTest, AnSsiAddressTestLeavesNothingListedOrOpen) {
    c->chooseKind(3);
    c->setAddressText("127.0.0.1");
    c->setPortText(QString::number(ssi.port()));
    driver.driveVoid(c->runTest());
    test::Driver::settle();
    EXPECT_TRUE(logged("✅ SSI terminal responds"));
    EXPECT_EQ(toast(), translate("posTerminal.terminalResponds"));
    EXPECT_TRUE(holder->state().terminals.isEmpty());
    // The fake sees the link from its own side, so this catches a probe that reports success but
    // forgets to close its socket.
    EXPECT_FALSE(ssi.clientConnected()) << "the probe's link stayed open";
    EXPECT_FALSE(service.isConnected(ssiDevice()));

    // A closed port names its cause.
    c->setPortText(QString::number(test::freedPort()));
    driver.driveVoid(c->runTest());
    EXPECT_TRUE(logged("❌ SSI portZakryt"));
    EXPECT_EQ(toast(), translate("posTerminal.ssiPortZakryt"));
    EXPECT_TRUE(holder->state().terminals.isEmpty());
}

// A scan offers every device that answers and saves none of them: a second device answering
// like a terminal is listed, never saved nor connected. Only the terminal the user connects is
// saved, and the next start connects that one.
TEST_F(ConnectDialogTest, AScanOffersWhatAnswersAndSavesOnlyTheTerminalTheUserConnects) {
    net->nics = {test::MappedNetwork::nic("Wi-Fi", {"192.168.1.20"})};
    // Speaks the bank protocol by sending a ping message. The other one below sends a different
    // shape of it, and both have to be recognised.
    test::TalkingPeer bank(R"({"method":"PingDevice","params":{"terminalId":"T-1"}})");
    test::TalkingPeer otherBank(R"({"method":"PingDevice","step":0})");
    FakeSsiTerminal otherSsi;
    net->map("192.168.1.3", 2000, bank.port());
    net->map("192.168.1.4", 2000, otherBank.port());
    net->map("192.168.1.2", 3000, ssi.port());
    net->map("192.168.1.5", 3000, otherSsi.port());

    driver.driveVoid(c->runScan());
    QStringList ids;
    for (const PosTerminalDevice& d : holder->state().terminals) ids << d.id;
    // The order is part of the check: first what answered on port 2000, then what answered on
    // 3000, each by rising address. The prefix tells them apart, pos_ for the first and ssi_ for
    // the second.
    EXPECT_EQ(ids, (QStringList{"pos_192.168.1.3:2000", "pos_192.168.1.4:2000", "ssi_192.168.1.2:3000",
                                "ssi_192.168.1.5:3000"}));
    std::shared_ptr<boxstore::Box> box = boxes.getBox(QStringLiteral("pos_terminals"));
    EXPECT_EQ(box->size(), 0) << "the scan saved what answered";

    // The user picks the SSI terminal at .2 and connects it: it alone is saved.
    const int otherContacts = otherSsi.connections();
    // Found by its id and not by a fixed index, so this step does not depend on the order checked
    // above.
    c->selectTerminal(int(ids.indexOf("ssi_192.168.1.2:3000")));
    driver.driveVoid(c->runConnect());
    ASSERT_TRUE(holder->state().connectedTerminal);
    EXPECT_EQ(holder->state().connectedTerminal->id, "ssi_192.168.1.2:3000");
    EXPECT_EQ(box->size(), 1);
    EXPECT_TRUE(box->contains(QStringLiteral("ssi_192.168.1.2:3000")));

    // The next start connects the terminal chosen, and the other device is not asked.
    c.reset();
    // Only the holder is made anew, over the same data source and service, so what it knows about
    // terminals has to come from storage.
    holder.reset();
    test::Driver::settle();
    holder = std::make_unique<PosTerminalNotifier>(service, saved);
    driver.driveVoid(holder->connectSavedTerminals());
    ASSERT_TRUE(holder->state().connectedTerminal);
    EXPECT_EQ(holder->state().connectedTerminal->id, "ssi_192.168.1.2:3000");
    // Compared with the count taken after the scan, because the scan itself had already connected
    // to this device.
    EXPECT_EQ(otherSsi.connections(), otherContacts) << "the other device was connected to";
}

TEST_F(ConnectDialogTest, SelectionFollowsRemoveDisconnectAndClear) {
    c->setAddressText("10.0.0.1");
    c->addManualTerminal();
    c->setAddressText("10.0.0.2");
    c->addManualTerminal();
    test::Driver::settle();
    ASSERT_EQ(holder->state().terminals.size(), 2);
    ASSERT_EQ(c->selectedTerminal()->host, "10.0.0.2");

    // Removing another keeps the selection; cancelling the confirmation removes nothing.
    answered(c->runRemove(holder->state().terminals[0]), false);
    EXPECT_EQ(holder->state().terminals.size(), 2);
    answered(c->runRemove(holder->state().terminals[0]), true);
    test::Driver::settle();
    EXPECT_EQ(holder->state().terminals.size(), 1);
    EXPECT_TRUE(c->hasSelection());
    // Entry 0 is now the selected terminal itself, so the selection has to go with it.
    answered(c->runRemove(holder->state().terminals[0]), true);
    test::Driver::settle();
    EXPECT_FALSE(c->hasSelection());

    // A selected terminal that is not the connected one offers Connect.
    connectSsi();
    c->setAddressText("10.0.0.3");
    c->addManualTerminal();
    EXPECT_EQ(c->panelActions(), PosTerminalConnectController::Connect);
    EXPECT_FALSE(c->selected().value("connected").toBool());

    // Disconnect clears the selection, also when the link is already down.
    c->selectTerminal(0);
    driver.driveVoid(c->runDisconnect());
    EXPECT_FALSE(c->hasSelection());
    EXPECT_FALSE(holder->state().connectedTerminal);
    // The link went down with the call before, so this second round covers a disconnect that has
    // nothing to close.
    c->selectTerminal(0);
    driver.driveVoid(c->runDisconnect());
    EXPECT_FALSE(c->hasSelection());

    c->selectTerminal(0);
    answered(c->runClearAll(), true);
    EXPECT_FALSE(c->hasSelection());
    EXPECT_TRUE(holder->state().terminals.isEmpty());
    EXPECT_TRUE(logged("✅ All terminals cleared"));
}

TEST_F(ConnectDialogTest, TheLogKeepsTheLast100Lines) {
    for (int i = 1; i <= 101; ++i) c->addLog(QStringLiteral("line %1").arg(i));
    ASSERT_EQ(c->logs().size(), 100);
    EXPECT_TRUE(c->logs().first().endsWith("] line 2"));
    EXPECT_TRUE(c->logs().last().endsWith("] line 101"));
    // Once closed, nothing more is added.
    c->close();
    c->addLog(QStringLiteral("late"));
    EXPECT_TRUE(c->logs().last().endsWith("] line 101"));
}

TEST_F(ConnectDialogTest, ARefundTypedWithACommaGoesOutInKopecksAfterThePin) {
    connectSsi();
    // The values stand in the order of the prompt's fields: amount, RRN, authorisation code. The
    // spaces have to be trimmed, and one of the last two codes is enough.
    answered(c->runRefund(), true, {" 12,50 ", "", " AUTH1 "});
    EXPECT_EQ(pinsAsked, 1);
    EXPECT_EQ(lastPurpose, translate("pinPidtverdzhennya.dlyaRuchnoyiOperatsiyi"));
    QJsonObject refund;
    // Goes through all requests because connecting has already sent others; if there were several
    // refunds, the last would be kept.
    for (const QJsonObject& r : ssi.requests())
        if (r.value("method") == "Refund") refund = r;
    ASSERT_FALSE(refund.isEmpty()) << "no refund reached the terminal";
    const QJsonObject params = refund.value("params").toObject();
    // The amount travels as text in kopecks: "12,50" is read as 12.5 and sent as "1250".
    EXPECT_EQ(params.value("transAmount").toString(), "1250");
    EXPECT_FALSE(params.contains("rrn")) << "an empty RRN was sent";
    EXPECT_TRUE(logged("↩️ SSI Refund 12.5, rrn=, auth=AUTH1"));
}

TEST_F(ConnectDialogTest, RefusedInputOrARefusedPinSendsNothing) {
    connectSsi();
    struct Row {
        const char* name;
        QStringList values;
        bool pin;
        // Input the operation itself turns down raises a toast; a refused PIN or a void without an
        // invoice number ends quietly.
        bool failureShown;
        // Chooses the operation: true runs a refund with three values, false a void with one.
        bool refund;
        // Set where the amount is at fault, which adds the reason to the toast. The row without
        // RRN and code fails too, but shows only the general text.
        bool amountRefused = false;
    };
    const Row rows[] = {
        {"zero", {"0", "R1", "A1"}, true, true, true, true},
        {"negative", {"-5", "R1", "A1"}, true, true, true, true},
        {"not a number", {"ten", "R1", "A1"}, true, true, true, true},
        {"a fraction of a kopeck", {"0.004", "R1", "A1"}, true, true, true, true},
        {"beyond any sale", {"1e20", "R1", "A1"}, true, true, true, true},
        {"no rrn and no auth code", {"10", "", ""}, true, true, true},
        {"pin refused", {"10", "R1", "A1"}, false, false, true},
        {"void without invoice", {""}, true, false, false},
        {"void with pin refused", {"000123"}, false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The quiet rows expect an empty toast, so the one from the row before has to be cleared
        // first.
        ToastNotification::dismiss();
        pinAllowed = row.pin;
        answered(row.refund ? c->runRefund() : c->runVoid(), true, row.values);
        test::Driver::settle();
        const QString failure = row.amountRefused
                                    ? translate("posTerminal.operationFailed") + ": " + translate("posTerminal.invalidAmount")
                                    : translate("posTerminal.operationFailed");
        EXPECT_EQ(toast(), row.failureShown ? failure : QString());
        // The fake's record grows over the whole loop, so once a money request slips out, this
        // fails for that row and for each one after it.
        EXPECT_EQ(moneyMethods(), QStringList()) << "a money request went out";
    }
    // Cancelling the input asks nothing more.
    const int asked = pinsAsked;
    // The rows above have already asked for PINs, so the count is compared with its value just
    // before and not with zero.
    answered(c->runVoid(), false);
    EXPECT_EQ(pinsAsked, asked);
}

TEST_F(ConnectDialogTest, AVoidWithoutAVerdictShowsTheUnknownOutcomeAndIsAudited) {
    connectSsi();
    // Installed after connecting, so that it holds only what the void writes.
    test::LogCapture log;
    ssi.onMethod("Void", FakeSsiTerminal::closeConnection());
    // The status requests after the lost void fail as well. With the fixture's S00 answer the
    // terminal would still be reachable and the outcome could look settled.
    for (int i = 0; i < 3; ++i) ssi.onMethod("GetStatus", FakeSsiTerminal::closeConnection());
    answered(c->runVoid(), true, {"000123"});
    EXPECT_EQ(toast(), translate("posTerminal.operationFailed") + ": " + translate("posTerminal.outcomeUnknownTitle"));
    // A void carries no sum, so its invoice number stands in the audit line where a refund has its
    // amount.
    EXPECT_TRUE(log.contains("Void by hand: terminal " + ssiDevice().id + ", amount invoice 000123, staff Olena Test, outcome unknown"));
}

TEST_F(ConnectDialogTest, SsiReportsShowTheirRowsAnEmptyBatchOrTheFailure) {
    connectSsi();
    // Cancelling the close-day confirmation sends no report.
    answered(c->runTotalReport(), false);
    EXPECT_FALSE(ssi.methods().contains("ZReport"));

    // Counts and sums come as text, and here isBatchEmpty does too; the second reply below sends
    // it as a real boolean, so both forms have to be understood.
    ssi.onMethod("GetLastReport", FakeSsiTerminal::answer(FakeSsiTerminal::reply(
                                      "GetLastReport", QJsonObject{{"totalSaleCount", "3"}, {"totalSaleAmount", "30050"},
                                                                   {"isBatchEmpty", "false"}})));
    // Started and not driven: the operation waits at the report prompt until the test answers it.
    auto running = driver.start(test::asBool(c->runXReport()));
    ASSERT_TRUE([&] {
        // The report takes several exchanges with waits between them that run on the fake clock,
        // so every round has to move that clock on as well as settle the events. The bound keeps a
        // missing prompt from hanging the test.
        for (int i = 0; i < 4000 && c->promptKind() != PosTerminalConnectController::Report; ++i) {
            test::Driver::settle();
            clock.advance(50);
        }
        return c->promptKind() == PosTerminalConnectController::Report;
    }());
    EXPECT_EQ(c->promptTitle(), translate("posTerminal.xReport"));
    // Three rows appear although the reply names only the sales, so totals that are absent still
    // get their row.
    ASSERT_EQ(c->reportRows().size(), 3);
    // The count and the sum share one value: 3 sales and 30050 kopecks are shown as 300.50.
    EXPECT_EQ(c->reportRows()[0].toMap().value("value").toString(), QStringLiteral("3  \u00B7  300.50"));
    EXPECT_TRUE(logged("✅ report: sales 3 / 300.50"));
    // The operation is still suspended at the prompt, so it has to be answered before finish can
    // see it end.
    c->answerPrompt(true);
    driver.finish(running);

    ssi.onMethod("GetLastReport", FakeSsiTerminal::answer(FakeSsiTerminal::reply("GetLastReport", QJsonObject{{"isBatchEmpty", true}})));
    running = driver.start(test::asBool(c->runXReport()));
    for (int i = 0; i < 4000 && c->promptKind() != PosTerminalConnectController::Report; ++i) {
        test::Driver::settle();
        clock.advance(50);
    }
    // An empty batch still opens the report prompt, but with a sentence in place of rows, so the
    // user can tell it from a failure.
    EXPECT_EQ(c->promptText(), translate("posTerminal.reportEmpty"));
    EXPECT_TRUE(c->reportRows().isEmpty());
    c->answerPrompt(true);
    driver.finish(running);

    ssi.onMethod("XReport", FakeSsiTerminal::answer(FakeSsiTerminal::errorReply("XReport", "E7", "batch locked")));
    ToastNotification::dismiss();
    // Driven straight to its end, since a failed report shows a toast and opens no prompt to
    // answer.
    driver.driveVoid(c->runXReport());
    EXPECT_TRUE(toast().startsWith(translate("posTerminal.operationFailed") + ": ")) << toast().toStdString();
    // The 2 stands for the colon and space, so a longer toast means that a cause really follows
    // them.
    EXPECT_GT(toast().size(), translate("posTerminal.operationFailed").size() + 2);
}

// The sheet on screen: list, a connected SSI terminal with its reports, and the report prompt.
TEST_F(ConnectDialogTest, TheSheetLoadsWithoutWarningsAndShowsTheConnectedTerminal) {
    QmlWarnings warnings;  // QML's own (the terminal service logs its own)
    connectSsi();
    {
        // The inner block destroys the window and the sheet before the warnings are read, so those
        // written during teardown count too.
        SheetOnScreen on(QSize(1280, 720));
        ASSERT_TRUE(on.exposed && on.sheet && on.shown) << on.error.toStdString();
        QQuickView& view = on.view;
        QObject* sheet = on.sheet.get();
        PosTerminalConnectController* shown = on.shown;
        // This is the sheet's own controller and not the fixture's. Bound to the same holder, it
        // sees the terminal connected above. The PIN callback refuses, which does not matter, as
        // nothing here moves money.
        shown->bind(*holder, service, [](QString) -> QCoro::Task<bool> { co_return false; }, [] { return QString(); });
        shown->selectTerminal(0);
        shown->toggleDebugLogs();
        QMetaObject::invokeMethod(sheet, "open");
        ASSERT_TRUE(test::waitOpened(sheet));
        // The controller hears of the opening once the sheet is open.
        (void)QTest::qWaitFor([&] { return shown->panelActions() == PosTerminalConnectController::Reports; }, test::kWaitBoundMs);
        EXPECT_EQ(shown->panelActions(), PosTerminalConnectController::Reports);
        EXPECT_EQ(settledFaults(view), "");
        // The selected terminal's name is shown whole where the panel has room for it.
        QQuickItem* name = test::findShown(view.contentItem(), QStringLiteral("terminalSelectedName"));
        ASSERT_TRUE(name);
        EXPECT_EQ(name->property("text").toString(), ssiDevice().name);
        // Text cut with an ellipsis still returns its full string, so the check on the text alone
        // would miss a shortened name.
        EXPECT_FALSE(name->property("truncated").toBool());
        test::saveScreenshot(view, QStringLiteral("terminal_dialog"));
        auto report = driver.start(test::asBool(shown->runXReport()));
        for (int i = 0; i < 4000 && shown->promptKind() != PosTerminalConnectController::Report; ++i) {
            test::Driver::settle();
            clock.advance(50);
        }
        ASSERT_TRUE(test::waitOpened(sheet->findChild<QObject*>(QStringLiteral("terminalPrompt"))));
        EXPECT_EQ(settledFaults(view), "");
        test::saveScreenshot(view, QStringLiteral("terminal_report"));
        shown->answerPrompt(true);
        driver.finish(report);
        shown->close();
        // Waits for the closing to end, so that the sheet is not destroyed halfway through it.
        EXPECT_TRUE(test::waitClosed(sheet));
    }
    EXPECT_TRUE(warnings.caught().isEmpty()) << warnings.caught().join(u'\n').toStdString();
}

// The sheet on a phone and on a till's screen: below 600 px one pane at a time (the list, then
// the picked terminal with a way back), beside each other above; no two controls lie over each
// other, no label is cut, and every control is inside the window with a finger's room.
TEST_F(ConnectDialogTest, EveryControlIsWholeAndApartOnAPhoneAndOnATill) {
    // Lives across both sizes, so the check at the end covers the phone and the till together.
    QmlWarnings warnings;
    connectSsi();
    const struct {
        const char* name;
        QSize size;
        bool onePane;
    } cases[] = {
        {"phone", {360, 740}, true},
        {"till", {1280, 720}, false},
    };
    // Inside this loop c is the case and hides the fixture's controller of the same name; the
    // sheet's controller is reached through shown.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new window and sheet for each size, so no selection or open pane carries over from the
        // phone to the till.
        SheetOnScreen on(c.size);
        ASSERT_TRUE(on.exposed && on.sheet && on.shown) << on.error.toStdString();
        QQuickView& view = on.view;
        QObject* sheet = on.sheet.get();
        PosTerminalConnectController* shown = on.shown;
        shown->bind(*holder, service, [](QString) -> QCoro::Task<bool> { co_return false; }, [] { return QString(); });
        QMetaObject::invokeMethod(sheet, "open");
        ASSERT_TRUE(test::waitOpened(sheet));
        // Gives null for an item that is not shown, which is how the checks below tell which pane
        // is on screen.
        const auto item = [&](const char* name) { return test::findShown(view.contentItem(), QString::fromLatin1(name)); };
        // Waits until everything lies inside the window, takes the screenshot, then joins the
        // results of four checks. An empty string means no faults, so missing content has to
        // return a text of its own or it would pass.
        const auto faults = [&](const QString& shot) {
            (void)QTest::qWaitFor([&] { return test::boundsFaults(view).isEmpty(); }, 20000);
            test::saveScreenshot(view, shot);
            QQuickItem* content = item("terminalSheetContent");
            if (!content) return std::string("no content");
            return (test::overlapFaults(*content) + test::cutFaults(*content) + test::boundsFaults(view) + test::touchFaults(view))
                .join(u'\n')
                .toStdString();
        };

        // The list: on a phone alone, with the manual entry whole below it.
        ASSERT_TRUE(item("terminalList"));
        // One comparison serves both sizes: on the phone the panel must be absent, on the till it
        // must be there. The checks after the tap work the same way.
        EXPECT_EQ(item("terminalConfigPanel") == nullptr, c.onePane);
        EXPECT_TRUE(item("terminalAddress"));
        EXPECT_TRUE(item("terminalAdd"));
        EXPECT_EQ(faults(QStringLiteral("terminal_sheet_list_") + QString::fromLatin1(c.name)), "");

        // A tap on the terminal: on a phone its pane takes the sheet, with a way back to the list.
        QQuickItem* row = item("terminalRow");
        ASSERT_TRUE(row);
        // The click needs window coordinates, so the point inside the row is mapped to the scene
        // first. A real click also proves that nothing lies over the row there.
        QTest::mouseClick(&view, Qt::LeftButton, {}, row->mapToScene(QPointF(row->width() / 3, row->height() / 2)).toPoint());
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown->hasSelection(); }, 20000));
        (void)QTest::qWaitFor([&] { return item("terminalConfigPanel") != nullptr; }, test::kWaitBoundMs);
        // On failure the three values printed tell whether the sheet took itself for narrow and
        // whether it meant to show the terminal's pane.
        ASSERT_TRUE(item("terminalConfigPanel")) << sheet->property("terminalShown").toBool() << sheet->property("narrow").toBool() << sheet->property("terminalPane").toBool();
        EXPECT_EQ(item("terminalList") == nullptr, c.onePane);
        EXPECT_EQ(item("terminalBackToList") != nullptr, c.onePane);
        for (const char* button : {"terminalStatusButton", "terminalPing", "terminalXReport", "terminalTotalReport", "terminalDisconnect"})
            EXPECT_TRUE(item(button)) << button;
        EXPECT_EQ(faults(QStringLiteral("terminal_sheet_terminal_") + QString::fromLatin1(c.name)), "");

        // Only the single-pane layout has a way back to try; on the till the list never left the
        // screen.
        if (c.onePane) {
            QQuickItem* back = item("terminalBackToList");
            ASSERT_TRUE(back);
            QTest::mouseClick(&view, Qt::LeftButton, {}, back->mapToScene(QPointF(back->width() / 2, back->height() / 2)).toPoint());
            EXPECT_TRUE(QTest::qWaitFor([&] { return item("terminalList") != nullptr; }, 20000));
            EXPECT_FALSE(item("terminalConfigPanel"));
        }
        shown->close();
        EXPECT_TRUE(test::waitClosed(sheet));
    }
    EXPECT_TRUE(warnings.caught().isEmpty()) << warnings.caught().join(u'\n').toStdString();
}

}  // namespace
}  // namespace quenla
