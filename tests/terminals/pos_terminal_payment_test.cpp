/*
 * Shows the card payment sheet offscreen over a real terminal holder and service and charges fake
 * terminals, checking the step on show, the texts, the callbacks to the sale and the requests that
 * reached the device. A test connects a terminal, calls open(), which binds the controller and
 * opens the sheet, and then moves the event loop and the fake clock with until() up to a given
 * step. Answers, charges and notes are collected in the fixture, so they outlive the sheet that
 * reported them. A sheet is deleted and the loop settled before the next one opens on the same
 * holder. Warnings raised by the QML along the way fail the test in the destructor.
 */
#include "presentation/screens/terminals/pos_terminal_payment_controller.h"

#include "core/localization/localization.h"
#include "presentation/providers/pos_terminal_provider.h"
#include "presentation/widgets/common/toast_notification.h"
#include "services/currency/currency_service.h"
#include "data/datasources/local/box_store_service.h"
#include "support/screen_checks.h"
#include "support/screenshot.h"
#include "support/waits.h"
#include "terminal_rig.h"
#include "terminals/fake_bank_terminal.h"

#include <QClipboard>
#include <QGuiApplication>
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

using test::FakeBankTerminal;
using test::FakeSsiTerminal;

// A global because Qt's message handler is a plain function and cannot carry the fixture with it.
QStringList gWarnings;
// QML's own warnings; the terminal link warns by itself when a test cuts it.
void collectWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // A QML warning may name its source in the text or in the message's context, so both are
    // searched.
    const bool fromQml = message.contains(QStringLiteral("qrc:")) || message.contains(QStringLiteral(".qml")) ||
                         QString::fromLatin1(context.file).contains(QStringLiteral(".qml"));
    if (fromQml && (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg)) gWarnings << message;
}

// The response code follows the verdict: 00 for APPROVED and 05 for everything else. The amount is
// 1250 hundredths, which fits the default sale of 12.5; a test that needs another one overrides it
// through verdictFields.
QJsonObject verdictOf(const QString& word, const QString& uid) {
    return QJsonObject{{"transactionResult", word}, {"responseCode", word == "APPROVED" ? "00" : "05"},
                       {"originalTrnName", "Purchase"}, {"transactionUid", uid}, {"authCode", "A1"},
                       {"rrn", "R1"}, {"transAmount", "1250"}, {"pan", "0000111122223333"}};
}

// The sheet shown offscreen over the real holder and service, charging a fake SSI terminal.
class PaymentSheetTest : public ::testing::Test {
public:
    PaymentSheetTest() {
        gWarnings.clear();
        // Installed before any QML is created, so warnings from loading the sheet count too. The
        // earlier handler is kept for the destructor to put back.
        _previous = qInstallMessageHandler(collectWarnings);
        ssi.alwaysOnMethod("GetMerchantList",
                           FakeSsiTerminal::answer(FakeSsiTerminal::reply(
                               "GetMerchantList", QJsonObject{{"merchantList", QJsonArray{QJsonObject{{"merchantId", "M1"}}}}})));
        ssi.alwaysOnMethod("GetStatus", FakeSsiTerminal::status("S00"));
        // Results name the purchase that asked for them, with the verdict of the moment.
        ssi.setDefault([this](const QJsonObject& request) {
            // Runs for requests that have no answer of their own. It reads `verdict` and
            // `verdictFields` when the request arrives, so a test can change them between a
            // decline and its retry.
            const QString method = request.value("method").toString();
            if (method == "GetResultByUid" || method == "GetLastResult") {
                const QString uid = request.value("params").toObject().value("transactionUid").toString();
                QJsonObject result = verdictOf(verdict, uid);
                // insert() replaces a field of the same name: transAmount "125" takes the place of
                // "1250", and a null value leaves the key present but empty.
                for (auto it = verdictFields.begin(); it != verdictFields.end(); ++it) result.insert(it.key(), it.value());
                return FakeSsiTerminal::answer(FakeSsiTerminal::reply(method, result));
            }
            // Other requests, the purchase among them, get a plain reply without a verdict, so the
            // outcome has to be fetched through the result requests above.
            return FakeSsiTerminal::answer(FakeSsiTerminal::reply(method));
        });
        boxes.init();
        boxes.openBoxes();
        // The store is empty, so the holder starts without terminals and each test connects the
        // one it needs.
        holder = std::make_unique<PosTerminalNotifier>(service, saved);
        test::Driver::settle();

        // The import path and the translations have to be in place before the first component
        // loads, as the host item below already imports Quenla.
        view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        installQmlTranslations(*view.engine());
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(1280, 720);
        QQmlComponent host(view.engine());
        host.setData("import QtQuick\nimport Quenla\nRectangle { color: Theme.background }\n", QUrl("qrc:/host.qml"));
        root.reset(qobject_cast<QQuickItem*>(host.create()));
        // The parent item places the rectangle in the window but does not own it; ownership stays
        // with `root`, which the destructor resets.
        root->setParentItem(view.contentItem());
        root->setSize(QSizeF(1280, 720));
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        // Clears a toast that an earlier test may have left, since toasts are handled by static
        // functions and not by this fixture.
        ToastNotification::dismiss();
    }
    ~PaymentSheetTest() override {
        // The sheet goes first, while the holder it is bound to still exists, and the settles let
        // work left by each finish. The message handler is restored after the QML items are gone,
        // so warnings from their teardown are also caught by the last check.
        delete sheet;
        test::Driver::settle();
        holder.reset();
        test::Driver::settle();
        root.reset();
        qInstallMessageHandler(_previous);
        EXPECT_TRUE(gWarnings.isEmpty()) << gWarnings.join(u'\n').toStdString();
    }

    // Static and public, so the test at the end that runs without this fixture can build its
    // terminal with it too.
    static PosTerminalDevice device(const QString& id, PosTerminalProvider kind, quint16 port) {
        PosTerminalDevice d;
        d.id = id;
        d.name = QStringLiteral("Till ") + id;
        d.provider = kind;
        d.connectionType = PosTerminalConnectionType::network;
        d.host = QStringLiteral("127.0.0.1");
        d.port = port;
        return d;
    }
    void connectSsi() { ASSERT_TRUE(driver.drive(holder->connect(device("ssi1", PosTerminalProvider::ssi, ssi.port())))); }

    // Opens the sheet; its first frame starts the payment.
    void open(double amount = 12.5, std::optional<QString> ticket = QStringLiteral("T1")) {
        QQmlComponent component(view.engine(), QUrl(QStringLiteral("qrc:/qt/qml/Quenla/PosTerminalPaymentModal.qml")));
        // The object outlives the local component and belongs to the test, which deletes it by
        // hand or leaves it to the destructor.
        sheet = component.createWithInitialProperties({{"parent", QVariant::fromValue(view.contentItem())}});
        ASSERT_TRUE(sheet) << component.errorString().toStdString();
        // The controller lives inside the sheet and is destroyed with it, so `c` turns null when
        // the sheet is deleted.
        c = sheet->findChild<PosTerminalPaymentController*>();
        ASSERT_TRUE(c);
        CardSaleNotes notes;
        notes.onSending = [this](const PosTerminalDevice& terminal) {
            // What the terminal had received when the purchase was noted as on its way.
            sendings << QStringLiteral("%1 after %2 purchase(s)").arg(terminal.id).arg(ssi.methods().count("Purchase") - purchasesBefore);
            // The note is made just before the purchase goes, so an exception here stands for a
            // failed disk write and has to stop the purchase.
            if (sendingFails) throw std::runtime_error("the disk refused the write");
        };
        notes.onNotCharged = [this] { ++notCharged; };
        // Bound before the sheet opens, because the payment starts once it is open. The callbacks
        // capture the fixture and not the sheet, so they can still be called after the sheet is
        // deleted.
        c->bind(*holder, service, amount, std::move(ticket), [this](const PosTerminalPurchaseResponse& r) {
            charges << r;
            // `charges` takes whatever was reported, while `successes` counts approvals alone; an
            // approval for another amount raises the first and not the second.
            if (r.success) ++successes;
        }, notes);
        // With `c` as the context, the connection ends together with the controller. The dialog's
        // integer answer is kept as a bool, where zero means closed without a payment.
        QObject::connect(c, &ShiftDialogController::finished, c, [this](int a) { answers.append(a != 0); });
        QMetaObject::invokeMethod(sheet, "open");
        // The opening transition runs on real time, not the fake clock: under load it can outlast
        // every fake step, and the payment starts only once the sheet is open.
        ASSERT_TRUE(QTest::qWaitFor([&] { return sheet && sheet->property("opened").toBool(); }, 20000));
    }
    // Lets the loop and the clock run until `done` holds (or a long while has passed).
    bool until(const std::function<bool()>& done, int steps = 4000) {
        // The condition is tested again before the clock moves, so no time passes once it holds.
        // The default of 4000 steps of 50 allows 200000 on the fake clock. With a condition that
        // stays false, the call just lets that many steps pass, to show that nothing more happens.
        for (int i = 0; i < steps && !done(); ++i) {
            test::Driver::settle();
            if (!done()) clock.advance(50);
        }
        return done();
    }
    // Gives -1 once the controller is gone, so a wait on a step can go on without touching a
    // deleted object.
    int step() const { return c ? c->step() : -1; }
    bool logged(const QString& text) const {
        return c && std::any_of(c->logs().cbegin(), c->logs().cend(), [&](const QString& l) { return l.contains(text); });
    }
    void shot(const QString& name) {
        // The settle and the new frame come first, so the picture shows the step just reached and
        // not the one before it.
        test::Driver::settle();
        ASSERT_TRUE(test::waitFrame(view));
        test::saveScreenshot(view, QStringLiteral("payment_sheet_") + name);
    }

    // Destroyed from the bottom up: the holder goes before the service and the store it was built
    // on, and the driver before the clock.
    test::FakeClock clock;
    test::Driver driver{clock};
    QTemporaryDir dir;
    BoxStoreService boxes{{dir.filePath("support"), dir.filePath("documents")}};
    PosTerminalLocalDataSourceImpl saved{boxes};
    FakeSsiTerminal ssi;
    QString verdict = QStringLiteral("APPROVED");
    PosTerminalService service;
    std::unique_ptr<PosTerminalNotifier> holder;
    QQuickView view;
    std::unique_ptr<QQuickItem> root;
    // Guarded pointers, because a test may delete the sheet itself; the destructor's delete then
    // acts on null and does nothing.
    QPointer<QObject> sheet;
    QPointer<PosTerminalPaymentController> c;
    int successes = 0;
    // Every charge the sheet reported: approvals and approvals for another amount.
    QList<PosTerminalPurchaseResponse> charges;
    QList<bool> answers;
    // Each purchase the sheet noted just before it went, and the clear "not charged" answers.
    QStringList sendings;
    int notCharged = 0;
    // The sale cannot write that its purchase is on its way.
    bool sendingFails = false;
    // The fake counts purchases over the whole test, so a test with several sales sets this to
    // read its notes as "after 0 purchase(s)" for each sale.
    qsizetype purchasesBefore = 0;
    // Fields the terminal's result adds or puts in place of the verdict's.
    QJsonObject verdictFields;

private:
    QtMessageHandler _previous = nullptr;
};

// The approval starts the recording of the sale at once and says so while it stays in sight.
TEST_F(PaymentSheetTest, AnApprovalShowsSuccessForItsPauseThenClosesTrueAndCallsOnSuccessOnce) {
    connectSsi();
    verdict = QStringLiteral("APPROVED");
    open();
    ASSERT_TRUE(until([&] { return step() == PaymentStep::success; }));
    // The pause: no buttons, not closed, the sale being recorded.
    EXPECT_TRUE(answers.isEmpty());
    // The sale is told at the moment the success step begins, not when the sheet closes, and the
    // same count after the close shows that it is not told twice.
    EXPECT_EQ(successes, 1);
    EXPECT_EQ(c->statusText(), translate("posTerminal.paymentSuccess"));
    test::Driver::settle();
    EXPECT_TRUE(test::findShown(view.contentItem(), QStringLiteral("paymentRecording"))) << "the recording is said";
    shot(QStringLiteral("success"));
    ASSERT_TRUE(until([&] { return !answers.isEmpty(); }));
    EXPECT_EQ(answers, QList<bool>{true});
    EXPECT_EQ(successes, 1);
    // A stray start afterwards charges nothing more.
    const qsizetype purchases = ssi.methods().count("Purchase");
    // The closed sheet may already have taken its controller with it, hence the check.
    if (c) c->start();
    // Lets 50 steps of 50 pass, enough for a second purchase to show if the stray start had begun
    // one.
    until([] { return false; }, 50);
    EXPECT_EQ(ssi.methods().count("Purchase"), purchases);
    EXPECT_EQ(successes, 1);
    EXPECT_TRUE(ssi.payloads().join().contains(R"("transAmount":"1250")")) << "12.5 did not go out as 12.50";
}

// Each purchase is noted to the sale just before it goes to the terminal (before the terminal
// has it), so that it can be on disk first; only an answer that clearly charged nothing (a
// decline) is noted as not charged: an approval, an unknown outcome or a purchase cancelled
// before it went are not.
TEST_F(PaymentSheetTest, EachPurchaseIsNotedBeforeItGoesAndOnlyAClearNoAsNotCharged) {
    enum class Answer { approved, declined, unknown, cancelledBeforeSend };
    const struct Row {
        const char* name;
        Answer answer;
        QStringList sendings;
        int notCharged;
    } rows[] = {
        {"approved", Answer::approved, {QStringLiteral("ssi1 after 0 purchase(s)")}, 0},
        {"declined", Answer::declined, {QStringLiteral("ssi1 after 0 purchase(s)")}, 1},
        {"no verdict: the link lost", Answer::unknown, {QStringLiteral("ssi1 after 0 purchase(s)")}, 0},
        {"cancelled before it went", Answer::cancelledBeforeSend, {}, 0},
    };
    connectSsi();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        purchasesBefore = ssi.methods().count("Purchase");
        sendings.clear();
        notCharged = 0;
        answers.clear();
        verdict = row.answer == Answer::declined ? QStringLiteral("DECLINED") : QStringLiteral("APPROVED");
        if (row.answer == Answer::unknown) {
            // The link closes on the purchase and on three status requests after it, so no verdict
            // can be had. The note says the purchase was on its way, and no "not charged" may
            // follow.
            ssi.onMethod("Purchase", FakeSsiTerminal::closeConnection());
            for (int i = 0; i < 3; ++i) ssi.onMethod("GetStatus", FakeSsiTerminal::closeConnection());
        }
        // With the merchant request unanswered the run stops short of the purchase, which gives
        // the cancel below something to stop before it is sent.
        if (row.answer == Answer::cancelledBeforeSend) ssi.onMethod("GetMerchantList", FakeSsiTerminal::silence());
        open();
        // An assertion that fails inside open() leaves only open(); without this check the row
        // would go on and use a controller that may be null.
        ASSERT_FALSE(HasFatalFailure());
        if (row.answer == Answer::cancelledBeforeSend) {
            ASSERT_TRUE(until([&] { return ssi.methods().contains("GetMerchantList"); }));
            c->cancel();
            // The late merchant answer lets the waiting run go on to its end, where it has to see
            // the cancel. The notes are checked once the holder is no longer processing, when no
            // more can come.
            ssi.push(test::ssiFrameOf(FakeSsiTerminal::reply(
                "GetMerchantList", QJsonObject{{"merchantList", QJsonArray{QJsonObject{{"merchantId", "M1"}}}}})));
            ASSERT_TRUE(until([&] { return !holder->state().isProcessing; }));
        } else {
            const PaymentStep::Step end = row.answer == Answer::approved   ? PaymentStep::success
                                          : row.answer == Answer::declined ? PaymentStep::error
                                                                           : PaymentStep::outcomeUnknown;
            ASSERT_TRUE(until([&] { return step() == end; }, 20000));
            // A success closes by itself after its pause, while an error or an unknown outcome
            // stays open until it is cancelled.
            if (!answers.isEmpty() || step() != PaymentStep::success) c->cancel();
            ASSERT_TRUE(until([&] { return !answers.isEmpty(); }));
        }
        EXPECT_EQ(sendings, row.sendings);
        EXPECT_EQ(notCharged, row.notCharged);
        // The next row opens a sheet of its own, so this one and its controller are removed and
        // the loop is settled first.
        delete sheet;
        test::Driver::settle();
    }
}

// What the sale writes before its purchase goes cannot be written: the purchase does not go, as a
// till stopped under it would find nothing of it.
TEST_F(PaymentSheetTest, APurchaseWhoseNoteCannotBeWrittenDoesNotGo) {
    connectSsi();
    purchasesBefore = ssi.methods().count("Purchase");
    verdict = QStringLiteral("APPROVED");
    sendingFails = true;
    open();
    ASSERT_FALSE(HasFatalFailure());
    // Either end is accepted here, so a purchase that went after all fails on the clear checks
    // below and not on a timeout.
    ASSERT_TRUE(until([&] { return step() == PaymentStep::success || step() == PaymentStep::error; }, 20000));
    // One note shows that the sale was asked before sending, so the missing purchase comes from
    // the failed note and not from a payment that did not start.
    EXPECT_EQ(sendings.size(), 1);
    EXPECT_EQ(ssi.methods().count("Purchase"), purchasesBefore) << "the purchase went with nothing on disk";
    EXPECT_EQ(successes, 0);
    c->cancel();
    test::Driver::settle();
    delete sheet;
    test::Driver::settle();
}

TEST_F(PaymentSheetTest, ADeclineOffersRetryAndTheRetryCanBeApproved) {
    connectSsi();
    verdict = QStringLiteral("DECLINED");
    open();
    ASSERT_TRUE(until([&] { return step() == PaymentStep::error; }));
    EXPECT_FALSE(c->errorText().isEmpty());
    EXPECT_FALSE(c->inProgress());
    EXPECT_TRUE(logged("❌ PAYMENT FAILED"));
    shot(QStringLiteral("error"));
    // Changed before the retry, since the fake reads the verdict when the result is asked for.
    verdict = QStringLiteral("APPROVED");
    c->retry();
    // Checked straight after retry(), before the loop runs, so the sheet leaves its error step at
    // once and not on the terminal's first answer.
    EXPECT_EQ(step(), PaymentStep::waitingForCard);
    ASSERT_TRUE(until([&] { return !answers.isEmpty(); }));
    EXPECT_EQ(answers, QList<bool>{true});
    EXPECT_EQ(successes, 1);
    // One purchase for the decline and one for the retry; a retry is a new request to the terminal
    // and not a second look at the old result.
    EXPECT_EQ(ssi.methods().count("Purchase"), 2);
}

TEST_F(PaymentSheetTest, CancelDuringARunInterruptsAndTheTerminalsVerdictDecides) {
    struct Row {
        const char* name;
        const char* verdict;
        bool closesTrue;
    };
    for (const Row& row : {Row{"declined after cancel", "DECLINED", false}, Row{"approval wins", "APPROVED", true}}) {
        SCOPED_TRACE(row.name);
        connectSsi();
        answers.clear();
        successes = 0;
        verdict = QString::fromLatin1(row.verdict);
        // A status of S02 holds the purchase at the card stage, so the cancel falls in the middle
        // of a run that has already reached the terminal.
        ssi.alwaysOnMethod("GetStatus", FakeSsiTerminal::status("S02"));
        const qsizetype interrupts = ssi.methods().count("Interrupt");
        open();
        const qsizetype polled = ssi.methods().count("GetStatus");
        // Waits for two polls beyond those seen when the sheet opened, which gives the S02 answer
        // time to reach the caption.
        ASSERT_TRUE(until([&] { return ssi.methods().count("GetStatus") > polled + 1; }));
        EXPECT_EQ(c->statusText(), translate("posTerminal.ssiCard"));
        shot(QStringLiteral("waiting_for_card"));
        c->cancel();
        EXPECT_TRUE(c->cancelling());
        EXPECT_EQ(c->statusText(), translate("posTerminal.cancelling"));
        c->cancel();  // a second press sends nothing more
        // Lets the run finish and ask for its verdict. The cancel was only a request, so an
        // approval given in spite of it is money taken and has to close the sheet as paid.
        ssi.alwaysOnMethod("GetStatus", FakeSsiTerminal::status("S00"));
        ASSERT_TRUE(until([&] { return !answers.isEmpty(); }));
        EXPECT_EQ(answers, QList<bool>{row.closesTrue});
        EXPECT_EQ(successes, row.closesTrue ? 1 : 0);
        // Two presses of cancel, one interrupt; the count is taken against the start of the row
        // because both rows share the fake.
        EXPECT_EQ(ssi.methods().count("Interrupt"), interrupts + 1);
        delete sheet;
        test::Driver::settle();
    }
}

// Cancel before the purchase went (the terminal has not answered the merchant request yet) ends
// the sheet at once: nothing was sent, so nothing can be charged, and nothing is sent later.
TEST_F(PaymentSheetTest, CancelBeforeThePurchaseWentEndsAtOnceAndSendsNothing) {
    connectSsi();
    // The merchant request comes before the purchase, so leaving it unanswered keeps the run at a
    // point where no charge has been asked for.
    ssi.alwaysOnMethod("GetMerchantList", FakeSsiTerminal::silence());
    open();
    ASSERT_TRUE(until([&] { return ssi.methods().contains("GetMerchantList"); }));
    EXPECT_EQ(step(), PaymentStep::waitingForCard);
    c->cancel();
    // Checked with no settle after the cancel, so the answer has to come from the cancel itself
    // and not from the end of the run.
    EXPECT_EQ(answers, QList<bool>{false}) << "the sheet waited for a purchase that never went";
    // The merchant's answer comes late: the purchase still does not go.
    ssi.push(test::ssiFrameOf(FakeSsiTerminal::reply(
        "GetMerchantList", QJsonObject{{"merchantList", QJsonArray{QJsonObject{{"merchantId", "M1"}}}}})));
    // The run behind the closed sheet ends once the merchant came, with nothing written.
    ASSERT_TRUE(until([&] { return !holder->state().isProcessing; }));
    EXPECT_FALSE(ssi.methods().contains("Purchase"));
    EXPECT_EQ(answers, QList<bool>{false});
    EXPECT_EQ(successes, 0);
    EXPECT_TRUE(charges.isEmpty());
}

TEST_F(PaymentSheetTest, AnUnreportedOutcomeOffersNoRetryAndCloseSendsNothing) {
    connectSsi();
    ssi.onMethod("Purchase", FakeSsiTerminal::closeConnection());
    for (int i = 0; i < 3; ++i) ssi.onMethod("GetStatus", FakeSsiTerminal::closeConnection());
    open();
    // 20000 steps of 50 allow 1000000 on the fake clock, five times the default, as the run first
    // has to give up on a link that keeps closing.
    ASSERT_TRUE(until([&] { return step() == PaymentStep::outcomeUnknown; }, 20000));
    EXPECT_EQ(c->statusText(), translate("posTerminal.outcomeUnknownTitle"));
    EXPECT_EQ(c->errorText(), translate("posTerminal.outcomeUnknownNotice"));
    shot(QStringLiteral("outcome_unknown"));
    // The whole list of received requests is compared later, so neither the refused retry nor the
    // close may send anything, whatever its name.
    const QStringList before = ssi.methods();
    c->retry();
    EXPECT_EQ(step(), PaymentStep::outcomeUnknown) << "an unknown outcome must not be charged again";
    c->cancel();
    EXPECT_EQ(answers, QList<bool>{false});
    until([] { return false; }, 50);
    EXPECT_EQ(ssi.methods(), before);
    EXPECT_EQ(successes, 0);
}

// An approval for another amount than the sale's is no sale: the sheet names what was charged and
// what was asked, offers no retry (the charge stands), and reports the charge so that it is kept
// as money taken; closing it sends nothing more.
TEST_F(PaymentSheetTest, AnApprovalForAnotherAmountIsNoSaleAndOffersNoRetry) {
    struct Row {
        const char* name;
        QJsonObject fields;
        QString charged;
        int width;
    };
    // The sale asks for 12.5, which is 1250 hundredths. An answer of 125 means 1.25 was charged
    // and an answer of 1 means 0.01; in the second row the transaction id is null, so the amount
    // alone has to give the difference away.
    const Row rows[] = {
        {"a tenth of the amount", QJsonObject{{"transAmount", "125"}}, "1.25", 1280},
        {"a kopeck, naming no transaction", QJsonObject{{"transAmount", "1"}, {"transactionUid", QJsonValue::Null}}, "0.01", 360},
    };
    connectSsi();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        verdictFields = row.fields;
        // The narrow second row lays the same long notice out at 360 wide, and its screenshot is
        // saved under that width.
        view.resize(row.width, 720);
        root->setSize(QSizeF(row.width, 720));
        charges.clear();
        answers.clear();
        open();
        ASSERT_TRUE(until([&] { return step() == PaymentStep::otherAmount; }, 20000)) << step();
        EXPECT_EQ(c->statusText(), translate("posTerminal.approvedOtherAmountTitle"));
        EXPECT_EQ(c->errorText(), translate("posTerminal.approvedOtherAmount",
                                            {{"charged", toCurrency(row.charged.toDouble())}, {"asked", toCurrency(12.5)}}));
        // The charge is reported although it is not a success, with the amount taken and its rrn,
        // so the sale can keep a record of the money.
        ASSERT_EQ(charges.size(), 1);
        EXPECT_FALSE(charges.first().success);
        EXPECT_TRUE(approvedOtherAmount(charges.first()));
        EXPECT_EQ(charges.first().amount, row.charged);
        EXPECT_EQ(charges.first().rrn, QStringLiteral("R1"));
        EXPECT_EQ(successes, 0);
        shot(QStringLiteral("other_amount_%1").arg(row.width));
        const QStringList before = ssi.methods();
        c->retry();
        EXPECT_EQ(step(), PaymentStep::otherAmount) << "the charge stands: no second one beside it";
        c->cancel();
        EXPECT_EQ(answers, QList<bool>{false});
        until([] { return false; }, 50);
        EXPECT_EQ(ssi.methods(), before);
        EXPECT_EQ(charges.size(), 1);
        delete sheet;
        test::Driver::settle();
    }
}

// An approval is this sale's when it names the sale's transaction or its amount; one that names
// neither names nothing of it (another sale's, a result of the terminal's memory): the outcome is
// unknown, no sale is recorded and no retry is offered.
TEST_F(PaymentSheetTest, AnApprovalNamingNeitherTheAmountNorTheTransactionIsAnUnknownOutcome) {
    struct Row {
        const char* name;
        QJsonObject fields;
        PaymentStep::Step ends;
    };
    // Starting from a full approval, each row removes names: one of the two is enough for a
    // success, none is not. The last row shows that a blank text counts as missing, just like
    // null.
    const Row rows[] = {
        {"amount and transaction named", QJsonObject{}, PaymentStep::success},
        {"only the transaction named", QJsonObject{{"transAmount", QJsonValue::Null}}, PaymentStep::success},
        {"only the amount named", QJsonObject{{"transactionUid", QJsonValue::Null}}, PaymentStep::success},
        {"neither named", QJsonObject{{"transAmount", QJsonValue::Null}, {"transactionUid", QJsonValue::Null}},
         PaymentStep::outcomeUnknown},
        {"neither named, empty texts", QJsonObject{{"transAmount", " "}, {"transactionUid", ""}}, PaymentStep::outcomeUnknown},
    };
    connectSsi();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        verdictFields = row.fields;
        charges.clear();
        answers.clear();
        successes = 0;
        open();
        ASSERT_TRUE(until([&] { return step() == row.ends; }, 20000)) << step();
        if (row.ends == PaymentStep::success) {
            EXPECT_EQ(successes, 1);
            // The success row waits for the sheet to close by itself, so its answer cannot fall
            // into the next row.
            ASSERT_TRUE(until([&] { return !answers.isEmpty(); }));
        } else {
            EXPECT_EQ(c->statusText(), translate("posTerminal.outcomeUnknownTitle"));
            EXPECT_EQ(successes, 0) << "a sale recorded on an approval that names nothing of it";
            const QStringList before = ssi.methods();
            c->retry();
            EXPECT_EQ(step(), PaymentStep::outcomeUnknown) << "an unknown outcome must not be charged again";
            c->cancel();
            until([] { return false; }, 50);
            EXPECT_EQ(ssi.methods(), before);
            EXPECT_EQ(answers, QList<bool>{false});
        }
        delete sheet;
        test::Driver::settle();
    }
}

TEST_F(PaymentSheetTest, ALateApprovalNeverTurnsAFinishedSheetIntoSuccess) {
    struct Row {
        const char* name;
        PaymentStep::Step ended;
    };
    for (const Row& row : {Row{"after a decline", PaymentStep::error}, Row{"after an unknown outcome", PaymentStep::outcomeUnknown}}) {
        SCOPED_TRACE(row.name);
        connectSsi();
        answers.clear();
        // The decline serves the first row. In the second the links closed below keep the verdict
        // from being fetched, so the same setting does no harm there.
        verdict = QStringLiteral("DECLINED");
        if (row.ended == PaymentStep::outcomeUnknown) {
            ssi.onMethod("Purchase", FakeSsiTerminal::closeConnection());
            for (int i = 0; i < 3; ++i) ssi.onMethod("GetStatus", FakeSsiTerminal::closeConnection());
        }
        open();
        ASSERT_TRUE(until([&] { return step() == row.ended; }, 20000));
        const QJsonObject result{{"method", "ServiceMessage"},
                                 {"params", QJsonObject{{"msgType", "transactionResult"}, {"responseCode", "00"}}}};
        // Both messages carry the connected terminal's id, so they are not turned away as another
        // device's. They arrive after the purchase has ended, and that is why they may not move
        // the sheet.
        emit service.messages({QStringLiteral("ssi1"), QStringLiteral("Purchase"), FakeBankTerminal::purchaseApproval("12.50")});
        emit service.messages({QStringLiteral("ssi1"), QStringLiteral("ServiceMessage"), result});
        test::Driver::settle();
        EXPECT_EQ(step(), row.ended) << "a late message moved a finished sheet";
        EXPECT_TRUE(answers.isEmpty());
        EXPECT_EQ(successes, 0);
        c->cancel();
        EXPECT_EQ(answers, QList<bool>{false});
        delete sheet;
        test::Driver::settle();
    }
}

TEST_F(PaymentSheetTest, ASaleWaitingForAnEarlierSalesVerdictTellsTheCashierAndGoesOnAfterIt) {
    FakeBankTerminal bank(FakeBankTerminal::Dialect::nul);
    ASSERT_TRUE(driver.drive(holder->connect(device("pb", PosTerminalProvider::privatbank, bank.port()))));
    // Applies to one purchase: sale 41 gets no answer and ends unknown, while the retry of sale 42
    // later meets the fake's normal reply.
    bank.onMethod("Purchase", FakeBankTerminal::silence());
    open(1, QStringLiteral("41"));
    ASSERT_TRUE(until([&] { return step() == PaymentStep::outcomeUnknown; }, 20000));
    c->cancel();
    delete sheet;
    test::Driver::settle();

    answers.clear();
    open(1, QStringLiteral("42"));
    // Sale 42 stops at the error step without being sent, because a verdict that arrived now could
    // not be told apart from sale 41's.
    ASSERT_TRUE(until([&] { return step() == PaymentStep::error; }));
    EXPECT_EQ(c->errorText(), translate("posTerminal.earlierSaleUnresolved", {{"ticket", "41"}}));
    EXPECT_EQ(bank.methods().count("Purchase"), 1) << "sale 42 reached the terminal";
    shot(QStringLiteral("earlier_sale_unresolved"));

    // The late approval is for 1.00, the amount of sale 41, and settles that sale; its rrn then
    // appears in the notice of the sheet that was waiting.
    bank.send({FakeBankTerminal::purchaseApproval("1.00")});
    // Waits for the text and not for the step, since the sheet stays at the error step before and
    // after the earlier sale is settled.
    ASSERT_TRUE(until([&] { return c->errorText() != translate("posTerminal.earlierSaleUnresolved", {{"ticket", "41"}}); }));
    EXPECT_EQ(c->errorText(), translate("posTerminal.earlierSaleApproved", {{"ticket", "41"}, {"rrn", "123456789012"}}));
    EXPECT_EQ(step(), PaymentStep::error) << "the earlier sale's approval moved this sheet";
    EXPECT_EQ(successes, 0);
    c->retry();
    ASSERT_TRUE(until([&] { return !answers.isEmpty(); }));
    EXPECT_EQ(answers, QList<bool>{true});
    EXPECT_EQ(successes, 1);
    // One purchase for sale 41 and one for the retry of 42; the first try of 42 added none.
    EXPECT_EQ(bank.methods().count("Purchase"), 2);
}

TEST_F(PaymentSheetTest, WithoutAConnectedTerminalTheSheetShowsItsErrorAndCancelClosesFalse) {
    open();
    ASSERT_TRUE(until([&] { return step() == PaymentStep::error; }));
    EXPECT_EQ(c->errorText(), translate("posTerminal.noTerminalConnected"));
    EXPECT_TRUE(logged("❌ No terminal connected"));
    // The QML's own texts are laid out for real here, so the check for faults on the screen covers
    // the error step as the cashier sees it.
    EXPECT_EQ(test::screenFaults(view).join(u'\n').toStdString(), "");
    shot(QStringLiteral("no_terminal"));
    c->cancel();
    EXPECT_EQ(answers, QList<bool>{false});
    EXPECT_EQ(successes, 0);
}

TEST_F(PaymentSheetTest, SsiStatesDriveThePinStepAndTheCaption) {
    connectSsi();
    // S03 moves the sheet to the PIN step, and S04 takes it back to the waiting step with the
    // caption about the bank. The step alone does not tell the card stage from the bank stage; the
    // caption does.
    ssi.alwaysOnMethod("GetStatus", FakeSsiTerminal::status("S03"));
    open();
    ASSERT_TRUE(until([&] { return step() == PaymentStep::enterPin; }));
    EXPECT_EQ(c->statusText(), translate("posTerminal.enterPin"));
    shot(QStringLiteral("enter_pin"));
    ssi.alwaysOnMethod("GetStatus", FakeSsiTerminal::status("S04"));
    ASSERT_TRUE(until([&] { return step() == PaymentStep::waitingForCard; }));
    EXPECT_EQ(c->statusText(), translate("posTerminal.ssiBank"));
    // Cancelling while the bank is asked is too late to stop the charge.
    c->cancel();
    EXPECT_EQ(c->statusText(), translate("posTerminal.cancelTooLate"));
    // The cancel came while the bank was being asked, so the purchase runs on to its verdict, and
    // the approval closes the sheet as paid.
    ssi.alwaysOnMethod("GetStatus", FakeSsiTerminal::status("S00"));
    ASSERT_TRUE(until([&] { return !answers.isEmpty(); }));
    EXPECT_EQ(answers, QList<bool>{true});
    EXPECT_EQ(successes, 1);
}

TEST_F(PaymentSheetTest, ASheetGoneWhileThePurchaseRunsStillCallsOnSuccess) {
    connectSsi();
    // Holds the purchase at the card stage, so the sheet can be deleted while the charge is still
    // undecided.
    ssi.alwaysOnMethod("GetStatus", FakeSsiTerminal::status("S02"));
    open();
    const qsizetype polled = ssi.methods().count("GetStatus");
    ASSERT_TRUE(until([&] { return ssi.methods().count("GetStatus") > polled; }));
    delete sheet;
    test::Driver::settle();
    // The controller went with the sheet, so the approval below can reach the sale only through
    // the callback that the purchase itself kept.
    EXPECT_FALSE(c);
    ssi.alwaysOnMethod("GetStatus", FakeSsiTerminal::status("S00"));
    ASSERT_TRUE(until([&] { return successes > 0; }));
    // A hundred more steps, so that a second call of the callback would still be caught by the
    // exact count.
    until([] { return false; }, 100);
    EXPECT_EQ(successes, 1);
}

TEST_F(PaymentSheetTest, OnlyTheConnectedTerminalsMessagesShowAndCardDataStaysRedacted) {
    connectSsi();
    ssi.alwaysOnMethod("GetStatus", FakeSsiTerminal::status("S02"));
    // The purchase will be declined while the message below says approved, so the two sources
    // disagree and the test can tell which one decides.
    verdict = QStringLiteral("DECLINED");
    open();
    ASSERT_TRUE(until([&] { return step() == PaymentStep::waitingForCard && ssi.methods().contains("Purchase"); }));
    const QJsonObject approvedResult{{"method", "ServiceMessage"},
                                     {"params", QJsonObject{{"msgType", "purchaseResult"}, {"responseCode", "00"},
                                                            {"pan", "0000111122223333"}}}};
    emit service.messages({QStringLiteral("someone_else"), QStringLiteral("ServiceMessage"), approvedResult});
    test::Driver::settle();
    EXPECT_EQ(step(), PaymentStep::waitingForCard) << "another terminal's message moved the sheet";
    emit service.messages({QStringLiteral("ssi1"), QStringLiteral("ServiceMessage"), approvedResult});
    test::Driver::settle();
    // The message changes what is shown, but it reports no charge and closes nothing; those wait
    // for the purchase's own result.
    EXPECT_EQ(step(), PaymentStep::success);
    EXPECT_TRUE(answers.isEmpty()) << "a message alone decided the outcome";
    // The purchase's own decline replaces the shown success.
    ssi.alwaysOnMethod("GetStatus", FakeSsiTerminal::status("S00"));
    ASSERT_TRUE(until([&] { return step() == PaymentStep::error; }));
    EXPECT_EQ(successes, 0);
    c->copyLogs();
    const QString copied = QGuiApplication::clipboard()->text();
    // Shows that the message did reach the copied log, so the missing card number below is not
    // just the result of an empty log.
    EXPECT_TRUE(copied.contains("ServiceMessage"));
    EXPECT_FALSE(copied.contains("0000111122223333")) << "a card number reached the clipboard";
}

// Uses the controller without any QML: start() is called by hand where the opened sheet would do
// it. The other bank dialect asks for the terminal id before it sends a purchase, which gives
// cancel another point with nothing charged.
TEST(PaymentSheetABank, CancelWhileTheTerminalIdIsAskedEndsAtOnceAndSendsNoPurchase) {
    test::FakeClock clock;
    test::Driver driver{clock};
    QTemporaryDir dir;
    BoxStoreService boxes{{dir.filePath("support"), dir.filePath("documents")}};
    boxes.init();
    boxes.openBoxes();
    PosTerminalLocalDataSourceImpl saved{boxes};
    FakeBankTerminal bank(FakeBankTerminal::Dialect::lineFeed);
    bank.alwaysOnMethod("TID", FakeBankTerminal::silence());
    PosTerminalService service;
    PosTerminalNotifier holder(service, saved);
    test::Driver::settle();
    ASSERT_TRUE(driver.drive(holder.connect(PaymentSheetTest::device("ab", PosTerminalProvider::abank, bank.port()))));

    // Declared after the holder and the service, so it is destroyed before them.
    PosTerminalPaymentController c;
    int successes = 0;
    QList<bool> answers;
    QObject::connect(&c, &ShiftDialogController::finished, &c, [&](int a) { answers.append(a != 0); });
    c.bind(holder, service, 20, std::nullopt, [&](const PosTerminalPurchaseResponse&) { ++successes; });
    c.start();
    // Settles without moving the clock, so the unanswered id request cannot run out of time before
    // the cancel arrives.
    for (int i = 0; i < 100 && !bank.methods().contains("TID"); ++i) test::Driver::settle();
    ASSERT_TRUE(bank.methods().contains("TID"));
    // Nothing has gone to the terminal: Cancel ends the sheet at once, and no purchase follows.
    c.cancel();
    EXPECT_EQ(answers, QList<bool>{false}) << "the sheet waited for the id request to end";
    // Moves the clock by 400 steps of 50, 20000 in all, so the id request has time to end and a
    // purchase sent after it would show.
    for (int i = 0; i < 400; ++i) {
        test::Driver::settle();
        clock.advance(50);
    }
    EXPECT_EQ(answers, QList<bool>{false});
    EXPECT_FALSE(bank.methods().contains("PUR"));
    EXPECT_EQ(successes, 0);
}

}  // namespace
}  // namespace quenla
