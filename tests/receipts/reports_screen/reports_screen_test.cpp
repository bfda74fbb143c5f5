/*
 * These tests drive the reports screen, the X and Z report dialogs and the sales report dialog of
 * a logged-in till, with the back office answered by scripted replies. Tests mostly script the
 * replies, log in, open a screen or dialog, wait for its load, then compare controller values,
 * drawn items and printed jobs. ReportsRig puts fakes behind the terminal and, unless asked not
 * to, the X/Z dialogs, while SalesRig adds the sales report dialog. A rig has to be logged in
 * before anything is opened, and opened dialogs are closed and waited for before it goes. The
 * clock stands still at kNow, which the expected dates, durations and request ranges are reckoned
 * from.
 */
#include "dialog_rig.h"
#include "escpos_dump.h"
#include "i18n/date_skeleton.h"
#include "presentation/providers/report_providers.h"
#include "presentation/screens/reports/reports_screen_controller.h"
#include "presentation/screens/reports/sales_report_controller.h"
#include "presentation/screens/reports/z_report_controller.h"
#include "presentation/theme/app_theme.h"
#include "support/fake_clock.h"
#include "support/long_lists.h"
#include "support/screen_checks.h"
#include "support/waits.h"

#include <QJsonArray>
#include <QQmlComponent>
#include <QQuickItem>
#include <QCoroTimer>
#include <QSignalSpy>
#include <QTimeZone>

#include <algorithm>

namespace quenla {
namespace {

using test::DialogRig;
using test::RecordedRequest;
using test::Running;
using test::ScriptedReply;

const QTimeZone kKyiv(QByteArrayLiteral("Europe/Kyiv"));
// Noon in Kyiv: the day is the same in UTC.
const QDateTime kNow(QDate(2026, 3, 14), QTime(12, 0), kKyiv);

// Counts the reports asked for and answers both kinds with the current `result`, so a test can
// tell a report never requested from one that failed.
class FakeTerminal final : public TerminalReports {
public:
    // A terminal name in the state stands for a connected terminal and an empty state for none;
    // the screen's terminal section appears and goes with it, also while the screen is already
    // open.
    void connect(bool on) { setState({on ? std::optional<QString>(QStringLiteral("Demo terminal")) : std::nullopt}); }
    // Answers a little later, as a terminal does: on a later turn of the event loop.
    QCoro::Task<bool> generateXReport() override {
        ++xReports;
        // The pause of zero milliseconds still suspends the coroutine. Without it the report would
        // finish inside the call, and the notice that it was requested could be replaced by the
        // final one before a test reads it.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        co_return result;
    }
    // Never suspends, so once this is called the count and the result are settled; tests still
    // wait for the screen's own end signal.
    QCoro::Task<bool> generateTotalReport() override {
        ++totalReports;
        co_return result;
    }
    // Read when a report ends, not when it is set up, so changing it between two reports of one
    // test changes the second answer only.
    bool result = true;
    int xReports = 0;
    int totalReports = 0;
};

// Records which dialog was asked for without opening one: false stands for Z, true for X, in the
// order of the calls.
class FakeXZ final : public XZReportOpener {
public:
    void show(QQuickItem*, bool xReport) override { opened << xReport; }
    QList<bool> opened;
};

// Gives the form the back office's times are written in here. Noon of kNow in Kyiv, two hours
// ahead of UTC in March, becomes 2026-03-14T10:00:00Z.
QString utc(const QDateTime& t) { return t.toUTC().toString(Qt::ISODate); }

// The shift is number 55, the same id the scripted rows use for the current shift, so that a
// report can be matched to it. Without a start the shift is still open but has no opening time.
Shift openShiftStarted(std::optional<QDateTime> start) {
    return test::shiftOf(55, QStringLiteral("OPEN"), start ? std::optional(utc(*start)) : std::nullopt);
}

// A shift's row as the back office sends it: all sales are paid in cash, and one cash refund of 3
// is booked as a negative number. There is no cash balance and no counted end sum, so the drawer's
// figure has to come from the lines: with sales of 80 it is 100 + 80 - 3 = 177. A test that needs
// either value inserts it into the returned row.
QJsonObject summaryRow(qint64 shiftId, const QDateTime& opened, int tickets, double sum, bool closed = true) {
    QJsonObject row{{"shiftId", shiftId},         {"cashRegisterId", 1},      {"openedAt", utc(opened)},
                    {"startSum", 100},            {"ticketCount", tickets},   {"ticketSum", sum},
                    {"ticketCashSum", sum},       {"ticketNetSum", sum},      {"transactionRefundCashSum", -3},
                    {"refundSum", -3}};
    // A closed shift lasts four hours. Leaving the key out altogether is what makes the row an
    // open shift's.
    if (closed) row.insert("closedAt", utc(opened.addSecs(4 * 3600)));
    return row;
}

// The reports screen over a logged-in till, with a fake terminal and X/Z dialog opener.
struct ReportsRig : DialogRig {
    // The overrides are made before anything is opened, so the screen finds the fakes from its
    // first read. The members are initialised before this body runs, so both pointers are already
    // set. With `realDialogs` the X/Z opener is left alone and the cards bring up the actual
    // dialog.
    explicit ReportsRig(QSize size = {1280, 720}, bool dark = false, bool realDialogs = false) : DialogRig(size, dark) {
        container.overrideWith(terminalReportsProvider, std::static_pointer_cast<TerminalReports>(terminal));
        if (!realDialogs) container.overrideWith(xzReportOpenerProvider, std::static_pointer_cast<XZReportOpener>(xz));
    }
    ReportsScreenController* open() {
        // The running task is kept in the rig because it lasts as long as the screen is open;
        // closeScreen waits for its end. The returned controller can be null when the screen did
        // not come up, so callers assert it first.
        screen = std::make_unique<Running<void>>(showReports(root.get()));
        return controller<ReportsScreenController>();
    }
    // Needs an earlier open(), since it waits on the task started there. Waiting makes sure the
    // screen has ended before the rig is torn down; a screen that fails to end is reported without
    // stopping the test.
    void closeScreen(ReportsScreenController* c) {
        c->close();
        EXPECT_TRUE(screen->wait());
    }
    bool shown(const char* name) const { return item(QString::fromLatin1(name)) != nullptr; }
    // Shared with the container, so what a test sets or counts here is the very object the screen
    // talks to.
    std::shared_ptr<FakeTerminal> terminal = std::make_shared<FakeTerminal>();
    std::shared_ptr<FakeXZ> xz = std::make_shared<FakeXZ>();
    // Declared last and therefore destroyed first, before the fakes and the base rig that the
    // running screen relies on.
    std::unique_ptr<Running<void>> screen;
};

class ReportsScreen : public ::testing::Test {
protected:
    // Expected texts are built with translate() in the current locale, so each test starts from
    // the fallback one, even after a test that switched locales and stopped early.
    void SetUp() override { switchLocale(kFallbackLocale); }
    test::FakeClock clock{kNow};
    test::QuickAnimations quickAnimations;  // transitions and Behaviors run at ten times the speed
};

// Checks both the look and the guard behind it: the X and Z cards are disabled, and the controller
// is then called directly, past the cards. The empty list of opened dialogs shows that the
// controller itself refuses when there is no shift.
TEST_F(ReportsScreen, WithoutShiftOnlyTheSalesReportOpens) {
    ReportsRig rig;
    rig.login(true, std::nullopt);
    auto* c = rig.open();
    ASSERT_TRUE(c);
    EXPECT_FALSE(c->shiftOpen());
    EXPECT_TRUE(rig.shown("reportsNoShiftBanner"));
    ASSERT_TRUE(rig.item("reportsShiftHint"));
    EXPECT_EQ(rig.item("reportsShiftHint")->property("text").toString(), translate("reports.openShiftHint"));
    EXPECT_TRUE(rig.shown("reportsNoStats"));
    EXPECT_FALSE(rig.shown("reportsQuickStats"));
    EXPECT_FALSE(rig.shown("reportsTerminalSection"));
    EXPECT_TRUE(rig.item("reportsSalesCard")->isEnabled());
    EXPECT_FALSE(rig.item("reportsZCard")->isEnabled());
    EXPECT_FALSE(rig.item("reportsXCard")->isEnabled());
    c->openZReport();
    c->openXReport();
    EXPECT_TRUE(rig.xz->opened.isEmpty());
    rig.closeScreen(c);
}

// Empty status with a closing time counts as closed; without one as open.
// The cards open the real report dialog of the shift: X without the send, Z with it. The shift
// closed last stays within reach: its X and Z open to be read and printed again, never sent, also
// after the next PIN login on the register names no shift.
TEST_F(ReportsScreen, TheXAndZCardsOpenTheShiftReportDialog) {
    // Each case runs with the real dialogs. Sending is expected in one case only, the Z report of
    // the open shift: an X report is never sent, and the Z report of the closed shift has been
    // filed already.
    struct Case {
        const char* name;
        bool z;
        bool closed;
        bool send;
        bool loginAgain = false;  // a PIN login naming no shift after the first
    };
    const Case cases[] = {
        {"X of the open shift", false, false, false},
        {"Z of the open shift", true, false, true},
        {"X of the shift closed last", false, true, false},
        {"Z of the shift closed last", true, true, false},
        {"X of the shift closed last, after the next PIN login", false, true, false, true},
        {"Z of the shift closed last, after the next PIN login", true, true, false, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ReportsRig rig({1280, 720}, false, true);
        // Taking the case by reference works because the rig, and the server with it, ends within
        // the same turn of the loop. The row's closing time follows the case, so the back office
        // and the logged-in shift agree on whether the shift is closed.
        rig.server.setHandler([&k](const RecordedRequest& r) {
            if (r.path.endsWith("/reports/sales-report"))
                return ScriptedReply::json(200, QJsonArray{summaryRow(55, kNow.addSecs(-3600), 3, 310, k.closed)});
            return ScriptedReply::json(200, QJsonObject{});
        });
        Shift shift = openShiftStarted(kNow.addSecs(-3600));
        // The login carries the closed shift, so the status and the filed mark are set before it.
        if (k.closed) {
            shift.status = QStringLiteral("CLOSED");
            shift.zReportFiled = true;
        }
        rig.login(true, std::nullopt, shift);
        // The second login names no shift. Shift 55 must still be known from the first one, or the
        // checks of hasShift and the banner below fail.
        if (k.loginAgain) rig.login(true, std::nullopt, std::nullopt);
        auto* c = rig.open();
        ASSERT_TRUE(c);
        // The two questions differ for a closed shift: it is no longer open, yet there is a shift
        // whose reports can be read.
        EXPECT_EQ(c->shiftOpen(), !k.closed);
        EXPECT_TRUE(c->hasShift());
        // The banner names the shift whose reports the cards open.
        QQuickItem* hint = rig.item("reportsShiftHint");
        ASSERT_TRUE(hint);
        EXPECT_EQ(hint->property("text").toString(), k.closed ? translate("reports.closedShiftHint", {{"id", "55"}})
                                                              : translate("shift.shiftId", {{"id", "55"}}));
        EXPECT_TRUE(rig.item(k.z ? "reportsZCard" : "reportsXCard")->isEnabled());
        if (k.z) {
            c->openZReport();
        } else {
            c->openXReport();
        }
        ZReportController* dialog = nullptr;
        // The dialog comes up on a later turn of the event loop, so the controller is looked up
        // again on each try and kept once it is there.
        ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = rig.controller<ZReportController>()) != nullptr; }, 20000));
        // The view is checked first because the load may have ended already; a spy made after the
        // signal would wait out its full five seconds for nothing.
        if (dialog->view() == ZReportController::View::Loading) QSignalSpy(dialog, &ZReportController::loadEnded).wait(5000);
        EXPECT_EQ(dialog->view(), ZReportController::View::Content);
        EXPECT_EQ(dialog->content()["shiftId"].toString(), "#55");
        EXPECT_TRUE(rig.item("zReportPrint"));
        // The button on screen and the controller's flag are checked separately, so neither can
        // change without the other.
        EXPECT_EQ(rig.item("zReportSend") != nullptr, k.send);
        EXPECT_EQ(dialog->sendBar(), k.send);
        dialog->dismiss();
        // The dialog has to be gone before the screen beneath it is closed.
        QTRY_VERIFY(rig.controller<ZReportController>() == nullptr);
        rig.closeScreen(c);
    }
}

// A status decides whether the shift is open; only when it is absent does the closing time decide.
// The text under the Z card depends on the fiscal setting alone, not on whether the shift is open.
TEST_F(ReportsScreen, ShiftStatusAndTheZDescription) {
    struct Case {
        const char* name;
        bool fiscal;
        std::optional<QString> status;
        std::optional<QString> closedAt;
        bool open;
        QString zKey;
    };
    const Case cases[] = {
        {"open, not fiscal", false, QStringLiteral("OPEN"), std::nullopt, true, "reports.zReportDescNefiskalna"},
        {"open, fiscal", true, QStringLiteral("OPEN"), std::nullopt, true, "reports.zReportDesc"},
        {"no status, not closed", false, std::nullopt, std::nullopt, true, "reports.zReportDescNefiskalna"},
        {"no status, closed", false, std::nullopt, QStringLiteral("2026-03-14T08:00:00Z"), false,
         "reports.zReportDescNefiskalna"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ReportsRig rig;
        Shift shift = openShiftStarted(kNow.addSecs(-3600));
        shift.status = k.status;
        shift.closedAt = k.closedAt;
        rig.login(k.fiscal, std::nullopt, shift);
        auto* c = rig.open();
        ASSERT_TRUE(c);
        EXPECT_EQ(c->shiftOpen(), k.open);
        EXPECT_EQ(c->zDescriptionKey(), k.zKey);
        // Open or closed, the shift's reports open.
        EXPECT_TRUE(rig.item("reportsZCard")->isEnabled());
        c->openZReport();
        c->openXReport();
        // Z was asked for first and X second, hence false and then true. The closed case passes
        // too, since a closed shift's reports stay readable.
        EXPECT_EQ(rig.xz->opened, (QList<bool>{false, true}));
        rig.closeScreen(c);
    }
}

// Durations are measured from the start to the fixed clock. A start 25 hours and 10 minutes back
// shows as 1 day and 1 hour, the minutes dropped, and in red; 59 minutes show as 0 hours and 59
// minutes in the normal colour. Without a start there is a dash and no warning colour.
TEST_F(ReportsScreen, QuickFiguresOfTheShift) {
    struct Case {
        const char* name;
        std::optional<QDateTime> start;
        QString duration;
        bool red;
    };
    const Case cases[] = {
        {"25 h 10 min", kNow.addSecs(-(25 * 3600 + 10 * 60)),
         translate("reports.tryvalistDni", {{"d", "1"}, {"h", "1"}}), true},
        {"59 min", kNow.addSecs(-59 * 60), translate("reports.tryvalistGodyny", {{"h", "0"}, {"m", "59"}}), false},
        {"no start", std::nullopt, "-", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ReportsRig rig;
        rig.login(false, std::nullopt, openShiftStarted(k.start));
        auto* c = rig.open();
        ASSERT_TRUE(c);
        EXPECT_EQ(c->durationText(), k.duration);
        EXPECT_EQ(c->durationLong(), k.red);
        // The colour is read from the drawn item and compared with the light theme, which the rig
        // uses unless told otherwise. This ties the controller's flag to what the cashier sees.
        EXPECT_EQ(rig.item("reportsDurationValue")->property("color").value<QColor>(),
                  k.red ? AppTheme::lightTheme().error : AppTheme::lightTheme().info);
        // A missing start leaves the controller's text empty and takes the item off the screen,
        // rather than showing a line with no time.
        EXPECT_EQ(c->startedAt().isEmpty(), !k.start);
        EXPECT_EQ(rig.shown("reportsStartedAt"), k.start.has_value());
        if (!k.start) {
            EXPECT_EQ(c->startTimeText(), "-");
        }
        EXPECT_EQ(c->zReportFiled(), false);
        EXPECT_EQ(c->statusKey(), "reports.shiftOpen");
        rig.closeScreen(c);
    }
}

// The terminal section follows the terminal; the total report runs only after a yes.
TEST_F(ReportsScreen, TerminalReports) {
    ReportsRig rig;
    rig.login(false, std::nullopt, openShiftStarted(kNow.addSecs(-3600)));
    auto* c = rig.open();
    ASSERT_TRUE(c);
    EXPECT_FALSE(rig.shown("reportsTerminalSection"));
    // The terminal is connected after the screen is open, so this also proves that the section
    // follows a change and is not settled once at opening.
    rig.terminal->connect(true);
    EXPECT_TRUE(rig.shown("reportsTerminalSection"));

    // One spy covers the whole test and its count adds up: 1 after the X report, 2 after the
    // refused total report, 3 after the confirmed one.
    QSignalSpy ended(c, &ReportsScreenController::terminalReportEnded);
    c->terminalXReport();
    EXPECT_EQ(DialogRig::toast(), translate("reports.posXBalanceRequested"));
    // The first notice is cleared so that the text read after the wait can only come from the end
    // of the report.
    ToastNotification::dismiss();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended.size() == 1; }, 20000));
    EXPECT_EQ(rig.terminal->xReports, 1);
    EXPECT_EQ(DialogRig::toast(), translate("reports.posXBalanceDone"));

    rig.terminal->result = false;
    ToastNotification::dismiss();
    // Asking only opens the question. No notice is shown and the terminal is not called until the
    // answer comes.
    c->terminalTotalReport();
    EXPECT_TRUE(c->confirmOpen());
    EXPECT_TRUE(DialogRig::toast().isEmpty());
    EXPECT_EQ(rig.terminal->totalReports, 0);
    // A refusal also ends the request and gives the end signal, so the wait works for both
    // answers; the terminal's count must stay at 0.
    c->answerTotalReport(false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ended.size() == 2; }, 20000));
    EXPECT_EQ(rig.terminal->totalReports, 0);
    EXPECT_FALSE(c->confirmOpen());

    c->terminalTotalReport();
    c->answerTotalReport(true);
    // The confirmed report reaches the terminal, which now answers false, so the count rises to 1
    // while the notice tells of a failure.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ended.size() == 3; }, 20000));
    EXPECT_EQ(rig.terminal->totalReports, 1);
    EXPECT_EQ(DialogRig::toast(), translate("reports.posTotalReportFailed"));

    rig.terminal->connect(false);
    EXPECT_FALSE(rig.shown("reportsTerminalSection"));
    rig.closeScreen(c);
}

// --- the sales report dialog against a scripted back office ---

struct SalesRig : ReportsRig {
    using ReportsRig::ReportsRig;
    // Opens the dialog directly, whether or not the reports screen is open beneath it. The task
    // stays in the rig until the test has closed the dialog and waited for it.
    SalesReportController* openSales() {
        sales = std::make_unique<Running<void>>(showSalesReport(root.get()));
        return controller<SalesReportController>();
    }
    // Returns at once when nothing is loading, so it belongs after the call that starts a load. It
    // says only that loading ended, not that it succeeded; the report or the view has to be
    // checked as well.
    bool loaded(SalesReportController* c) {
        return QTest::qWaitFor([c] { return !c->isLoading(); }, 20000);
    }
    std::unique_ptr<Running<void>> sales;
};

// Two shifts of one day: 54, closed, with 4 tickets for 200, and 55, still open, with 2 tickets
// for 80. Together they make 280 in sales and 6 in cash refunds; narrowed to the open shift they
// make 80.
QJsonArray todaysRows() {
    return {summaryRow(54, kNow.addSecs(-6 * 3600), 4, 200), summaryRow(55, kNow.addSecs(-3600), 2, 80, false)};
}

// The server answers with both rows of the day, yet the report holds only shift 55: the narrowing
// to the open shift is done on the till after the answer arrives.
TEST_F(ReportsScreen, SalesReportOfTodayIsTheCurrentShift) {
    SalesRig rig;
    rig.login(false, std::nullopt, openShiftStarted(kNow.addSecs(-3600)));
    rig.server.setHandler([](const RecordedRequest&) { return ScriptedReply::json(200, todaysRows()); });
    auto* c = rig.openSales();
    ASSERT_TRUE(c);
    ASSERT_TRUE(rig.loaded(c));
    const QList<RecordedRequest> sent = rig.requestsTo("/reports/sales-report");
    ASSERT_EQ(sent.size(), 1);
    // The range asked for is a day wider on each side than the one shown: for 14 March the request
    // runs from the 13th to the 15th. The request names the register but no shift.
    EXPECT_EQ(sent[0].json().toObject(),
              (QJsonObject{{"startDate", "2026-03-13"}, {"endDate", "2026-03-15"}, {"cashRegisterId", 1}}));
    ASSERT_TRUE(c->report());
    ASSERT_EQ(c->report()->shifts.size(), 1);
    EXPECT_EQ(c->report()->shifts[0].shiftId, 55);
    EXPECT_EQ(c->view(), SalesReportController::View::content);
    EXPECT_EQ(c->shiftCards().size(), 1);
    EXPECT_TRUE(c->shiftCards()[0].toMap().value("open").toBool());
    // The open shift's drawer as its lines give it so far: 100 + 80 - 3.
    QString inDrawer;
    // The row is found by its key rather than its place, so a missing row leaves the text empty
    // and the comparison fails.
    for (const QVariant& r : c->cashRows())
        if (r.toMap().value("key") == QStringLiteral("reports.cashInDrawer")) inDrawer = r.toMap().value("value").toString();
    EXPECT_EQ(test::spaced(inDrawer), test::spaced(translate("reports.cashBalanceRunning", {{"amount", toCurrency(177)}})));

    // Yesterday to today: no shift id, both of today's rows.
    c->selectRange(kNow.date().addDays(-1), kNow.date());
    ASSERT_TRUE(rig.loaded(c));
    ASSERT_TRUE(c->report());
    EXPECT_EQ(c->report()->shifts.size(), 2);
    // The chosen range starts on the 13th, and the extra day before it makes the request start on
    // the 12th.
    EXPECT_EQ(rig.requestsTo("/reports/sales-report").last().json().toObject().value("startDate").toString(),
              "2026-03-12");
    c->close();
    ASSERT_TRUE(rig.sales->wait());
}

// A refund booked as -3.00 shows one minus on screen.
TEST_F(ReportsScreen, SalesReportFiguresOnScreen) {
    // The login names no shift, so today's report is not narrowed and the row of shift 54 stays in
    // it.
    SalesRig rig;
    rig.login(false, std::nullopt);
    rig.server.setHandler([](const RecordedRequest&) {
        return ScriptedReply::json(200, QJsonArray{summaryRow(54, kNow.addSecs(-6 * 3600), 0, 0)});
    });
    auto* c = rig.openSales();
    ASSERT_TRUE(c);
    ASSERT_TRUE(rig.loaded(c));
    // No tickets, but a shift row: the content, not the empty view.
    EXPECT_EQ(c->view(), SalesReportController::View::content);
    QStringList rows;
    // Each row is joined as key=value, so one lookup checks that the amount stands beside the
    // right label.
    for (const QVariant& r : c->discountRows()) rows << r.toMap().value("key").toString() + u'=' + r.toMap().value("value").toString();
    EXPECT_TRUE(rows.contains("reports.refundCash=" + toNegativeCurrency(3))) << rows.join(u'\n').toStdString();
    EXPECT_FALSE(rows.join(u'\n').contains(u"- -"));
    c->close();
    ASSERT_TRUE(rig.sales->wait());
}

// Declared ahead because tests above their definitions use them.
QStringList drawnTexts(QQuickItem* from);
void inspect(DialogRig& rig, const QString& name);

// The shown item under `from` that reads `text`; none when there is none.
QQuickItem* itemWithText(QQuickItem* from, const QString& text) {
    // An item that is not visible ends the search of its whole branch. Otherwise the item itself
    // is tried before its children, and the first match in child order wins.
    if (!from || !from->isVisible()) return nullptr;
    if (from->property("text").toString() == text) return from;
    for (QQuickItem* child : from->childItems())
        if (QQuickItem* found = itemWithText(child, text)) return found;
    return nullptr;
}

// Today's report is narrowed to the shift open, and its heading says so where the figures are,
// on screen and on paper: after a close and a new shift the same day it is no day's total. A
// range of days, or today with no shift open, is headed by its days.
TEST_F(ReportsScreen, TheSalesReportsHeadingNamesTheShiftItsFiguresAreOf) {
    // The heading for a single day repeats that day on both sides of the hyphen, so the expected
    // text is built from one formatted date used twice.
    const QString days = [] {
        const QString day = i18n::formatSkeleton(QDateTime(kNow.date(), QTime(0, 0)), QStringLiteral("yMMMd"), QStringLiteral("en_US"));
        return day + QStringLiteral(" - ") + day;
    }();
    // An empty heading means the text is taken from the controller instead of being spelled out.
    // The totals tell whether the narrowing took place: 80 is shift 55 alone, 280 is 200 + 80 of
    // both shifts.
    const struct Row {
        const char* name;
        bool shiftOpen;
        bool yesterdayToo;
        QString heading;
        const char* paperShift;  // none: paper names no shift
        const char* total;
    } rows[] = {
        {"a shift open", true, false, translate("reports.shiftToday", {{"id", "55"}}), "Shift #55", "80.00"},
        {"no shift open", false, false, days, nullptr, "280.00"},
        {"yesterday and today", true, true, QString(), nullptr, "280.00"},
    };
    for (const Row& row : rows)
        for (const QSize size : {QSize(1280, 720), QSize(360, 640)}) {
            SCOPED_TRACE(QStringLiteral("%1 at %2").arg(QLatin1String(row.name)).arg(size.width()).toStdString());
            SalesRig rig(size);
            if (row.shiftOpen)
                rig.login(false, std::nullopt, openShiftStarted(kNow.addSecs(-3600)));
            else
                rig.login(false, std::nullopt);
            rig.server.setHandler([](const RecordedRequest&) { return ScriptedReply::json(200, todaysRows()); });
            auto* c = rig.openSales();
            ASSERT_TRUE(c);
            ASSERT_TRUE(rig.loaded(c));
            if (row.yesterdayToo) {
                c->selectRange(kNow.date().addDays(-1), kNow.date());
                ASSERT_TRUE(rig.loaded(c));
            }
            // For the two-day range the expected text is the controller's own, so the comparison
            // below says nothing there; the missing # and the search among the drawn texts do the
            // checking.
            const QString heading = row.heading.isEmpty() ? c->rangeText() : row.heading;
            EXPECT_EQ(c->rangeText(), heading);
            EXPECT_EQ(c->narrowedTo().has_value(), row.paperShift != nullptr);
            if (row.yesterdayToo) {
                EXPECT_FALSE(heading.contains(QStringLiteral("#")));
            }
            EXPECT_EQ(c->totalSales(), toCurrency(QString::fromLatin1(row.total).toDouble()));
            ASSERT_TRUE(QTest::qWaitFor([&] { return drawnTexts(rig.view.contentItem()).contains(heading); }, 20000));
            inspect(rig, QStringLiteral("sales_report_heading_%1_%2").arg(QString::fromLatin1(row.name).replace(u' ', u'_')).arg(size.width()));

            QSignalSpy printed(c, &SalesReportController::printEnded);
            rig.printer->connected = true;
            c->print();
            ASSERT_TRUE(QTest::qWaitFor([&] { return printed.size() == 1; }, 20000));
            ASSERT_EQ(rig.printer->printed.size(), 1);
            // The job is turned into readable text so that the shift's line can be looked for;
            // paper has to name the shift exactly when the screen is narrowed to it.
            const QString job = tools::dumpJob(rig.printer->printed[0]);
            if (row.paperShift) {
                EXPECT_TRUE(job.contains(QLatin1String(row.paperShift))) << job.toStdString();
            } else {
                EXPECT_FALSE(job.contains(QStringLiteral("Shift #"))) << job.toStdString();
            }
            c->close();
            ASSERT_TRUE(rig.sales->wait());
        }
}

// The sales report's cash summary shows the cash counted at the close against the cash expected:
// the shortage, surplus or no difference, at both widths; nothing while a shift is open.
TEST_F(ReportsScreen, TheSalesReportComparesTheCashCountedWithTheBalance) {
    // The balance sent is 400 in every row, and the difference is the counted cash less that
    // balance: 390 gives a shortage of 10, 402.5 a surplus of 2.5, 400 none. Without a count the
    // shift is open and no difference row may appear.
    const struct Row {
        const char* name;
        std::optional<double> counted;
        const char* key;  // none: no difference row
        double difference;
    } rows[] = {
        {"short", 390, "reports.cashShortage", -10},
        {"over", 402.5, "reports.cashSurplus", 2.5},
        {"exact", 400, "reports.cashDifference", 0},
        {"open", std::nullopt, nullptr, 0},
    };
    for (const Row& r : rows)
        for (const QSize size : {QSize(1280, 720), QSize(360, 640)}) {
            SCOPED_TRACE(QStringLiteral("%1, %2").arg(QString::fromLatin1(r.name)).arg(size.width()).toStdString());
            SalesRig rig(size);
            rig.login(false, std::nullopt);
            QJsonObject shift = summaryRow(54, kNow.addSecs(-6 * 3600), 2, 300, r.counted.has_value());
            // The row's own lines would give 100 + 300 - 3 = 397. The balance sent by the back
            // office takes precedence, which is why a count of 400 is exact and not a surplus of
            // 3.
            shift.insert("cashBalance", 400);
            if (r.counted) shift.insert("endSum", *r.counted);
            rig.server.setHandler([shift](const RecordedRequest&) { return ScriptedReply::json(200, QJsonArray{shift}); });
            auto* c = rig.openSales();
            ASSERT_TRUE(c);
            ASSERT_TRUE(rig.loaded(c));
            QStringList keys;
            QString shown;
            for (const QVariant& v : c->cashRows()) {
                keys << v.toMap().value("key").toString();
                if (r.key && v.toMap().value("key").toString() == QLatin1String(r.key)) shown = v.toMap().value("value").toString();
            }
            // All three keys are tried in each case, so a wrong row beside the right one fails
            // too.
            for (const char* key : {"reports.cashShortage", "reports.cashSurplus", "reports.cashDifference"})
                EXPECT_EQ(keys.contains(QString::fromLatin1(key)), r.key && QLatin1String(key) == QLatin1String(r.key)) << key;
            // The drawer's cash line by line: the opening, the cash sales, ..., the cash refunds.
            const QStringList movement{"reports.openingBalance", "reports.cashSales", "reports.deposits", "reports.withdrawals",
                                       "reports.collection",     "reports.refundCash", "reports.cashInDrawer"};
            // The order matters as much as the presence: the lines are read from the opening
            // balance down to the drawer's balance. The checks by place below rest on this order:
            // 1 is the cash sales, 2 the deposits and 5 the cash refunds.
            EXPECT_EQ(keys.mid(0, movement.size()), movement);
            const QVariantList cash = c->cashRows();
            EXPECT_EQ(cash.value(1).toMap().value("value").toString(), toPositiveCurrency(300));
            EXPECT_EQ(cash.value(2).toMap().value("value").toString(), toCurrency(0)) << "a zero added has no plus";
            EXPECT_EQ(cash.value(5).toMap().value("value").toString(), toNegativeCurrency(3));
            if (r.key) {
                // The sign is put before the formatted absolute amount. Zero gets neither a plus
                // nor a minus.
                const QString amount = r.difference > 0 ? u'+' + toCurrency(r.difference) : r.difference < 0 ? toNegativeCurrency(-r.difference) : toCurrency(0);
                EXPECT_EQ(shown, amount);
                EXPECT_EQ(keys.last(), QString::fromLatin1(r.key)) << "right after the end balance";
                ASSERT_TRUE(QTest::qWaitFor(
                    [&] { return drawnTexts(rig.view.contentItem()).contains(translate(QString::fromLatin1(r.key))); }, 20000));
                EXPECT_TRUE(drawnTexts(rig.view.contentItem()).contains(amount));
                // Scrolled to the line, which the picture shows.
                QQuickItem* scroll = test::findShown(rig.view.contentItem(), QStringLiteral("salesReportContent"));
                QQuickItem* line = itemWithText(rig.view.contentItem(), translate(QString::fromLatin1(r.key)));
                ASSERT_TRUE(scroll && line);
                auto* content = scroll->property("contentItem").value<QQuickItem*>();
                ASSERT_TRUE(content);
                // Half the view's height is taken off so that the line lands in the middle of the
                // view. The position is reckoned in the scrolled content, not in the window, so it
                // does not depend on how far the view is scrolled already.
                const double to = line->mapToItem(content, QPointF(0, 0)).y() - scroll->height() / 2;
                const double top = scroll->property("originY").toDouble();
                // The target is held between the top and the furthest scroll position. With a view
                // of 600, content of 1000 and a top of 0, a line at 950 asks for 650 and gets 400.
                // The inner maximum keeps the upper bound from falling below the lower one when
                // the content is shorter than the view, which std::clamp does not allow.
                scroll->setProperty("contentY", std::clamp(to, top, top + std::max(0.0, scroll->property("contentHeight").toDouble() - scroll->height())));
                inspect(rig, QStringLiteral("sales_report_cash_%1_%2").arg(QString::fromLatin1(r.name)).arg(size.width()));
            }
            c->close();
            ASSERT_TRUE(rig.sales->wait());
        }
}

// The texts drawn under `from`: every shown item's text.
QStringList drawnTexts(QQuickItem* from) {
    QStringList texts;
    // A hidden parent makes its children invisible too, so the branch can be left here. Items
    // merely scrolled out of sight still count as visible and are listed.
    if (!from || !from->isVisible()) return texts;
    if (const QVariant text = from->property("text"); text.isValid() && !text.toString().isEmpty()) texts << text.toString();
    for (QQuickItem* child : from->childItems()) texts << drawnTexts(child);
    return texts;
}

// The amounts written with a minus before them ("-5.00", "- $5.00", "-5.00 ₴").
QStringList signedAmounts(const QStringList& texts) {
    // After the minus come at most one space and up to three characters that are neither digit nor
    // space, such as a currency sign, then digits with two decimals. Only the number is captured,
    // so both "-5.00" and "- $5.00" give 5.00 and callers need not know the currency format. A
    // text may hold several amounts.
    static const QRegularExpression minus(QStringLiteral("-\\s?[^\\d\\s]{0,3}(\\d[\\d,]*\\.\\d\\d)"));
    QStringList amounts;
    for (const QString& text : texts)
        for (auto it = minus.globalMatch(text); it.hasNext();) amounts << it.next().captured(1);
    return amounts;
}

// Withdrawals, collection, discount and card refunds that round to zero show no minus, on the X
// and Z dialogs and the sales report, on screen and on their printouts; a real amount keeps it.
TEST_F(ReportsScreen, AZeroAmountCarriesNoMinus) {
    // What one report showed in both places, so the same checks run over the screen and the paper.
    struct Drawn {
        QStringList screen;
        QStringList paper;
    };
    // Takes the last job printed. With none it gives an empty list, which the test rejects before
    // looking for amounts; otherwise a missing printout would pass as one without a wrong minus.
    const auto printed = [](DialogRig& rig) {
        return rig.printer->printed.isEmpty() ? QStringList{} : tools::dumpJob(rig.printer->printed.last()).split(u'\n');
    };
    const auto shiftDialog = [&](bool z) {
        // The returned function is called after shiftDialog has ended, so `z` is copied into it.
        // The other captures belong to the test body and are still there.
        return [&, z](const QJsonObject& row) {
            ReportsRig rig;
            rig.receipts->real = true;
            rig.server.setHandler([row](const RecordedRequest& r) {
                if (r.path.endsWith("/reports/sales-report")) return ScriptedReply::json(200, QJsonArray{row});
                return ScriptedReply::json(200, QJsonObject{});
            });
            rig.login(true, std::nullopt, openShiftStarted(kNow.addSecs(-3600)));
            // Made after the rig and so destroyed before it, also on the early return below.
            Running<void> dialog(showShiftReport(rig.root.get(), z));
            Drawn drawn;
            ZReportController* c = nullptr;
            // The controller is looked up first and its view read only when there is one; the wait
            // ends when the content is shown, not merely when the dialog exists.
            if (!QTest::qWaitFor([&] { return (c = rig.controller<ZReportController>()) && c->view() == ZReportController::View::Content; }, 20000)) {
                // The function returns a value, so a fatal assertion cannot be used here. The
                // failure is recorded and the empty result stops the test at its next check.
                ADD_FAILURE() << "the report did not load";
                return drawn;
            }
            EXPECT_TRUE(test::waitStill(rig.view));
            drawn.screen = drawnTexts(rig.view.contentItem());
            QSignalSpy ended(c, &ZReportController::printEnded);
            c->print();
            // Printing may have ended before this line. The count is checked first because waiting
            // on the spy would only notice a further signal.
            EXPECT_TRUE(ended.count() > 0 || ended.wait(20000));
            drawn.paper = printed(rig);
            c->dismiss();
            EXPECT_TRUE(dialog.wait());
            return drawn;
        };
    };
    const auto salesReport = [&](const QJsonObject& row) {
        SalesRig rig;
        rig.server.setHandler([row](const RecordedRequest&) { return ScriptedReply::json(200, QJsonArray{row}); });
        // No shift is named, so the report covers the day and the row is shown as it comes.
        rig.login(false, std::nullopt);
        Drawn drawn;
        auto* c = rig.openSales();
        if (!c || !rig.loaded(c)) {
            ADD_FAILURE() << "the report did not load";
            return drawn;
        }
        EXPECT_TRUE(test::waitStill(rig.view));
        drawn.screen = drawnTexts(rig.view.contentItem());
        QSignalSpy ended(c, &SalesReportController::printEnded);
        c->print();
        EXPECT_TRUE(ended.count() > 0 || ended.wait(20000));
        drawn.paper = printed(rig);
        c->close();
        EXPECT_TRUE(rig.sales->wait());
        return drawn;
    };
    const struct Road {
        const char* name;
        std::function<Drawn(const QJsonObject&)> open;
    } roads[] = {{"Z dialog", shiftDialog(true)}, {"X dialog", shiftDialog(false)}, {"sales report", salesReport}};
    // Negative zero equals zero in comparisons but still carries a sign that formatting can show,
    // and 0.004 rounds to 0.00 on either side of zero. Only the 5 may be written with a minus.
    const struct Amount {
        const char* name;
        double value;
        bool shown;  // a minus is expected before it
    } amounts[] = {{"zero", 0, false},
                   {"negative zero", -0.0, false},
                   {"below half a cent", 0.004, false},
                   {"below half a cent, negative", -0.004, false},
                   {"a real amount", 5, true}};
    for (const Road& road : roads) {
        for (const Amount& amount : amounts) {
            SCOPED_TRACE(std::string(road.name) + ", " + amount.name);
            // The shift is open, and the same value goes into all four amounts that are normally
            // written with a minus. The cash refund of 3 from the basic row is left as it is.
            QJsonObject row = summaryRow(55, kNow.addSecs(-3600), 2, 80, false);
            row.insert("transactionCostSum", amount.value);
            row.insert("transactionIncasationSum", amount.value);
            row.insert("ticketDiscountSum", amount.value);
            row.insert("transactionRefundCardSum", amount.value);
            const Drawn drawn = road.open(row);
            ASSERT_FALSE(drawn.screen.isEmpty());
            ASSERT_FALSE(drawn.paper.isEmpty());
            for (const QStringList& texts : {drawn.screen, drawn.paper}) {
                const QStringList signedOnes = signedAmounts(texts);
                EXPECT_FALSE(signedOnes.contains("0.00")) << texts.join(u'|').toStdString();
                EXPECT_EQ(signedOnes.contains("5.00"), amount.shown) << texts.join(u'|').toStdString();
                // Holds in every case and proves the search itself works: if the pattern stopped
                // matching the amounts as written, the check for 0.00 above would pass without
                // meaning anything.
                EXPECT_TRUE(signedOnes.contains("3.00")) << texts.join(u'|').toStdString();  // the cash refund
                // Finds two minuses, with or without a space between, in front of a digit.
                // signedAmounts would take such an amount for a correctly signed one. The dashed
                // rules on paper do not match, having no digit after the dashes.
                static const QRegularExpression twice(QStringLiteral("-\\s?-\\s?[^\\d\\s-]{0,3}\\d"));
                for (const QString& text : texts) EXPECT_FALSE(text.contains(twice)) << text.toStdString();
            }
        }
    }
}

// A sale paid by transfer (neither cash nor card) has its payment row: the rows add up to the total.
TEST_F(ReportsScreen, SalesReportPaymentRowsAddUpToTheTotal) {
    SalesRig rig;
    rig.login(false, std::nullopt);
    QJsonObject transfer = summaryRow(55, kNow.addSecs(-2 * 3600), 2, 90, false);
    // Of sales of 90 only 45 are cash and no card amount is sent, so the remaining 90 - 45 = 45
    // must show as other payments.
    transfer.insert("ticketCashSum", 45);
    rig.server.setHandler([transfer](const RecordedRequest&) { return ScriptedReply::json(200, QJsonArray{transfer}); });
    auto* c = rig.openSales();
    ASSERT_TRUE(c);
    ASSERT_TRUE(rig.loaded(c));
    QStringList payments;
    for (const QVariant& r : c->paymentRows()) payments << r.toMap().value("key").toString() + u'=' + r.toMap().value("value").toString();
    EXPECT_TRUE(payments.contains("reports.cashPayments=" + toCurrency(45))) << payments.join(u'\n').toStdString();
    EXPECT_TRUE(payments.contains("reports.otherPayments=" + toCurrency(45))) << payments.join(u'\n').toStdString();
    c->close();
    ASSERT_TRUE(rig.sales->wait());
}

TEST_F(ReportsScreen, SalesReportDropsAStaleAnswerAndShowsErrors) {
    SalesRig rig;
    rig.login(false, std::nullopt);
    // The first answer (today) is held back; the range picked meanwhile answers first.
    ScriptedReply slow = ScriptedReply::json(200, QJsonArray{summaryRow(54, kNow.addSecs(-3600), 9, 900)});
    // The delay makes the first request's answer arrive after the second's. The two replies are
    // queued in the order of the requests: opening the dialog takes the slow one, choosing the
    // range the quick one.
    slow.delayMs = 600;
    rig.server.enqueue(slow);
    rig.server.enqueue(ScriptedReply::json(200, QJsonArray{summaryRow(40, kNow.addDays(-2), 1, 10)}));
    auto* c = rig.openSales();
    ASSERT_TRUE(c);
    QSignalSpy ended(c, &SalesReportController::loadEnded);
    c->selectRange(kNow.date().addDays(-3), kNow.date());
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended.size() == 1; }, 20000));
    // The stale answer leaves the server on its timer 600 ms after its request and is read on the
    // network thread: nothing here tells when it has been dropped, so this outlasts it.
    QTest::qWait(900);
    // The dropped answer gives no end signal, and the report keeps the single ticket of the chosen
    // range instead of the 9 of the slow answer.
    EXPECT_EQ(ended.size(), 1);
    ASSERT_TRUE(c->report());
    EXPECT_EQ(c->report()->ticketsCount, 1);
    EXPECT_TRUE(rig.item("salesReportPrint"));

    // A failed load after a success shows the error view; retry loads the same range.
    rig.server.enqueue(ScriptedReply::json(500, QJsonObject{{"message", "down"}}));
    // Loads again with the range already chosen. The earlier report does not hide the failure: the
    // error view takes its place.
    c->load();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended.size() == 2; }, 20000));
    EXPECT_EQ(c->view(), SalesReportController::View::error);
    EXPECT_TRUE(rig.shown("salesReportError"));
    rig.server.enqueue(ScriptedReply::json(200, QJsonArray{}));
    c->load();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended.size() == 3; }, 20000));
    EXPECT_EQ(c->view(), SalesReportController::View::empty);
    const auto sent = rig.requestsTo("/reports/sales-report");
    // The last two requests must be equal in full, which shows that the retry after the error
    // asked for the same range.
    EXPECT_EQ(sent.last().json(), sent[sent.size() - 2].json());
    c->close();
    ASSERT_TRUE(rig.sales->wait());
}

// Three prints from one open dialog: no printer, a successful job and a failing one. The end
// signal comes in all three, so its running count serves as the wait.
TEST_F(ReportsScreen, SalesReportPrints) {
    SalesRig rig;
    rig.login(false, std::nullopt);
    rig.server.setHandler([](const RecordedRequest&) { return ScriptedReply::json(200, todaysRows()); });
    auto* c = rig.openSales();
    ASSERT_TRUE(c);
    ASSERT_TRUE(rig.loaded(c));
    QSignalSpy printed(c, &SalesReportController::printEnded);

    rig.printer->connected = false;
    c->print();
    ASSERT_TRUE(QTest::qWaitFor([&] { return printed.size() == 1; }, 20000));
    EXPECT_TRUE(rig.printer->printed.isEmpty());
    EXPECT_EQ(DialogRig::toast(), translate("reports.noPrinterConnected"));

    rig.printer->connected = true;
    // Clearing the notice before each further print keeps the last one's text from being taken for
    // the new result.
    ToastNotification::dismiss();
    c->print();
    ASSERT_TRUE(QTest::qWaitFor([&] { return printed.size() == 2; }, 20000));
    ASSERT_EQ(rig.printer->printed.size(), 1);
    const QString job = tools::dumpJob(rig.printer->printed[0]);
    EXPECT_TRUE(job.contains("SALES REPORT"));
    EXPECT_TRUE(job.contains("Kavarnia Demo"));
    // Sales are 200 + 80 and refunds 3 + 3, so paper has to cover both shifts of the day.
    EXPECT_TRUE(job.contains("Total sales: 280.00"));
    EXPECT_TRUE(job.contains("Cash refunds: -6.00"));
    EXPECT_EQ(DialogRig::toast(), translate("reports.printSuccess"));

    rig.printer->result = false;
    ToastNotification::dismiss();
    c->print();
    ASSERT_TRUE(QTest::qWaitFor([&] { return printed.size() == 3; }, 20000));
    EXPECT_EQ(DialogRig::toast(), translate("reports.printError"));
    // The printing state has to be cleared after a failure as well, not only after a success.
    EXPECT_FALSE(c->isPrinting());
    c->close();
    ASSERT_TRUE(rig.sales->wait());
}

// The notice of a print is drawn above the dim layer of the sheet that asked for it: the plate's
// colour shows undimmed in the window.
TEST_F(ReportsScreen, ThePrintNoticeIsDrawnAboveTheSheet) {
    SalesRig rig;
    rig.login(false, std::nullopt);
    rig.server.setHandler([](const RecordedRequest&) { return ScriptedReply::json(200, todaysRows()); });
    // The rig's window has no notice host of its own in this test's reach, so one is made from a
    // few lines of QML.
    QQmlComponent hostComponent(rig.view.engine());
    hostComponent.setData("import QtQuick\nimport Quenla\nToastHost {}\n", QUrl(QStringLiteral("qrc:/toast_host.qml")));
    // The parent is given at creation, so the host is placed in the window's root from the start.
    // Being declared after the rig, it is destroyed before the window it stands in.
    std::unique_ptr<QObject> toastHost(
        hostComponent.createWithInitialProperties({{QStringLiteral("parent"), QVariant::fromValue(rig.root.get())}}));
    ASSERT_TRUE(toastHost) << hostComponent.errorString().toStdString();
    // The reports screen is opened first and the sales report over it, so the notice has to rise
    // above two layers.
    auto* screen = rig.open();
    ASSERT_TRUE(screen);
    auto* c = rig.openSales();
    ASSERT_TRUE(c);
    ASSERT_TRUE(rig.loaded(c));
    QSignalSpy printed(c, &SalesReportController::printEnded);
    rig.printer->connected = true;
    c->print();
    ASSERT_TRUE(QTest::qWaitFor([&] { return printed.size() == 1; }, 20000));
    ASSERT_EQ(DialogRig::toast(), translate("reports.printSuccess"));
    auto* plate = toastHost->findChild<QQuickItem*>(QStringLiteral("toast"));
    ASSERT_TRUE(plate);
    ASSERT_TRUE(QTest::qWaitFor([&] { return plate->isVisible(); }, test::kWaitBoundMs));
    ASSERT_TRUE(test::waitStill(rig.view));  // the notice's entry
    const QRectF area = plate->mapRectToScene(QRectF(0, 0, plate->width(), plate->height()));
    // The pixel is taken just inside the left edge at half height, where the plate's own colour is
    // expected rather than its text.
    const QColor drawn = rig.view.grabWindow().pixelColor(int(area.left()) + 4, int(area.center().y()));
    const QColor success("#1B5E20");
    // The largest deviation of the three colour channels counts, and 3 leaves room for rounding. A
    // half-transparent black layer over the plate would halve its green from 94 to 47, far outside
    // that.
    EXPECT_LE(std::max({std::abs(drawn.red() - success.red()), std::abs(drawn.green() - success.green()),
                        std::abs(drawn.blue() - success.blue())}),
              3)
        << "drawn " << drawn.name().toStdString() << " at " << area.left() << "," << area.center().y();
    rig.shot(QStringLiteral("sales_report_printed"));
    ToastNotification::dismiss();
    c->close();
    ASSERT_TRUE(rig.sales->wait());
    rig.closeScreen(screen);
}

// A range of 2 000 shifts opens as one of a few does: only the shift cards in sight are made,
// and the last is reached by scrolling, on a till and on a phone, where the large total shows whole.
TEST_F(ReportsScreen, TheSalesReportOfThousandsOfShiftsMakesOnlyTheCardsInSight) {
    constexpr int kShifts = 2000;
    QJsonArray shifts;
    // Shifts 1000 to 2999 start ten minutes apart, the first about 14 days before kNow and the
    // last ten minutes before it, so the 30-day range chosen below holds them all.
    for (int i = 0; i < kShifts; ++i) shifts << summaryRow(1000 + i, kNow.addSecs(-(kShifts - i) * 600), 1, 10);
    for (const QSize size : {QSize(1280, 720), QSize(360, 640)}) {
        SCOPED_TRACE(size.width());
        SalesRig rig(size);
        rig.login(false, std::nullopt);
        rig.server.setHandler([shifts](const RecordedRequest&) { return ScriptedReply::json(200, shifts); });
        auto* c = rig.openSales();
        ASSERT_TRUE(c);
        // The range is chosen without waiting for the load begun at opening; the wait below is for
        // the load of this range.
        c->selectRange(kNow.date().addDays(-30), kNow.date());
        ASSERT_TRUE(rig.loaded(c));
        // The controller has a card's data for every shift; the limits below concern only the
        // items made on screen.
        ASSERT_EQ(c->shiftCards().size(), kShifts);
        QQuickItem* scroll = test::findShown(rig.view.contentItem(), QStringLiteral("salesReportContent"));
        ASSERT_TRUE(scroll);
        ASSERT_TRUE(QTest::qWaitFor([&] { return test::madeUnder(scroll, QStringLiteral("shiftReportCard")) > 0; }, 20000));
        // The limit is far below 2000 but leaves room for cards made a little ahead of the visible
        // part at either size.
        EXPECT_LT(test::madeUnder(scroll, QStringLiteral("shiftReportCard")), 60);
        const QString last = translate("shift.shiftId", {{"id", QString::number(1000 + kShifts - 1)}});
        EXPECT_TRUE(test::reachedAtTheEnd(scroll, scroll, last));
        // Checked again at the end, because cards kept after scrolling past them would pile up on
        // the way to the last one.
        EXPECT_LT(test::madeUnder(scroll, QStringLiteral("shiftReportCard")), 60);
        inspect(rig, QStringLiteral("sales_report_2000_end_%1").arg(size.width()));
        c->close();
        ASSERT_TRUE(rig.sales->wait());
    }
}

// --- looks ---

void inspect(DialogRig& rig, const QString& name) {
    SCOPED_TRACE(name.toStdString());
    EXPECT_TRUE(test::waitStill(rig.view));
    // No text is cut, on a phone either: a line's label and value wrap.
    const QStringList faults = test::screenFaults(rig.view) + test::cutFaults(*rig.view.contentItem());
    // Does not stop the test, so the picture below is taken of a faulty screen too and shows what
    // the listed faults mean.
    EXPECT_TRUE(faults.isEmpty()) << name.toStdString() << ":\n" << faults.join(u'\n').toStdString();
    rig.shot(name);
}

TEST_F(ReportsScreen, ScreenAndSalesReportLooks) {
    for (const test::Look& look : test::kLooks) {
        // Switched before the rig is made, so everything in it is built in the look's own
        // language.
        switchLocale(QString::fromLatin1(look.locale));
        for (const QSize size : {QSize(1280, 720), QSize(360, 640)}) {
            const QString suffix = QString::fromLatin1(look.name) + (size.width() < 1280 ? QStringLiteral("_360") : QString());
            SalesRig rig(size, look.dark);
            test::mirrorLikeTheRootView(rig.view);
            // The long shift brings up the duration in its warning colour, and the connected
            // terminal adds its section, so the pictures show the screen at its fullest.
            rig.login(false, std::nullopt, openShiftStarted(kNow.addSecs(-(25 * 3600 + 10 * 60))));
            rig.terminal->connect(true);
            rig.server.setHandler([](const RecordedRequest&) {
                return ScriptedReply::json(200, QJsonArray{summaryRow(54, kNow.addSecs(-26 * 3600), 4, 200),
                                                           summaryRow(55, kNow.addSecs(-3600), 2, 80, false)});
            });
            auto* c = rig.open();
            ASSERT_TRUE(c);
            inspect(rig, QStringLiteral("reports_screen_") + suffix);
            auto* sales = rig.openSales();
            ASSERT_TRUE(sales);
            // With a shift open, today alone would show only shift 55. Starting yesterday brings
            // in shift 54 as well, so the pictures have two cards.
            sales->selectRange(kNow.date().addDays(-1), kNow.date());
            ASSERT_TRUE(rig.loaded(sales));
            inspect(rig, QStringLiteral("sales_report_") + suffix);
            // The range picker over it.
            QQuickItem* range = test::findShown(rig.view.contentItem(), QStringLiteral("salesReportRange"));
            ASSERT_TRUE(range);
            // A real click at the middle of the range field, turned into window coordinates, so
            // the field's own handling opens the picker.
            QTest::mouseClick(&rig.view, Qt::LeftButton, {}, range->mapToScene(QPointF(range->width() / 2, range->height() / 2)).toPoint());
            auto* picker = rig.view.contentItem()->findChild<QObject*>(QStringLiteral("dateRangePicker"));
            ASSERT_TRUE(picker);
            // The picker exists before it is shown, so finding it is not enough; its opened state
            // is awaited before the picture.
            ASSERT_TRUE(QTest::qWaitFor([picker] { return picker->property("opened").toBool(); }, 20000));
            inspect(rig, QStringLiteral("sales_report_range_") + suffix);
            // The picker lies over the sheet, so it is closed first.
            QMetaObject::invokeMethod(picker, "close");
            sales->close();
            ASSERT_TRUE(rig.sales->wait());
            rig.closeScreen(c);
        }
    }
    // Leaves the fallback locale behind for whatever runs next in this process.
    switchLocale(kFallbackLocale);
}

}  // namespace
}  // namespace quenla
