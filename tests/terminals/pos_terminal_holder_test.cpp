/*
 * Runs the terminal holder against a real terminal service and a real box store in a temporary
 * directory, with fake terminals on loopback ports and a clock that the tests move by hand. A test
 * saves terminals first and then calls make(), which builds the holder and lets it load them;
 * connects, purchases and searches are then driven to their end and judged by the holder's state,
 * the stored JSON and what the fakes received. The fakes, the service and the `published` counter
 * are shared through the fixture, so their counts grow during a test and are compared with an
 * earlier reading. Work that has to be seen halfway is started with driver.start and ended with
 * driver.finish.
 */
#include "presentation/providers/pos_terminal_provider.h"
#include "presentation/providers/report_providers.h"

#include "boxstore/failing_box.h"
#include "core/utils/detached_task.h"
#include "presentation/screens/home/home_screen_controller.h"
#include "data/datasources/local/box_store_service.h"
#include "services/terminals/one_shot_signal.h"
#include "terminals/fake_bank_terminal.h"
#include "support/log_capture.h"
#include "terminal_rig.h"

#include <QCoroSignal>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quenla {
namespace {

using test::FakeSsiTerminal;

// The real store, whose first read can be held back.
class HeldStore final : public PosTerminalLocalDataSource {
public:
    // Holds the inner store by reference, so the inner store has to outlive this wrapper and any
    // read still running through it.
    explicit HeldStore(PosTerminalLocalDataSourceImpl& inner) : _inner(inner) {}
    // Has to be set before make(), because the holder's first read already passes through here.
    bool holdLoad = false;
    std::shared_ptr<OneShotSignal> release = std::make_shared<OneShotSignal>();

    QCoro::Task<QList<PosTerminalDevice>> getSavedTerminals() override {
        // The copy lives in the coroutine frame, so the signal stays alive for the whole wait even
        // if `release` is replaced meanwhile.
        std::shared_ptr<OneShotSignal> gate = release;
        // A wait on a Qt signal sees only emissions still to come, so a read begun after the
        // release has to skip it or it would hang.
        if (holdLoad && !gate->isDone()) co_await qCoro(gate.get(), &OneShotSignal::done);
        QCoro::Task<QList<PosTerminalDevice>> reading = _inner.getSavedTerminals();
        QList<PosTerminalDevice> saved = co_await std::move(reading);
        co_return saved;
    }
    // Writes go straight through, held or not, so a test can delay the load without delaying a
    // save.
    QCoro::Task<void> saveTerminal(PosTerminalDevice terminal) override { return _inner.saveTerminal(std::move(terminal)); }
    QCoro::Task<void> removeTerminal(QString id) override { return _inner.removeTerminal(std::move(id)); }
    QCoro::Task<void> clearAllTerminals() override { return _inner.clearAllTerminals(); }

private:
    PosTerminalLocalDataSourceImpl& _inner;
};

// Builds the result a fake SSI terminal reports. The amount is fixed at 1250 hundredths, matching
// the 12.5 that the purchase test charges, and `uid` has to equal the id the holder gives that
// purchase. The pan is the text that test later looks for in the log.
QJsonObject purchaseResult(const QString& word, const QString& uid) {
    return QJsonObject{{"transactionResult", word}, {"responseCode", "00"},  {"originalTrnName", "Purchase"},
                       {"transactionUid", uid},     {"authCode", "A1"},      {"rrn", "R1"},
                       {"transAmount", "1250"},     {"pan", "0000111122223333"}};
}

// Fixture for the holder tests. It opens an empty store but builds no holder, because each test
// first decides what is saved and whether the load is held.
class HolderTest : public ::testing::Test {
public:
    HolderTest() {
        for (FakeSsiTerminal* fake : {&a, &b}) {
            // Standing answers for both fakes. A reply queued later with onMethod is used up by
            // one request, after which these apply again, so one row's fault does not leak into
            // the next.
            fake->alwaysOnMethod("GetMerchantList",
                                 FakeSsiTerminal::answer(FakeSsiTerminal::reply(
                                     "GetMerchantList", QJsonObject{{"merchantList", QJsonArray{QJsonObject{{"merchantId", "M1"}}}}})));
            fake->alwaysOnMethod("GetStatus", FakeSsiTerminal::status("S00"));
        }
        // The service gets the mapped network before any holder exists; the search and terminal id
        // tests then fill the same shared object through `net`.
        service.setNetwork(net);
        boxes.init();
        boxes.openBoxes();
    }
    ~HolderTest() override {
        // The listener is cancelled first so that teardown is not counted, then the holder goes
        // while the service and the store still exist. The last settle lets work it left behind
        // finish before the members are destroyed.
        sub.cancel();
        holder.reset();
        test::Driver::settle();
    }

    // The port decides which fake answers, while the id decides the list entry and the box key, so
    // two devices with different ids may share one fake. The name becomes "Till " plus the id,
    // which the report and log checks rely on.
    static PosTerminalDevice ssi(const QString& id, quint16 port,
                                 PosTerminalConnectionType type = PosTerminalConnectionType::network) {
        PosTerminalDevice d;
        d.id = id;
        d.name = QStringLiteral("Till ") + id;
        d.provider = PosTerminalProvider::ssi;
        d.connectionType = type;
        d.host = QStringLiteral("127.0.0.1");
        d.port = port;
        return d;
    }
    // Call after saving the terminals a test needs: the load runs during the settle and does not
    // look at later saves. Listening begins after construction, so states published inside the
    // constructor are not counted. With a held load it returns while the list is still unread.
    void make() {
        holder = std::make_unique<PosTerminalNotifier>(service, store);
        sub = holder->listen([this](const PosTerminalState&, const PosTerminalState&) { ++published; });
        test::Driver::settle();
    }
    const PosTerminalState& st() const { return holder->state(); }
    std::shared_ptr<boxstore::Box> box() { return boxes.getBox(QStringLiteral("pos_terminals")); }
    // Emits the service's signal by hand, with no socket involved, and settles so that the holder
    // has handled it before the next check.
    void event(const QString& id, bool connected, std::optional<QString> reason = std::nullopt) {
        emit service.connectionStatus({id, connected, std::move(reason)});
        test::Driver::settle();
    }
    // Returns a pointer into the list inside the holder's current state, so use it at once: the
    // next published state can leave it dangling. It is null when the id is not listed.
    const PosTerminalDevice* listed(const QString& id) const {
        for (const PosTerminalDevice& d : st().terminals)
            if (d.id == id) return &d;
        return nullptr;
    }

    // Members are destroyed from the bottom up, so the order matters: the driver refers to the
    // clock, the stores to the boxes, and the holder to the service and the store, and each is
    // declared after what it uses.
    test::FakeClock clock;
    test::Driver driver{clock};
    QTemporaryDir dir;
    BoxStoreService boxes{{dir.filePath("support"), dir.filePath("documents")}};
    PosTerminalLocalDataSourceImpl saved{boxes};
    HeldStore store{saved};
    FakeSsiTerminal a;
    FakeSsiTerminal b;
    std::shared_ptr<test::MappedNetwork> net = std::make_shared<test::MappedNetwork>();
    PosTerminalService service;
    std::unique_ptr<PosTerminalNotifier> holder;
    state::Subscription sub;
    // Grows through the whole test. Most checks take a reading, cause an event and compare, which
    // shows whether that event published a state.
    int published = 0;
};

TEST_F(HolderTest, ConnectSwitchesTerminalsAndOnlyTheConnectedIdMovesConnectedTerminal) {
    // The two terminals sit on different fakes, so the link dropped by a switch can be seen on the
    // device side as well as in the state.
    saved.save(ssi("a", a.port()));
    saved.save(ssi("b", b.port()));
    make();
    ASSERT_TRUE(st().isInitialized);
    ASSERT_EQ(st().terminals.size(), 2);

    EXPECT_TRUE(driver.drive(holder->connect(ssi("a", a.port()))));
    ASSERT_TRUE(st().connectedTerminal);
    EXPECT_EQ(st().connectedTerminal->status, PosTerminalStatus::connected);
    EXPECT_TRUE(st().connectedTerminal->lastConnected);
    // Compares the whole JSON, so the saved copy has to carry the new status and lastConnected
    // too. That date is what a later start chooses its terminal by.
    EXPECT_EQ(box()->get("a"), st().connectedTerminal->toJson()) << "the connected copy was not saved";
    EXPECT_EQ(listed("a")->status, PosTerminalStatus::connected);
    EXPECT_EQ(listed("b")->status, PosTerminalStatus::disconnected);

    // Switching drops the first terminal's link in the service.
    EXPECT_TRUE(driver.drive(holder->connect(ssi("b", b.port()))));
    // The closed socket reaches the fake through the event loop, so the check on the device side
    // needs this settle.
    test::Driver::settle();
    EXPECT_FALSE(a.clientConnected()) << "the previous terminal's link stayed open";
    EXPECT_FALSE(service.isConnected(ssi("a", a.port())));
    EXPECT_EQ(st().connectedTerminal->id, "b");
    EXPECT_EQ(listed("a")->status, PosTerminalStatus::disconnected);
    EXPECT_EQ(listed("b")->status, PosTerminalStatus::connected);

    // Another terminal's connected event shows in its list entry only.
    event("a", true);
    EXPECT_EQ(st().connectedTerminal->id, "b");
    EXPECT_EQ(listed("a")->status, PosTerminalStatus::connected);
    // Read after the event for "a", which did change a list entry. From here b is already
    // connected and "unknown" matches no terminal, so neither event has anything to change.
    const int before = published;
    event("b", true);
    event("unknown", true);
    EXPECT_EQ(published, before) << "an event for the terminal already connected published a state";

    // An unlisted terminal is connected and saved but not listed.
    EXPECT_TRUE(driver.drive(holder->connect(ssi("c", a.port()))));
    EXPECT_EQ(st().connectedTerminal->id, "c");
    EXPECT_EQ(st().terminals.size(), 2);
    // The box is keyed by terminal id, so a new key appears there while the list in the state
    // stays at two entries.
    EXPECT_TRUE(box()->contains("c"));

    // A refused switch leaves no terminal connected, not one whose link was dropped.
    b.onMethod("PingDevice", FakeSsiTerminal::answer(FakeSsiTerminal::errorReply("PingDevice", "E1", "busy")));
    EXPECT_FALSE(driver.drive(holder->connect(ssi("b", b.port()))));
    EXPECT_EQ(st().error, "Failed to connect to terminal");
    EXPECT_FALSE(st().connectedTerminal);
    EXPECT_FALSE(st().isConnecting);
}

// A terminal added with the default bank where the device speaks another protocol (the demo's
// SSI terminal) takes the connection and never answers the bank's ping: it is not connected,
// shown so, and not dialled again behind the screens, where a later answer would show it
// connected with no payment going to it. Removing a terminal the service still keeps lets it go.
TEST_F(HolderTest, ATerminalThatNeverAnsweredIsNotConnectedNorDialledAgain) {
    // The port belongs to the SSI fake while the provider is set to a bank below; that mismatch is
    // what leaves the ping without an answer.
    PosTerminalDevice wrongBank = ssi("privatbank_127.0.0.1", a.port());
    wrongBank.provider = PosTerminalProvider::privatbank;
    saved.save(wrongBank);
    make();
    EXPECT_FALSE(driver.drive(holder->connect(wrongBank)));
    EXPECT_FALSE(st().connectedTerminal);
    ASSERT_TRUE(listed(wrongBank.id));
    EXPECT_NE(listed(wrongBank.id)->status, PosTerminalStatus::connected);
    EXPECT_EQ(st().error, "Failed to connect to terminal");
    EXPECT_FALSE(service.isConnected(wrongBank));
    EXPECT_FALSE(service.isAutoReconnectActive(wrongBank)) << "still dialled behind the screens";
    // Read after the failed connect, so only later dials would raise it. The loop below moves the
    // clock 400 times by 50, which is 20000 in all, in steps small enough that a timer armed in
    // one can come due in a later one.
    const int dialled = a.connections();
    for (int i = 0; i < 400; ++i) {
        test::Driver::settle();
        clock.advance(50);
    }
    EXPECT_EQ(a.connections(), dialled);
    EXPECT_NE(listed(wrongBank.id)->status, PosTerminalStatus::connected);

    // The same device added as what it is connects.
    EXPECT_TRUE(driver.drive(holder->connect(ssi("a", a.port()))));
    EXPECT_EQ(st().connectedTerminal->id, "a");

    // A bank terminal being dialled when it is removed is let go with it.
    test::FakeBankTerminal quiet(test::FakeBankTerminal::Dialect::nul);
    // The device accepts the connection but says nothing, which keeps the connect below pending
    // long enough to remove the terminal in the middle of it.
    quiet.setSilent(true);
    PosTerminalDevice dialling = ssi("pumb_quiet", quiet.port());
    dialling.provider = PosTerminalProvider::pumb;
    driver.driveVoid(holder->addTerminal(dialling));
    // Started rather than driven, because driving would run the connect to its end before the
    // removal could happen.
    auto connecting = driver.start(holder->connect(dialling));
    // Waits for the service to be dialling, for at most 200 steps of 10. The assertion after the
    // loop turns a timeout into a failure instead of testing the removal too early.
    for (int i = 0; i < 200 && !service.isAutoReconnectActive(dialling); ++i) {
        test::Driver::settle();
        clock.advance(10);
    }
    ASSERT_TRUE(service.isAutoReconnectActive(dialling));
    driver.driveVoid(holder->removeTerminal(dialling));
    // The pending connect has to end with false once its terminal is removed; left waiting, it
    // would keep its caller suspended.
    EXPECT_FALSE(driver.finish(connecting));
    EXPECT_FALSE(service.isAutoReconnectActive(dialling));
    EXPECT_FALSE(listed(dialling.id));
}

// The reports screen sees the holder's connected terminal and asks it for its reports.
TEST_F(HolderTest, TheReportsScreenFollowsTheConnectedTerminal) {
    saved.save(ssi("a", a.port()));
    make();
    state::ProviderContainer container;
    // The fixture's unique_ptr owns the holder, so the container gets a shared_ptr with an empty
    // deleter; a normal one would delete the holder twice. The container is local and goes before
    // the fixture tears the holder down.
    container.overrideWith(posTerminalProvider, std::shared_ptr<PosTerminalNotifier>(holder.get(), [](auto*) {}));
    // Read before the connect, so the later checks show the reports following a change and not
    // just starting with the right value.
    TerminalReports& reports = container.read(terminalReportsProvider);
    EXPECT_FALSE(reports.state().connectedTerminal);

    EXPECT_TRUE(driver.drive(holder->connect(ssi("a", a.port()))));
    EXPECT_EQ(reports.state().connectedTerminal, QStringLiteral("Till a"));
    // The report's own result is not judged here. A longer list of received methods is enough to
    // show that the request went through the holder to the device.
    const qsizetype before = a.methods().size();
    driver.drive(reports.generateXReport());
    ASSERT_GT(a.methods().size(), before) << "the X report never reached the terminal";

    driver.driveVoid(holder->disconnect());
    EXPECT_FALSE(reports.state().connectedTerminal);
}

// The drop and the return are emitted by hand while the link to the fake stays open, so what is
// tested is how the holder turns these events into state, not the redialling itself.
TEST_F(HolderTest, ADropKeepsTheTerminalConnectingUntilItsReconnection) {
    make();
    EXPECT_TRUE(driver.drive(holder->connect(ssi("a", a.port()))));
    const QDateTime first = *st().connectedTerminal->lastConnected;

    event("a", false, QStringLiteral("link lost"));
    // The terminal stays in place during the drop, with its reason as the error, so the screens
    // can show it as connecting until the event for its return arrives.
    ASSERT_TRUE(st().connectedTerminal);
    EXPECT_EQ(st().connectedTerminal->status, PosTerminalStatus::connecting);
    EXPECT_EQ(st().error, "link lost");

    const int before = published;
    event("b", false, QStringLiteral("other"));
    EXPECT_EQ(published, before);

    // Without moving the clock, the reconnection could be stamped with the same time as the first
    // connection and the last check could not tell them apart.
    clock.advance(60000);
    event("a", true);
    EXPECT_EQ(st().connectedTerminal->status, PosTerminalStatus::connected);
    EXPECT_EQ(st().error, std::nullopt);
    EXPECT_NE(st().connectedTerminal->lastConnected, first);
}

// Runs four purchases one after another on one connected terminal, so each row starts with the
// previous row's outcome still in the state. That is what makes the question of which ticket an
// outcome belongs to meaningful.
TEST_F(HolderTest, PurchaseOutcomeBelongsOnlyToItsTicket) {
    make();
    test::LogCapture log;
    const PosTerminalPurchaseResponse none = driver.drive(holder->purchase(12.5, QStringLiteral("T1")));
    EXPECT_EQ(none.errorMessage, "No terminal connected");
    // A purchase without a terminal is refused through its return value alone: no state is
    // published, so listeners see nothing.
    EXPECT_EQ(published, 0);

    EXPECT_TRUE(driver.drive(holder->connect(ssi("a", a.port()))));
    struct Row {
        const char* name;
        std::optional<QString> ticket;
        const char* outcome;  // APPROVED, DECLINED or unknown
    };
    const Row rows[] = {
        {"approved", QStringLiteral("T1"), "APPROVED"},
        {"declined", QStringLiteral("T2"), "DECLINED"},
        {"unknown", QStringLiteral("T3"), "unknown"},
        {"no ticket number", std::nullopt, "APPROVED"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Rebuilds the id the holder will give the purchase: ticket T1 at clock time 1000 gives
        // "quenla-T1-1000", and a sale without a ticket has "bez-cheka" in the middle. This works
        // because the fake clock does not move between here and the start of the purchase.
        const QString uid = QStringLiteral("quenla-") + row.ticket.value_or(QStringLiteral("bez-cheka")) + u'-' +
                            QString::number(clock.now().toMSecsSinceEpoch());
        const QString outcome = QString::fromLatin1(row.outcome);
        if (outcome == "unknown") {
            // Closing the link on the purchase and on the three status requests after it leaves
            // the holder with no verdict, so the outcome has to be unknown rather than declined.
            a.onMethod("Purchase", FakeSsiTerminal::closeConnection());
            for (int i = 0; i < 3; ++i) a.onMethod("GetStatus", FakeSsiTerminal::closeConnection());
        } else {
            // Both result requests are given the same verdict, so the row does not depend on which
            // of them is used to fetch it.
            a.onMethod("GetResultByUid", FakeSsiTerminal::answer(FakeSsiTerminal::reply("GetResultByUid", purchaseResult(outcome, uid))));
            a.onMethod("GetLastResult", FakeSsiTerminal::answer(FakeSsiTerminal::reply("GetLastResult", purchaseResult(outcome, uid))));
        }
        auto running = driver.start(holder->purchase(12.5, row.ticket));
        // While it runs, the earlier outcome belongs to no ticket.
        EXPECT_TRUE(st().isProcessing);
        // In the second row, for example, the state still follows T1's approval; while T2 runs,
        // neither T1, T2 nor a sale without a number may claim an outcome.
        for (const auto& number : {std::optional<QString>(), std::optional<QString>("T1"), std::optional<QString>("T2")})
            EXPECT_FALSE(purchaseBelongsTo(st(), number));

        const PosTerminalPurchaseResponse r = driver.finish(running);
        EXPECT_EQ(r.success, outcome == "APPROVED") << r.toString().toStdString();
        EXPECT_EQ(outcomeUnknown(r), outcome == "unknown");
        EXPECT_FALSE(st().isProcessing);
        EXPECT_EQ(st().lastPurchaseResponse, r);
        // A failure copies its message into the state's error, and an approval clears what an
        // earlier row left there.
        EXPECT_EQ(st().error, r.success ? std::nullopt : r.errorMessage);
        EXPECT_TRUE(purchaseBelongsTo(st(), row.ticket));
        EXPECT_FALSE(purchaseBelongsTo(st(), QStringLiteral("T9")));
        // A sale without a ticket number matches only a purchase made without one: false for T1,
        // T2 and T3, true for the last row.
        EXPECT_EQ(purchaseBelongsTo(st(), std::nullopt), !row.ticket.has_value());

        // A stray "Purchase" message from the terminal changes nothing.
        const int before = published;
        holder->messageReceived(QStringLiteral("Purchase"));
        EXPECT_EQ(published, before);
    }
    // Amounts travel as text in hundredths, so 12.5 becomes "1250".
    EXPECT_TRUE(a.payloads().first(5).join().contains(R"("transAmount":"1250")")) << "12.5 did not go out as 12.50";
    EXPECT_TRUE(log.contains("PosTerminalNotifier: Received message - Purchase"));
    // The terminal's card data never reaches the log.
    EXPECT_FALSE(log.lines().join('\n').contains("0000111122223333"));
}

TEST_F(HolderTest, AutoConnectWaitsForASlowLoadAndTriesOnlyNetworkTerminals) {
    test::LogCapture log;
    // Connected before: the bluetooth and usb ones last, then the network one.
    const auto connectedAt = [](PosTerminalDevice d, int day) {
        // Only the day differs, so it alone orders the terminals. Day 3 for bluetooth and usb
        // beats day 2 for the network one, which shows that they are passed over for their
        // connection type and not for their date.
        d.lastConnected = QDateTime(QDate(2024, 4, day), QTime(9, 0));
        return d;
    };
    saved.save(connectedAt(ssi("a_bt", a.port(), PosTerminalConnectionType::bluetooth), 3));
    saved.save(connectedAt(ssi("b_usb", a.port(), PosTerminalConnectionType::usb), 3));
    // It has no connection date and a port that was just given up, so it is neither a choice nor
    // able to answer.
    saved.save(ssi("c_gone", test::freedPort()));
    saved.save(connectedAt(ssi("d_ok", b.port()), 2));
    store.holdLoad = true;
    make();
    // asBool gives the void task a value, so has_value() can tell whether it has ended.
    auto running = driver.start(test::asBool(holder->connectSavedTerminals()));
    for (int i = 0; i < 40; ++i) {  // far longer than any fixed wait
        clock.advance(50);
        test::Driver::settle();
    }
    EXPECT_FALSE(running->has_value()) << "it gave up before the saved list was read";
    EXPECT_FALSE(st().isInitialized);

    // Completing the signal resumes the held read; the auto-connect, which was waiting for the
    // list, then goes on by itself.
    store.release->complete();
    driver.finish(running);
    ASSERT_TRUE(st().connectedTerminal);
    EXPECT_EQ(st().connectedTerminal->id, "d_ok");
    EXPECT_EQ(a.connections(), 0) << "a bluetooth or usb terminal was tried";
    EXPECT_TRUE(log.contains("PosTerminalNotifier: Auto-connected to Till d_ok"));
    EXPECT_FALSE(log.contains("Connecting to Till a_bt"));
}

// The start connects the one terminal the user chose (the saved terminal connected last), never
// whichever device answers: a responder an older till saved from a scan, listed first or still
// answering while the chosen terminal is down, is not even asked.
TEST_F(HolderTest, TheStartConnectsOnlyTheChosenTerminal) {
    const QDateTime earlier(QDate(2024, 4, 1), QTime(9, 0));
    const QDateTime later(QDate(2024, 4, 2), QTime(9, 0));
    const auto chosen = [](PosTerminalDevice d, const QDateTime& at) {
        // Sets the status along with the date, like the copy saved by a successful connect, so
        // these terminals look as they would after a restart.
        d.status = PosTerminalStatus::connected;
        d.lastConnected = at;
        return d;
    };
    struct Row {
        const char* name;
        QList<PosTerminalDevice> saved;  // a answers as the chosen terminal, b as another device
        QString connected;               // empty: none
    };
    // The ids are picked so that the wrong device often sorts first: taking the first listed
    // terminal would dial b in the opening row. In the last row a_bt has the later date but is not
    // a network terminal, so z_net is chosen with the earlier one.
    const Row rows[] = {
        {"a responder saved by a scan sorts before the chosen one",
         {ssi("a_found", b.port()), chosen(ssi("z_chosen", a.port()), earlier)}, "z_chosen"},
        {"the chosen one is down while the responder answers",
         {ssi("a_found", b.port()), chosen(ssi("z_chosen", test::freedPort()), earlier)}, ""},
        {"the one connected last of two the user connected",
         {chosen(ssi("a_before", b.port()), earlier), chosen(ssi("b_last", a.port()), later)}, "b_last"},
        {"nothing was ever connected", {ssi("a_found", b.port()), ssi("b_found", a.port())}, ""},
        {"a bluetooth terminal connected later is not a network choice",
         {chosen(ssi("a_bt", b.port(), PosTerminalConnectionType::bluetooth), later), chosen(ssi("z_net", a.port()), earlier)},
         "z_net"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The old holder goes before the box is emptied, so it cannot act on the new row's data,
        // and make() then loads exactly what this row saved.
        holder.reset();
        box()->clear();
        for (const PosTerminalDevice& d : row.saved) saved.save(d);
        make();
        // The fake counts connections over all rows, so each row needs its own starting value.
        const int otherBefore = b.connections();
        driver.driveVoid(holder->connectSavedTerminals());
        if (row.connected.isEmpty()) {
            EXPECT_FALSE(st().connectedTerminal);
        } else {
            ASSERT_TRUE(st().connectedTerminal);
            EXPECT_EQ(st().connectedTerminal->id.toStdString(), row.connected.toStdString());
        }
        EXPECT_EQ(b.connections(), otherBefore) << "the other device was asked";
        // The service is shared by the rows, so the link has to be dropped here or the next row
        // would start with a terminal connected.
        driver.driveVoid(holder->disconnect());
    }
}

// A chosen terminal that has a terminal id is connected only when the device at its address
// answers with that id.
TEST_F(HolderTest, TheStartChecksTheChosenTerminalsId) {
    const auto pingWith = [](std::optional<QString> terminalId) {
        QJsonObject answer{{"method", "PingDevice"}, {"step", 0}, {"error", false}};
        // Without an id the "params" object is left out altogether, which is the case of a device
        // that answers the ping but does not say who it is.
        if (terminalId) answer.insert("params", QJsonObject{{"terminalId", *terminalId}});
        return test::FakeBankTerminal::answer(QList<QJsonObject>{answer});
    };
    struct Row {
        const char* name;
        std::optional<QString> answered;
        bool connects;
    };
    const Row rows[] = {
        {"its own id", QStringLiteral("T-100"), true},
        {"another device's id at its address", QStringLiteral("T-666"), false},
        {"no id at all", std::nullopt, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new device for each row gets its own port, and the saved id and address below are
        // built from it.
        test::FakeBankTerminal device(test::FakeBankTerminal::Dialect::nul);
        device.setChunkSize(4096);
        device.alwaysOnMethod("PingDevice", pingWith(row.answered));
        net->map(QStringLiteral("127.0.0.1"), device.port(), device.port());
        PosTerminalDevice d;
        d.id = QStringLiteral("pos_127.0.0.1:") + QString::number(device.port());
        d.name = QStringLiteral("Bank terminal");
        d.provider = PosTerminalProvider::privatbank;
        d.host = QStringLiteral("127.0.0.1");
        d.port = device.port();
        // The saved id is compared with the answered one: T-100 connects, while T-666 and a
        // missing id are refused even though the address is right and the ping was answered.
        d.terminalId = QStringLiteral("T-100");
        d.status = PosTerminalStatus::connected;
        d.lastConnected = QDateTime(QDate(2024, 4, 1), QTime(9, 0));
        holder.reset();
        box()->clear();
        saved.save(d);
        make();
        driver.driveVoid(holder->connectSavedTerminals());
        EXPECT_EQ(st().connectedTerminal.has_value(), row.connects);
        // Checks the service as well as the state, since a refusal that only hid the terminal
        // would leave its link open.
        EXPECT_EQ(service.isConnected(d), row.connects);
        if (!row.connects) {
            EXPECT_TRUE(st().error) << "the refusal was not said";
        }
        // The device is destroyed at the end of the row, so the link is closed and settled while
        // it still exists.
        driver.driveVoid(holder->disconnect());
        test::Driver::settle();
    }
}

TEST_F(HolderTest, AHolderGoneWhileWaitingForTheLoadEndsTheAutoConnect) {
    store.holdLoad = true;
    make();
    // Read while the load is held, so work already waiting is part of the baseline. The final
    // check allows fewer tasks, as some may end together with the holder.
    const int running = runningDetachedTasks();
    auto task = driver.start(test::asBool(holder->connectSavedTerminals()));
    holder.reset();
    test::Driver::settle();
    // The load is never released here, so the task can only have ended because the holder went
    // away; otherwise it would stay suspended for good.
    EXPECT_TRUE(task->has_value());
    EXPECT_LE(runningDetachedTasks(), running);
}

TEST_F(HolderTest, ListEditsSurviveAFailingStore) {
    test::LogCapture log;
    saved.save(ssi("a", a.port()));
    make();
    // Same id but the other fake's port, so a second add that replaced the entry would show as a
    // changed port in the list or in the box.
    driver.driveVoid(holder->addTerminal(ssi("a", b.port())));
    EXPECT_EQ(st().terminals, QList<PosTerminalDevice>{ssi("a", a.port())}) << "a listed id was added again";
    EXPECT_EQ(box()->get("a"), ssi("a", a.port()).toJson());

    EXPECT_TRUE(driver.drive(holder->connect(ssi("a", a.port()))));
    // The predicate refuses every write. The box is swapped in after the connect, so the connected
    // copy was still saved normally and only the edits below meet the failure.
    auto failing = std::make_shared<boxstore::FailingBox>(box(), [](const boxstore::BoxWrite&) { return true; });
    boxes.store().replaceOpenBox("pos_terminals", failing);

    driver.driveVoid(holder->addTerminal(ssi("b", b.port())));
    // The list in memory takes the new terminal although its save failed; the failure goes to the
    // log and does not undo the edit.
    EXPECT_TRUE(listed("b"));
    EXPECT_TRUE(log.contains("PosTerminalNotifier: Failed to save terminal - "));

    // Emptying the list and dropping the link must not depend on the storage being cleared, so
    // both are expected although the write fails.
    driver.driveVoid(holder->clearAllTerminals());
    EXPECT_TRUE(st().terminals.isEmpty());
    EXPECT_FALSE(st().connectedTerminal);
    EXPECT_TRUE(log.contains("PosTerminalNotifier: Failed to clear terminals from storage - "));
    test::Driver::settle();
    EXPECT_FALSE(a.clientConnected()) << "clearing left the terminal's link open";
}

TEST_F(HolderTest, SearchAppendsNewFindsBankFirstWithoutSavingThem) {
    PosTerminalDevice known;
    known.id = QStringLiteral("pos_192.168.1.3:2000");
    known.host = QStringLiteral("192.168.1.3");
    known.port = 2000;
    saved.save(known);
    make();
    net->nics = {test::MappedNetwork::nic("Wi-Fi", {"192.168.1.20"})};
    test::TalkingPeer bank1("step");
    test::TalkingPeer bank2("step");
    net->map("192.168.1.3", 2000, bank1.port());
    net->map("192.168.1.4", 2000, bank2.port());
    net->map("192.168.1.2", 3000, b.port());

    driver.driveVoid(holder->searchTerminals());
    QStringList ids;
    for (const PosTerminalDevice& d : st().terminals) ids << d.id;
    // The known terminal answers the search too but appears once, in its old place. The bank find
    // at .4 comes before the SSI find at .2, so new finds are grouped by kind and not ordered by
    // address.
    EXPECT_EQ(ids, (QStringList{"pos_192.168.1.3:2000", "pos_192.168.1.4:2000", "ssi_192.168.1.2:3000"}));
    EXPECT_FALSE(st().isScanning);
    EXPECT_EQ(box()->size(), 1) << "finds were saved";
}

TEST_F(HolderTest, TheHomePageConnectsSavedTerminalsOnceWhenItOpens) {
    PosTerminalDevice chosen = ssi("a", a.port());
    // Without this date there would be no chosen terminal and the page would connect nothing.
    chosen.lastConnected = QDateTime(QDate(2024, 4, 1), QTime(9, 0));
    saved.save(chosen);
    make();
    state::ProviderContainer container;
    container.overrideWith(posTerminalProvider, std::shared_ptr<PosTerminalNotifier>(holder.get(), [](auto*) {}));
    HomeScreenController home(container);
    home.start();
    home.start();
    // Waits up to 20 steps of 50 and stops as soon as a terminal is connected.
    for (int i = 0; i < 20 && !st().connectedTerminal; ++i) {
        clock.advance(50);
        test::Driver::settle();
    }
    ASSERT_TRUE(st().connectedTerminal);
    EXPECT_EQ(st().connectedTerminal->id, "a");
    // The ping belongs to a connect, so a second connect caused by the second start() would show
    // as a second ping.
    EXPECT_EQ(a.methods().count("PingDevice"), 1);
}

}  // namespace
}  // namespace quenla
