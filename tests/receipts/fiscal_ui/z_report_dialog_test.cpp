/*
 * Drives the X and Z shift report dialog through its controller and its drawn items, with a
 * scripted server answering as the back office. A dialog test logs a shift in, sets the replies
 * with answer() and only then builds Opened, because the sales rows are loaded as the dialog
 * opens. From there it reads view() and content(), calls send(), print() or answer() on the
 * controller, and waits for the signals that end each step. The rig records requests, toasts and
 * printed jobs, so a test can also prove that nothing was sent.
 */
#include "dialog_rig.h"
#include "support/four_payment_methods.h"
#include "support/screen_checks.h"
#include "support/waits.h"

#include "presentation/providers/payment/payment_methods_provider.h"
#include "presentation/providers/session_provider.h"
#include "presentation/screens/reports/z_report_controller.h"
#include "services/terminals/one_shot_signal.h"

#include <QCoroSignal>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

namespace quenla {
namespace {

using test::DialogRig;
using test::Running;
using test::ScriptedReply;

// The id 55 and the opening time match summaryRow(55). Both have to agree, since a row with the
// same number but another opening time is treated as another shift. With zFiled set, send() stops
// before it reloads any tickets.
Shift openShift(bool zFiled = false) {
    Shift s = test::shiftOf(55, QStringLiteral("OPEN"), QStringLiteral("2024-05-01T06:00:00Z"));
    s.zReportFiled = zFiled;
    return s;
}

// The figures agree with each other: 660 cash and 655.5 card make the total of 1315.5, so nothing
// is left over for an "other methods" row. The cash refund may come with either sign and lowers
// the drawer both ways: -0.01 gives 500 + 660 - 0.01 = 1159.99, and 20 gives 1140.
QJsonObject summaryRow(qint64 shiftId, double refundCash = 0) {
    return {{"shift_id", shiftId},
            {"cash_register_id", 1},
            {"opened_at", "2024-05-01T06:00:00Z"},
            {"start_sum", 500},
            {"ticket_count", 3},
            {"ticket_sum", 1315.5},
            {"ticket_cash_sum", 660},
            {"ticket_card_sum", 655.5},
            {"ticket_tax", 219.25},
            {"transaction_refund_cash_sum", refundCash},
            {"transaction_refund_card_sum", -0.003},
            {"ticket_net_sum", 1255.5}};
}

// The back office: sales rows and a Z-report answer; anything else an empty object.
void answer(DialogRig& rig, QJsonArray rows, ScriptedReply zReport = ScriptedReply::json(200, QJsonObject{{"success", true}})) {
    // Rows and reply are captured by value because the handler keeps running for requests that
    // arrive after answer() has returned. Matching the end of the path lets any prefix stand
    // before the route.
    rig.server.setHandler([rows, zReport](const test::RecordedRequest& r) {
        if (r.path.endsWith("/reports/sales-report")) return ScriptedReply::json(200, rows);
        if (r.path.endsWith("/reports/z-report")) return zReport;
        return ScriptedReply::json(200, QJsonObject{});
    });
}

// Opens the report and holds it for the length of a test. The member order matters: members are
// initialised as declared, so quickAnimations is in force before showShiftReport() starts the
// dialog, and it is destroyed after the dialog's task.
struct Opened {
    test::QuickAnimations quickAnimations;  // transitions and Behaviors run at ten times the speed
    Opened(DialogRig& rig, bool z) : dialog(showShiftReport(rig.root.get(), z)) {
        // The controller can be null, which is why tests assert c before using it. The wait is
        // entered only while the view is still Loading; if the load had already ended, loadEnded
        // would not come again and the spy would sit out its full five seconds.
        c = rig.controller<ZReportController>();
        if (c && c->view() == ZReportController::View::Loading) QSignalSpy(c, &ZReportController::loadEnded).wait(5000);
    }
    Running<void> dialog;
    ZReportController* c = nullptr;
};

// Reads the shift from the app's own state and not from the dialog, so it also works after the
// controller has gone. With no current shift it answers false.
bool filed(DialogRig& rig) {
    const std::optional<Shift> shift = rig.container.read(currentShiftProvider).state();
    return shift && shift->zReportFiled;
}

// The missing flag separates two results that both carry no summary: rows came but none belongs to
// the shift (54 when 55 is wanted), or no rows came at all. Only the first raises it. With no
// shift to look for, the first row is taken and the flag stays down.
TEST(ZReportDialog, ChoosesTheCurrentShiftsRow) {
    ShiftSalesSummary a;
    a.shiftId = 54;
    ShiftSalesSummary b;
    b.shiftId = 55;
    struct Case {
        const char* name;
        QList<ShiftSalesSummary> rows;
        std::optional<qint64> shiftId;
        std::optional<qint64> chosen;
        bool missing;
    };
    const QList<Case> cases = {
        {"the shift's own row", {a, b}, 55, 55, false},
        {"rows, none of the shift", {a}, 55, std::nullopt, true},
        {"no rows at all", {}, 55, std::nullopt, false},
        {"no shift: the first row", {a, b}, std::nullopt, 54, false},
        {"no shift, no rows", {}, std::nullopt, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ShiftReportRow got = currentShiftRow(c.rows, c.shiftId);
        // Compares by shift id, and a result without a summary becomes an empty optional, so "no
        // row chosen" is checked by the same line as a chosen one.
        EXPECT_EQ(got.summary ? std::optional<qint64>(got.summary->shiftId) : std::nullopt, c.chosen);
        EXPECT_EQ(got.missing, c.missing);
    }
}

TEST(ZReportDialog, ShowsTheFiguresAndTheSendBarOnlyForZOnAFiscalRegister) {
    for (const bool z : {true, false}) {
        for (const bool fiscal : {true, false}) {
            SCOPED_TRACE(std::string(z ? "Z" : "X") + (fiscal ? " fiscal" : " ordinary"));
            DialogRig rig;
            rig.login(fiscal, QList<LegalEntity>{test::entity(1, "FOP", 10)}, openShift());
            // The row of shift 54 comes first on purpose: a report that simply took the first row
            // would show #54 instead of #55.
            answer(rig, {summaryRow(54), summaryRow(55, -0.01)});
            Opened opened(rig, z);
            ASSERT_TRUE(opened.c);
            EXPECT_EQ(opened.c->view(), ZReportController::View::Content);
            EXPECT_EQ(opened.c->sendBar(), z && fiscal);
            const QVariantMap content = opened.c->content();
            EXPECT_EQ(content["shiftId"].toString(), "#55");
            EXPECT_TRUE(content["refunds"].toBool());  // a cash refund of -0.01 counts
            // All six lines are listed although summaryRow() sends no income, cost or collection
            // amounts; a missing amount does not drop its line.
            EXPECT_EQ(content["cashMovement"].toList().size(), 6);
            EXPECT_EQ(content["endTime"].toString(), QString());
            // The open shift's balance is what its lines give so far: 500 + 660 - 0.01.
            // Shown with one place to break a line: between the amount and the words.
            const QString balance = content["cashBalance"].toString();
            // Only the ordinary space is counted here, so a non-breaking space inside the amount
            // or the words does not add to the total.
            EXPECT_EQ(balance.count(u' '), 1) << balance.toStdString();
            EXPECT_EQ(test::spaced(balance), test::spaced(translate("reports.cashBalanceRunning", {{"amount", toCurrency(1159.99)}})));
            const auto sales = rig.requestsTo("/reports/sales-report");
            ASSERT_EQ(sales.size(), 1);
            EXPECT_EQ(sales[0].json().toObject()["cashRegisterId"].toInt(), 1);
        }
    }
}

// The cash lines add up to the drawer's balance: the opening, the cash sales, what was put in,
// taken out and collected, the cash refunds. A shift closed shows what was counted and its
// difference from the balance, on a desk and on a phone; an open one shows neither. A zero added
// reads without its plus.
TEST(ZReportDialog, TheCashLinesAddUpAndAClosedShiftShowsWhatWasCounted) {
    const QString opened = QStringLiteral("2024-05-01T06:00:00Z");
    struct Row {
        const char* name;
        std::optional<double> counted;  // none: the shift is open
        QStringList countedRows;        // label = value
    };
    // The counted sum is set against the balance of 500 + 660 - 40 - 50 - 20 = 1050. Counting 1045
    // gives a shortage of 5 shown as a negative, 1052.5 a surplus of 2.5 shown with a plus, and
    // 1050 a plain zero under the neutral "difference" label.
    const Row rows[] = {
        {"open", std::nullopt, {}},
        {"closed, counted less", 1045, {translate("reports.endOfShiftBalance") + " = " + toCurrency(1045),
                                         translate("reports.cashShortage") + " = " + toNegativeCurrency(5)}},
        {"closed, counted more", 1052.5, {translate("reports.endOfShiftBalance") + " = " + toCurrency(1052.5),
                                          translate("reports.cashSurplus") + " = +" + toCurrency(2.5)}},
        {"closed, counted as expected", 1050, {translate("reports.endOfShiftBalance") + " = " + toCurrency(1050),
                                               translate("reports.cashDifference") + " = " + toCurrency(0)}},
    };
    for (const Row& row : rows) {
        for (const QSize size : {QSize(1280, 720), QSize(360, 640)}) {
            SCOPED_TRACE(QStringLiteral("%1 at %2").arg(QLatin1String(row.name)).arg(size.width()).toStdString());
            DialogRig rig(size);
            Shift shift = test::shiftOf(55, row.counted ? "CLOSED" : "OPEN", opened);
            QJsonObject figures = summaryRow(55, 20);
            // Costs, collection and refunds are sent as positive amounts and it is the report that
            // turns them into negative lines. Income is sent as an explicit zero to check that an
            // added zero carries no plus, unlike the cash sales line.
            figures["transaction_income_sum"] = 0;
            figures["transaction_cost_sum"] = 40;
            figures["transaction_incasation_sum"] = 50;
            // Closing has to be told twice, in the shift and in the sales row, with the same time
            // in both. The row's cash_balance is sent only here, so in the open case the 1050 can
            // come only from adding up the lines.
            if (row.counted) {
                shift.closedAt = QStringLiteral("2024-05-01T14:00:00Z");
                figures["closed_at"] = "2024-05-01T14:00:00Z";
                figures["end_sum"] = *row.counted;
                // 500 + 660 - 40 - 50 - 20
                figures["cash_balance"] = 1050;
            }
            rig.login(false, QList<LegalEntity>{test::entity(1, "FOP", 10)}, shift);
            answer(rig, {figures});
            Opened dialog(rig, true);
            ASSERT_TRUE(dialog.c);
            ASSERT_EQ(dialog.c->view(), ZReportController::View::Content);
            const QVariantMap content = dialog.c->content();
            QStringList movement;
            for (const QVariant& line : content["cashMovement"].toList())
                movement << line.toMap()["label"].toString() + " = " + line.toMap()["value"].toString();
            EXPECT_EQ(movement, (QStringList{translate("reports.openingCash") + " = " + toCurrency(500),
                                             translate("reports.cashSales") + " = +" + toCurrency(660),
                                             translate("reports.cashIncome") + " = " + toCurrency(0),
                                             translate("reports.cashCosts") + " = " + toNegativeCurrency(40),
                                             translate("reports.cashCollection") + " = " + toNegativeCurrency(50),
                                             translate("reports.refundCash") + " = " + toNegativeCurrency(20)}));
            QStringList counted;
            for (const QVariant& line : content["cashCounted"].toList())
                counted << line.toMap()["label"].toString() + " = " + line.toMap()["value"].toString();
            EXPECT_EQ(counted, row.countedRows);
            // The balance the lines add up to: the back office's once closed, the running figure
            // of the lines, marked so, while open.
            EXPECT_EQ(test::spaced(content["cashBalance"].toString()),
                      test::spaced(row.counted ? toCurrency(1050) : translate("reports.cashBalanceRunning", {{"amount", toCurrency(1050)}})));
            // Layout is judged only once the picture has stopped moving, since an item measured in
            // the middle of a transition could be reported as misplaced or cut.
            ASSERT_TRUE(test::waitStill(rig.view));
            EXPECT_EQ(rig.item("zReportCashCounted") != nullptr, row.counted.has_value());
            const QStringList faults = test::screenFaults(rig.view);
            EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
            if (row.counted && *row.counted < 1050) {
                // Scrolled to the cash.
                QQuickItem* figures = rig.item("zReportContent");
                ASSERT_TRUE(figures);
                // The end of the scroll range is the content height less the visible height. When
                // everything fits, that difference is negative and 0 is used, which keeps the
                // figures at the top.
                figures->setProperty("contentY", std::max(0.0, figures->property("contentHeight").toDouble() - figures->height()));
                rig.shot(QStringLiteral("z_report_closed_shortage") + (size.width() < 600 ? QStringLiteral("_360") : QString()));
            }
            // The dialog's task is waited for before this round's locals are destroyed, so it has
            // finished by the time the next round builds a new rig.
            dialog.c->dismiss();
            ASSERT_TRUE(dialog.dialog.wait());
        }
    }
}

// On a phone every line of the X and Z reads whole, in each language: the running balance of an
// open shift, the difference of one counted as expected, the other methods by name.
TEST(ZReportDialog, EveryLineIsWholeOnAPhone) {
    const struct Row {
        const char* locale;
        bool closed;
    } rows[] = {{"en_US", false}, {"en_US", true}, {"uk_UA", false}, {"uk_UA", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.locale) + (row.closed ? " closed" : " open"));
        // The language is set before the rig exists, so the dialog is built in it from the start.
        // The inner braces destroy the rig before the next round switches the language again.
        ASSERT_TRUE(switchLocale(QString::fromLatin1(row.locale)));
        {
            DialogRig rig(QSize(360, 640));
            rig.container.overrideWith<PaymentMethodRemoteDataSource>(paymentMethodDataSourceProvider,
                                                                      std::make_shared<test::FourPaymentMethods>());
            Shift shift = test::shiftOf(55, row.closed ? "CLOSED" : "OPEN", QStringLiteral("2024-05-01T06:00:00Z"));
            QJsonObject figures = summaryRow(55, 20);
            // Cash of 660 and card of 655.5 cover 1315.5, so raising the total to 1360.5 leaves 45
            // that neither holds. That remainder makes the other-methods row appear, with its long
            // label made of method names.
            figures["ticket_sum"] = 1360.5;  // 45 by the other methods
            if (row.closed) {
                shift.closedAt = QStringLiteral("2024-05-01T14:00:00Z");
                figures["closed_at"] = "2024-05-01T14:00:00Z";
                figures["cash_balance"] = 1140;  // 500 + 660 - 20
                figures["end_sum"] = 1140;
            }
            rig.login(false, QList<LegalEntity>{test::entity(1, "FOP", 10)}, shift);
            // The methods have to be loaded before the dialog opens. Until then the row carries
            // only its short general label, and the check for cut text would miss the longer one
            // with the names.
            ASSERT_TRUE(QTest::qWaitFor([&] { return rig.container.read(paymentMethodsProvider).state().has_value(); }, 20000));
            answer(rig, {figures});
            Opened opened(rig, true);
            ASSERT_TRUE(opened.c);
            ASSERT_EQ(opened.c->view(), ZReportController::View::Content);
            EXPECT_EQ(test::spaced(opened.c->content()["cashBalance"].toString()),
                      test::spaced(row.closed ? toCurrency(1140) : translate("reports.cashBalanceRunning", {{"amount", toCurrency(1140)}})));
            ASSERT_TRUE(test::findShown(rig.view.contentItem(), QStringLiteral("zReportOtherPayments")));
            ASSERT_TRUE(test::waitStill(rig.view));
            QQuickItem* content = rig.item(QStringLiteral("zReportContent"));
            ASSERT_TRUE(content);
            const QStringList cut = test::cutFaults(*rig.view.contentItem());
            EXPECT_TRUE(cut.isEmpty()) << cut.join(u'\n').toStdString();
            const QString name = QStringLiteral("z_report_phone_%1_%2").arg(QLatin1String(row.locale), row.closed ? "closed" : "open");
            rig.shot(name);
            // The first picture shows the top of the figures; this moves to the end so the second
            // one shows the cash lines. The position is held at 0 when nothing lies below.
            content->setProperty("contentY", std::max(0.0, content->property("contentHeight").toDouble() - content->height()));
            ASSERT_TRUE(test::waitStill(rig.view));
            rig.shot(name + QStringLiteral("_end"));
            opened.c->dismiss();
            ASSERT_TRUE(opened.dialog.wait());
        }
    }
    // The chosen language outlasts the test, so it is put back for the tests that run after this
    // one.
    ASSERT_TRUE(switchLocale(kFallbackLocale));
}

// Every payment lands in a row and the rows add up to the total: what cash, card, QR and the
// house do not hold is one more row, named by the methods the back office lists besides those.
TEST(ZReportDialog, ThePaymentRowsAddUpToTheTotal) {
    struct Row {
        const char* name;
        QJsonObject figures;
        double other;
    };
    // The shared part fixes the total at 90 and names no payments, so the remainder in each case
    // depends only on the fields that case adds.
    const QJsonObject base{{"shift_id", 55}, {"cash_register_id", 1}, {"opened_at", "2024-05-01T06:00:00Z"}, {"ticket_sum", 90}};
    // Lays the extra fields over a copy of base. A key present in both takes the extra value, and
    // base itself stays unchanged for the next case.
    const auto with = [&](QJsonObject extra) {
        QJsonObject out = base;
        for (auto it = extra.begin(); it != extra.end(); ++it) out.insert(it.key(), it.value());
        return out;
    };
    // The remainder is the same whether the back office reports the transfer as unassigned or
    // leaves it out: 90 - 45 = 45. Cash and card of 45 each leave 0. In the last case cash alone
    // fills the 90, and the 20 paid by the house stands beside the total, so it must neither
    // create a row nor push the remainder below zero.
    const Row rows[] = {
        {"a transfer the back office counts as unassigned", with({{"ticket_cash_sum", 45}, {"ticket_unassigned_pay_sum", 45}}),
         45},
        {"a transfer the back office counts nowhere", with({{"ticket_cash_sum", 45}}), 45},
        {"cash and card only", with({{"ticket_cash_sum", 45}, {"ticket_card_sum", 45}}), 0},
        {"the house's share beside the total", with({{"ticket_cash_sum", 90}, {"ticket_institution_pay_sum", 20}}), 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DialogRig rig;
        rig.container.overrideWith<PaymentMethodRemoteDataSource>(paymentMethodDataSourceProvider, std::make_shared<test::FourPaymentMethods>());
        rig.login(false, QList<LegalEntity>{test::entity(1, "FOP", 10)}, openShift());
        ASSERT_TRUE(QTest::qWaitFor([&] { return rig.container.read(paymentMethodsProvider).state().has_value(); }, 20000));
        answer(rig, {row.figures});
        Opened opened(rig, false);
        ASSERT_TRUE(opened.c);
        const QVariantMap content = opened.c->content();
        // An empty text means there is no such row. The label below is filled in every case, even
        // when the row is not drawn, so a caller has to go by the amount and not by the label.
        EXPECT_EQ(content["otherPayments"].toString(), row.other > 0 ? toCurrency(row.other) : QString());
        EXPECT_EQ(content["otherPaymentsLabel"].toString(), translate("reports.otherPaymentsOf", {{"methods", "Certificate, Transfer"}}));
        QQuickItem* figures = nullptr;
        // The content item is awaited first. Looking for the row before the figures exist would
        // find nothing, and the cases that expect no row would then pass without proving anything.
        ASSERT_TRUE(QTest::qWaitFor([&] { return (figures = rig.item(QStringLiteral("zReportContent"))) != nullptr; }, 20000));
        QQuickItem* drawn = test::findShown(figures, QStringLiteral("zReportOtherPayments"));
        EXPECT_EQ(drawn != nullptr, row.other > 0);
        if (drawn) {
            EXPECT_EQ(drawn->property("value").toString(), toCurrency(row.other));
        }
    }
}

// Opened before the institution's payment methods have loaded, the other-methods row first reads
// "Other methods" and then follows the names once they arrive.
TEST(ZReportDialog, TheOtherMethodsRowFollowsTheMethodNamesLoadedAfterItOpened) {
    // A source of payment methods that holds its answer until the test completes the gate, which
    // fixes the order "dialog open, then methods loaded". Once the gate is done, later calls
    // return without waiting.
    class Late final : public PaymentMethodRemoteDataSource {
    public:
        QCoro::Task<QList<PaymentMethod>> getPaymentMethods() override {
            // The local copy lives in the coroutine frame and keeps the signal object alive across
            // the suspension, even if this data source is destroyed meanwhile. The isDone() check
            // comes first because a one-shot signal that has already fired would not wake a waiter
            // that arrives late.
            auto keep = gate;
            if (!keep->isDone()) co_await qCoro(keep.get(), &OneShotSignal::done);
            co_return QList<PaymentMethod>{{QStringLiteral("cash"), QStringLiteral("Cash"), FiscalForm::cash, false},
                                           {QStringLiteral("transfer"), QStringLiteral("Transfer"), FiscalForm::none, false}};
        }
        std::shared_ptr<OneShotSignal> gate = std::make_shared<OneShotSignal>();
    };
    for (const bool z : {false, true}) {
        SCOPED_TRACE(z ? "Z" : "X");
        DialogRig rig;
        auto late = std::make_shared<Late>();
        rig.container.overrideWith<PaymentMethodRemoteDataSource>(paymentMethodDataSourceProvider, late);
        rig.login(false, QList<LegalEntity>{test::entity(1, "FOP", 10)}, openShift());
        answer(rig, {QJsonObject{{"shift_id", 55}, {"cash_register_id", 1}, {"opened_at", "2024-05-01T06:00:00Z"},
                                 {"ticket_sum", 90}, {"ticket_cash_sum", 45}}});
        // Unlike the tests above, nothing waits for paymentMethodsProvider here: the methods must
        // still be on their way when the dialog opens.
        Opened opened(rig, z);
        ASSERT_TRUE(opened.c);
        QQuickItem* figures = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (figures = rig.item(QStringLiteral("zReportContent"))) != nullptr; }, 20000));
        // Found once and kept across the gate, so the test asks this same item to change its
        // label; closing and opening the report again is not needed to see the names. The row is
        // already drawn because 90 - 45 leaves 45 whatever the methods are called.
        QQuickItem* drawn = test::findShown(figures, QStringLiteral("zReportOtherPayments"));
        ASSERT_TRUE(drawn);
        EXPECT_EQ(drawn->property("label").toString(), translate("reports.otherPayments"));
        // Releases the waiting load. The new label arrives later through the event loop, so it is
        // polled for and not read at once. Only "Transfer" is named, since cash has a row of its
        // own.
        late->gate->complete();
        const QString named = translate("reports.otherPaymentsOf", {{"methods", "Transfer"}});
        EXPECT_TRUE(QTest::qWaitFor([&] { return drawn->property("label").toString() == named; }, 20000))
            << drawn->property("label").toString().toStdString();
        EXPECT_EQ(opened.c->content()["otherPaymentsLabel"].toString(), named);
    }
}

// A back office started again numbers its shifts anew: a row of the shift's number opened at
// another moment is another shift. The X and Z of a shift closed here, or of the register's shift
// closed last, never show or print that shift's figures and never offer the send.
TEST(ZReportDialog, AClosedShiftsReportIsNeverAnotherShiftOfTheSameNumber) {
    const QString opened = QStringLiteral("2024-05-01T06:00:00Z");
    // Same number and same register as the closed shift, but opened ten hours later. Its total of
    // 7 against 1315.5 shows which of the two rows a report was built from.
    QJsonObject laterShift = summaryRow(55);
    laterShift["opened_at"] = "2024-05-01T16:00:00Z";
    laterShift["ticket_sum"] = 7;
    struct Case {
        const char* name;
        std::optional<QString> status;  // the shift the login names
        bool loginAgain;                // a PIN login naming no shift keeps it as closed last
        QJsonArray rows;
        ZReportController::View view;
        bool missing;
    };
    // Where both rows are sent, the later shift comes first, so a match on the number alone would
    // pick the wrong one. Where only the later shift is sent, the result is Empty with the missing
    // flag raised: rows came, but not the one wanted.
    const Case cases[] = {
        {"closed last, its own row", "CLOSED", true, {summaryRow(55)}, ZReportController::View::Content, false},
        {"closed last, a later shift of its number", "CLOSED", true, {laterShift}, ZReportController::View::Empty, true},
        {"closed last, both rows", "CLOSED", true, {laterShift, summaryRow(55)}, ZReportController::View::Content, false},
        {"held open, closed at another till, a later shift of its number", "OPEN", true, {laterShift},
         ZReportController::View::Empty, true},
        {"closed here, a later shift of its number", "CLOSED", false, {laterShift}, ZReportController::View::Empty, true},
        {"closed here, its own row", "CLOSED", false, {summaryRow(55)}, ZReportController::View::Content, false},
    };
    for (const Case& k : cases) {
        for (const bool z : {true, false}) {
            SCOPED_TRACE(std::string(k.name) + (z ? ", Z" : ", X"));
            DialogRig rig;
            Shift shift = test::shiftOf(55, k.status, opened);
            if (shift.status == "CLOSED") shift.closedAt = QStringLiteral("2024-05-01T14:00:00Z");
            rig.login(true, QList<LegalEntity>{test::entity(1, "FOP", 10)}, shift);
            // The second login has to come after the first, which is what makes shift 55 known,
            // and before the dialog opens, which then has only the shift closed last to report on.
            if (k.loginAgain) rig.login(true, QList<LegalEntity>{test::entity(1, "FOP", 10)}, std::nullopt);
            answer(rig, k.rows);
            Opened dialog(rig, z);
            ASSERT_TRUE(dialog.c);
            EXPECT_EQ(dialog.c->view(), k.view);
            EXPECT_EQ(dialog.c->summaryMissing(), k.missing);
            // The register is fiscal in every case here, so it is the shift being closed that
            // withholds the send, for the Z as well as for the X.
            EXPECT_FALSE(dialog.c->sendBar());
            if (k.view == ZReportController::View::Content) {
                EXPECT_EQ(dialog.c->content()["totalSales"].toString(), toCurrency(1315.5));
            }
            dialog.c->dismiss();
            ASSERT_TRUE(dialog.dialog.wait());
        }
    }
}

// No rows and rows of other shifts both end in the Empty view, and only summaryMissing() tells
// them apart. A failed load is an Error and does not count as missing, since nothing is known
// about the rows.
TEST(ZReportDialog, EmptyMissingAndFailedLoads) {
    struct Case {
        const char* name;
        ScriptedReply sales;
        ZReportController::View view;
        bool missing;
    };
    const QList<Case> cases = {
        {"no rows", ScriptedReply::json(200, QJsonArray{}), ZReportController::View::Empty, false},
        {"rows of other shifts", ScriptedReply::json(200, QJsonArray{summaryRow(54)}), ZReportController::View::Empty, true},
        {"server error", ScriptedReply::json(500, QJsonObject{{"message", "down"}}), ZReportController::View::Error, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DialogRig rig;
        rig.login(true, QList<LegalEntity>{test::entity(1, "FOP", 10)}, openShift());
        const ScriptedReply sales = c.sales;
        // A handler of its own, because answer() wraps the rows in a 200 reply and could not give
        // the server error. The reply is held by value, as the handler outlives this statement.
        rig.server.setHandler([sales](const test::RecordedRequest& r) {
            return r.path.endsWith("/reports/sales-report") ? sales : ScriptedReply::json(200, QJsonObject{});
        });
        Opened opened(rig, true);
        ASSERT_TRUE(opened.c);
        EXPECT_EQ(opened.c->view(), c.view);
        EXPECT_EQ(opened.c->summaryMissing(), c.missing);
        // The shift is open, the register is fiscal and this is a Z, yet there is no send bar:
        // without figures on view the send is not offered.
        EXPECT_FALSE(opened.c->sendBar());
    }
}

// Each stop before the send leaves the back office untouched and the sending flag clear.
TEST(ZReportDialog, StopsOfTheZRoadSendNothing) {
    struct Case {
        const char* name;
        bool alreadyFiled;
        bool strictOk;
        QList<TicketBrief> tickets;
        std::optional<bool> confirm;  // answer to the confirmation, when it is asked
        QString toastKey;
        int strictLoads;
    };
    // The cases follow the order in which send() can stop: the filed flag, checked before any
    // reload so strictLoads stays 0, then a failed reload of the tickets, then the question about
    // open tickets, and last the confirmation. An empty toastKey means the toast is not checked.
    const QList<Case> cases = {
        {"already filed", true, true, {}, std::nullopt, "reports.zReportAlreadyFiled", 0},
        {"tickets not reloaded", false, false, {}, std::nullopt, "reports.ticketsCheckFailed", 1},
        {"open tickets", false, true, {{"t1", "OPEN"}, {"t2", "PAID"}, {"t3", "REFUND_PENDING"}}, std::nullopt, "", 1},
        {"cancelled", false, true, {{"t2", "COMPLETED"}}, false, "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DialogRig rig;
        rig.login(true, QList<LegalEntity>{test::entity(1, "FOP", 10)}, openShift(c.alreadyFiled));
        answer(rig, {summaryRow(55)});
        rig.tickets->strictOk = c.strictOk;
        rig.tickets->afterStrict = c.tickets;
        Opened opened(rig, true);
        ASSERT_TRUE(opened.c);
        // Set up before send(), because a stop such as "already filed" may end the send before
        // send() returns. For the same reason the wait further down first looks at the count and
        // only then waits for a new signal.
        QSignalSpy ended(opened.c, &ZReportController::sendEnded);
        opened.c->send();
        // Tickets given without an answer to the confirmation mark the open-tickets case. OPEN and
        // REFUND_PENDING count and PAID does not, so three tickets give 2. Answering false ends
        // the send before the confirmation is asked.
        if (!c.tickets.isEmpty() && !c.confirm) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return opened.c->question() == ZReportController::Question::OpenTickets; }, 20000));
            EXPECT_EQ(opened.c->openTickets(), 2);  // anything not completed, paid or cancelled
            rig.shot("z_report_open_tickets");
            opened.c->answer(false);
        }
        // The one ticket of this case is COMPLETED, so the open-tickets question is passed over
        // and the confirmation comes straight after the reload.
        if (c.confirm) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return opened.c->question() == ZReportController::Question::Confirm; }, 20000));
            opened.c->answer(*c.confirm);
        }
        ASSERT_TRUE(ended.count() > 0 || ended.wait(5000));
        EXPECT_EQ(rig.tickets->strictLoads, c.strictLoads);
        EXPECT_TRUE(rig.requestsTo("/reports/z-report").isEmpty());
        EXPECT_FALSE(opened.c->sending());
        if (!c.toastKey.isEmpty()) {
            EXPECT_EQ(DialogRig::toast(), translate(c.toastKey));
        }
        opened.c->dismiss();
        ASSERT_TRUE(opened.dialog.wait());
    }
}

TEST(ZReportDialog, SendOutcomes) {
    struct Case {
        const char* name;
        ScriptedReply reply;
        bool filed;
        QString toastKey;
        // A 5xx may hide the report filed: sent again, the repeat tells ("already registered").
        int sends = 1;
    };
    // A refusal saying the report is already there counts as filed, just like a success, because
    // the shift's report does exist. Refusals about the register or the shift leave it unfiled and
    // are not repeated. In the last case both attempts get the 500, so two requests are recorded
    // and the shift stays unfiled.
    const QList<Case> cases = {
        {"sent", ScriptedReply::json(200, QJsonObject{{"success", true}}), true, "reports.zReportSent"},
        {"already registered", ScriptedReply::json(400, QJsonObject{{"message", "ZRepAlreadyRegistered"}}), true,
         "reports.zReportAlreadySent"},
        {"already filed code", ScriptedReply::json(409, QJsonObject{{"message", "Z_REPORT_ALREADY_FILED"}}), true,
         "reports.zReportAlreadySent"},
        {"register not fiscal", ScriptedReply::json(400, QJsonObject{{"message", "REGISTER_NOT_FISCAL"}}), false,
         "reports.registerNotFiscal"},
        {"no open shift", ScriptedReply::json(400, QJsonObject{{"message", "NO_OPEN_SHIFT"}}), false, "reports.noOpenShift"},
        {"server down", ScriptedReply::json(500, QJsonObject{{"message", "boom"}}), false, "reports.zReportError", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DialogRig rig;
        rig.login(true, QList<LegalEntity>{test::entity(1, "FOP", 10)}, openShift());
        ScriptedReply reply = c.reply;
        // The delay keeps the request in flight long enough for sending() to be seen as true. It
        // also means sendEnded cannot have fired before the wait for it starts, so no look at the
        // count is needed.
        reply.delayMs = 200;
        answer(rig, {summaryRow(55)}, reply);
        Opened opened(rig, true);
        ASSERT_TRUE(opened.c);
        if (QString(c.name) == "sent") rig.shot("z_report");
        // A filed report closes the dialog, and the controller may be destroyed with it. QPointer
        // then turns null instead of dangling.
        QPointer<ZReportController> controller = opened.c;
        QSignalSpy ended(opened.c, &ZReportController::sendEnded);
        opened.c->send();
        ASSERT_TRUE(QTest::qWaitFor([&] { return controller->question() == ZReportController::Question::Confirm; }, 20000));
        controller->answer(true);
        EXPECT_TRUE(QTest::qWaitFor([&] { return controller->sending(); }, 20000));
        ASSERT_TRUE(ended.wait(5000));
        EXPECT_EQ(rig.requestsTo("/reports/z-report").size(), c.sends);
        EXPECT_EQ(filed(rig), c.filed);
        EXPECT_EQ(DialogRig::toast(), translate(c.toastKey));
        // A filed report closes the dialog; a failed one leaves it open with its content.
        EXPECT_EQ(opened.dialog.wait(c.filed ? 5000 : 200), c.filed);
        // After a failure the sending flag has to be clear again, or the dialog still on screen
        // would look busy. It does not close by itself here, so the test dismisses it.
        if (!c.filed) {
            EXPECT_FALSE(controller->sending());
            controller->dismiss();
            ASSERT_TRUE(opened.dialog.wait());
        }
    }
}

TEST(ZReportDialog, AFiledReportIsRecordedEvenWhenTheDialogClosedMidSend) {
    DialogRig rig;
    rig.login(true, QList<LegalEntity>{test::entity(1, "FOP", 10)}, openShift());
    ScriptedReply slow = ScriptedReply::json(200, QJsonObject{{"success", true}});
    // The reply is held back for 400 ms to leave room for closing the dialog between the request
    // reaching the server and its answer.
    slow.delayMs = 400;
    answer(rig, {summaryRow(55)}, slow);
    Opened opened(rig, true);
    ASSERT_TRUE(opened.c);
    opened.c->send();
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened.c->question() == ZReportController::Question::Confirm; }, 20000));
    opened.c->answer(true);
    // Waits for one request more than the server has seen so far, which is the report itself.
    // Dismissing earlier could close the dialog before anything was sent.
    ASSERT_TRUE(rig.server.waitForRequests(static_cast<int>(rig.server.requests().size()) + 1));
    // Clears any toast left from before, so the empty toast checked at the end speaks only of what
    // was raised after this point.
    ToastNotification::dismiss();
    opened.c->dismiss();
    ASSERT_TRUE(opened.dialog.wait());
    // The answer arrives after the dialog has finished, and the shift must still be marked as
    // filed; otherwise the same report could be offered for sending again.
    EXPECT_TRUE(QTest::qWaitFor([&] { return filed(rig); }, 20000));
    EXPECT_EQ(DialogRig::toast(), QString());  // no notice for a dialog that is gone
}

TEST(ZReportDialog, Printing) {
    struct Case {
        const char* name;
        bool connected;
        bool result;
        QString toastKey;
        QList<QByteArray> printed;
    };
    // A printer that refuses has still been handed the job, so "X55" is recorded in both connected
    // cases and only the toast differs. Without a connection nothing reaches the printer at all,
    // whatever its result is set to.
    const QList<Case> cases = {
        {"printed", true, true, "reports.printSuccess", {"X55"}},
        {"printer refuses", true, false, "reports.printError", {"X55"}},
        {"no printer", false, true, "reports.noPrinterConnected", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DialogRig rig;
        rig.login(false, std::nullopt, openShift());
        answer(rig, {summaryRow(55)});
        rig.printer->connected = c.connected;
        rig.printer->result = c.result;
        Opened opened(rig, false);
        ASSERT_TRUE(opened.c);
        QSignalSpy ended(opened.c, &ZReportController::printEnded);
        opened.c->print();
        // With no printer connected the print may end before print() returns, so a signal already
        // counted is accepted as well as a new one.
        ASSERT_TRUE(ended.count() > 0 || ended.wait(5000));
        EXPECT_EQ(rig.printer->printed, c.printed);
        EXPECT_EQ(DialogRig::toast(), translate(c.toastKey));
        EXPECT_FALSE(opened.c->printing());
        opened.c->dismiss();
        ASSERT_TRUE(opened.dialog.wait());
    }
}

TEST(ZReportDialog, ErrorKeys) {
    // The code is found inside the longer exception text, whether SHIFT_CONFLICT or SERVER_ERROR
    // stands before it. A text with none of the known codes falls back to the general error.
    const QList<std::pair<QString, QString>> cases = {
        {"ServerException: SHIFT_CONFLICT: Z_REPORT_ALREADY_FILED (Status: 409)", "reports.zReportAlreadySent"},
        {"ServerException: SERVER_ERROR: REGISTER_NOT_FISCAL (Status: 400)", "reports.registerNotFiscal"},
        {"ServerException: SERVER_ERROR: NO_OPEN_SHIFT (Status: 400)", "reports.noOpenShift"},
        {"NetworkException: NETWORK_ERROR", "reports.zReportError"},
    };
    for (const auto& [text, key] : cases) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(zReportErrorKey(text), key);
    }
}

// The figures scroll with the mouse wheel and the paging keys at every width, down to the last
// row, and the scroll bar stays in sight while there is more below.
TEST(ZReportDialog, FiguresScrollWithTheWheelAndKeys) {
    struct Case {
        const char* name;
        QSize size;
        bool useWheel;
    };
    const QList<Case> cases = {
        {"wide, wheel", {1280, 720}, true},
        {"narrow, wheel", {360, 640}, true},
        {"wide, keys", {1280, 720}, false},
        {"narrow, keys", {360, 640}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DialogRig rig(c.size);
        rig.login(false, std::nullopt, openShift());
        answer(rig, {summaryRow(55, 20)});
        Opened opened(rig, false);
        ASSERT_TRUE(opened.c);
        ASSERT_EQ(opened.c->view(), ZReportController::View::Content);
        ASSERT_TRUE(test::waitStill(rig.view));
        QQuickItem* content = rig.item(QStringLiteral("zReportContent"));
        ASSERT_TRUE(content);
        // The largest scroll position: content height less visible height. It has to be above
        // zero, or the figures would fit without scrolling and the rest of the test would prove
        // nothing.
        const qreal bottom = content->property("contentHeight").toReal() - content->height();
        ASSERT_GT(bottom, 0);
        QQuickItem* bar = test::findShown(content, QStringLiteral("scrollBar"));
        ASSERT_TRUE(bar);
        // Being found is not enough for the bar, as it could be present but faded out; the opacity
        // shows that it can be seen before any scrolling starts.
        EXPECT_GT(bar->opacity(), 0.5);
        const QPointF at = content->mapToScene(QPointF(content->width() / 2, content->height() / 2));
        // The limit of 40 steps ends the loop if scrolling has no effect. Half a pixel of
        // tolerance allows for a final position that is fractional and does not equal bottom
        // exactly.
        for (int step = 0; step < 40 && content->property("contentY").toReal() < bottom - 0.5; ++step) {
            if (c.useWheel) {
                // A vertical angle of -120 is one notch of an ordinary mouse wheel turned towards
                // the user, which scrolls down. The event is placed at the middle of the figures
                // so that they are what lies under the pointer.
                QWheelEvent event(at, rig.view.mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                                  Qt::NoScrollPhase, false);
                QCoreApplication::sendEvent(&rig.view, &event);
            } else {
                QTest::keyClick(&rig.view, Qt::Key_PageDown);
            }
            EXPECT_TRUE(test::waitFrame(rig.view));
        }
        // The last step may still be gliding when the loop ends, so the final position is waited
        // for.
        EXPECT_TRUE(QTest::qWaitFor([&] { return content->property("contentY").toReal() >= bottom - 0.5; }, 20000));
        QQuickItem* balance = rig.item(QStringLiteral("zReportCashBalance"));
        ASSERT_TRUE(balance);
        // Both rectangles are taken to scene coordinates before they are compared, because the
        // balance line moves with the scrolled content while the visible area stays put. Contains
        // asks for the whole line in view, not just a part of it.
        const QRectF shown = content->mapRectToScene(QRectF(0, 0, content->width(), content->height()));
        EXPECT_TRUE(shown.contains(balance->mapRectToScene(QRectF(0, 0, balance->width(), balance->height()))));
        rig.shot(QStringLiteral("x_report_scrolled_") + QString::number(c.size.width()));
        // Home has to bring the figures back to the top, again within half a pixel. The wheel
        // cases skip this, as it is a matter of the keys.
        if (!c.useWheel) {
            QTest::keyClick(&rig.view, Qt::Key_Home);
            EXPECT_TRUE(QTest::qWaitFor([&] { return content->property("contentY").toReal() <= 0.5; }, 20000));
        }
        opened.c->dismiss();
        ASSERT_TRUE(opened.dialog.wait());
    }
}

// The sum paid by the venue is one figure on every report: one text for it in every language.
TEST(ZReportDialog, TheVenuesShareHasOneNameOnEveryReport) {
    for (const char* locale : {"en_US", "ar_SA", "ru_RU", "uk_UA"}) {
        SCOPED_TRACE(locale);
        // The texts are looked up in the current language, so the switch has to come before the
        // comparisons. Two comparisons with the same first text are enough to show that all three
        // are equal.
        switchLocale(locale);
        EXPECT_EQ(translate("reports.institutionPay"), translate("reports.onTheHouse"));
        EXPECT_EQ(translate("reports.institutionPay"), translate("printReceipt.onTheHouse"));
    }
    // Later tests compare against translated texts, so the language is not left at the last one
    // tried.
    switchLocale("en_US");
}

TEST(ZReportDialog, Screenshots) {
    for (const test::Look& look : test::kLooks) {
        SCOPED_TRACE(look.name);
        // The language is chosen before the rig is built and put back only after the inner block
        // has destroyed it, so one look's dialog lives in a single language.
        switchLocale(look.locale);
        {
            DialogRig rig({1280, 720}, look.dark);
            test::mirrorLikeTheRootView(rig.view);
            rig.login(true, QList<LegalEntity>{test::entity(1, "FOP", 10)}, openShift());
            answer(rig, {summaryRow(55, 20)});
            Opened opened(rig, true);
            ASSERT_TRUE(opened.c);
            ASSERT_EQ(opened.c->view(), ZReportController::View::Content);
            // An open shift, a fiscal register and a Z together bring out the send button, so each
            // picture includes it.
            EXPECT_TRUE(rig.item("zReportSend"));
            ASSERT_TRUE(test::waitStill(rig.view));
            const QStringList faults = test::screenFaults(rig.view);
            EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
            rig.shot(QStringLiteral("z_report_") + look.name);
            // Dismissed only after the picture is taken, and waited for, so the dialog has
            // finished before its window is destroyed.
            opened.c->dismiss();
            ASSERT_TRUE(opened.dialog.wait());
        }
        switchLocale("en_US");
    }
}

}  // namespace
}  // namespace quenla
