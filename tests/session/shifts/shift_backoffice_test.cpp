/*
 * Drives the session, staff-shift and ticket clients against a back office process and checks the
 * answers they parse, the exceptions they raise and the totals the server reports. Each test
 * starts its own process, gives its base URL to an ApiClient, sets up the auth interceptor with a
 * LoggedIn and a SessionCutOff, and builds the data sources on that client. Shifts, tickets and
 * refunds stay in the process between calls, so the order of calls inside a test is part of what
 * it checks. A result comes back from run() as a value or an error, and thrown() turns the error
 * into a type, message and status to compare.
 */
#include "core/network/session_cut_off.h"
#include "core/network/token_provider.h"
#include "data/datasources/remote/session_remote_data_source.h"
#include "data/datasources/remote/staff_shift_remote_data_source.h"
#include "data/datasources/remote/ticket_remote_data_source.h"
#include "domain/tickets/refund_remainders.h"
#include "shift_test_support.h"
#include "support/backoffice_process.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QJsonArray>
#include <QUuid>

#include <memory>

using namespace quenla;
using namespace quenla::test;

namespace {

// The process is started with this token and LoggedIn holds the same one, so the two uses must
// stay equal. The PIN test does not use it and takes its token from the login answer.
const QString kToken = QStringLiteral("shift-test-access-token");

// Collects the ids of the shifts themselves, not the staffId of the people in them. The order of
// the list is kept, so comparing the result checks order as well as content.
QList<qint64> staffIds(const QList<StaffShift>& shifts) {
    QList<qint64> out;
    for (const auto& s : shifts) out << s.id;
    return out;
}

// One continuous story on one register: open, Z report, sales report, staff shifts, forced close,
// then a second shift closed normally. Later steps rely on the state left by earlier ones, so a
// step can't be moved or dropped alone.
TEST(ShiftClientsAgainstBackoffice, ShiftLifeAndStaffShifts) {
    BackofficeProcess backoffice;
    backoffice.setArguments({QStringLiteral("--test-hooks"), QStringLiteral("--test-token"), kToken});
    ASSERT_TRUE(backoffice.start()) << backoffice.output().toStdString();

    LoggedIn tokens(kToken, 2);  // the fiscal register
    // Declared before the client, as tokens is, so both are destroyed after the client whose
    // interceptor was set up with them.
    SessionCutOff cutOff;
    ApiClient client(settingsFor(backoffice.baseUrl()));
    client.setupAuthInterceptor(tokens, cutOff);
    SessionRemoteDataSourceImpl shifts(client);
    StaffShiftRemoteDataSourceImpl staff(client);

    const auto opened = run(shifts.openShift(100, {1}, QStringLiteral("morning")));
    ASSERT_TRUE(opened.value) << thrown(opened.error).message.toStdString();
    EXPECT_TRUE(opened.value->shift.isOpen());
    // Kept to find this shift again in the sales report and in the list of fiscal shifts that
    // closeAllShifts hands back.
    const qint64 shiftId = opened.value->shift.id;

    Thrown t = thrown(run(shifts.openShift(100, {1})).error);
    EXPECT_EQ(t.type, QStringLiteral("ShiftAlreadyOpenException"));
    EXPECT_EQ(t.message, QStringLiteral("Shift is already open"));

    // Sending the Z report twice succeeds both times. The last field tells them apart: false for
    // the first registration, true when the shift already had one.
    EXPECT_EQ(run(shifts.sendZReport()).value, (FiscalResponse{true, "Z-report sent successfully", false}));
    EXPECT_EQ(run(shifts.sendZReport()).value, (FiscalResponse{true, "Z-report already registered for this shift", true}));
    EXPECT_EQ(run(shifts.getFiscalOffline()).value, (FiscalOfflineState{true, false, std::nullopt}));

    const QDateTime now = QDateTime::currentDateTime();
    // The later moment goes first and the earlier one second. The answer may hold other shifts
    // too, so the test only looks for its own id among the rows.
    auto report = run(shifts.getSalesReport(now, now.addDays(-2)));
    ASSERT_TRUE(report.value) << thrown(report.error).message.toStdString();
    QList<qint64> rows;
    for (const auto& row : report.value->shifts) rows << row.shiftId;
    EXPECT_TRUE(rows.contains(shiftId));
    // With 1 as the third argument the answer narrows to one shift. This test sells nothing, so
    // the three tickets and their sums are data the back office already holds, and a change to
    // that demo data breaks these numbers.
    report = run(shifts.getSalesReport(now, now.addDays(-2), 1));
    ASSERT_TRUE(report.value);
    ASSERT_EQ(report.value->shifts.size(), 1);
    EXPECT_EQ(report.value->ticketsCount, 3);
    EXPECT_DOUBLE_EQ(report.value->totalSales, 1315.5);
    EXPECT_DOUBLE_EQ(report.value->cashRefunds, 60);
    // The fourth argument picks a single shift by id, with the third left empty. Its register must
    // be 2, the one given to LoggedIn above.
    report = run(shifts.getSalesReport(now, now, std::nullopt, shiftId));
    ASSERT_TRUE(report.value);
    ASSERT_EQ(report.value->shifts.size(), 1);
    EXPECT_EQ(report.value->shifts.at(0).cashRegisterId, 2);

    // This list is a snapshot: after the first shift is closed, at(0) still names that closed
    // shift and at(1) the one left open, which the next checks rely on.
    const auto open = run(staff.getStaffShifts());
    ASSERT_TRUE(open.value) << thrown(open.error).message.toStdString();
    ASSERT_EQ(open.value->size(), 2);
    EXPECT_EQ(open.value->at(0).fullName(), QStringLiteral("Olena Owner"));
    EXPECT_EQ(run(staff.closeStaffShift({open.value->at(0).id})).value, true);
    EXPECT_EQ(staffIds(*run(staff.getStaffShifts()).value), (QList<qint64>{open.value->at(1).id}));
    // A close sent again (its answer was lost) meets "already closed": the list read back shows
    // it closed, here or at another till: it may have been made, never refused.
    EXPECT_THROW(std::rethrow_exception(run(staff.closeStaffShift({open.value->at(0).id})).error), OutcomeUnknownException);

    const auto all = run(staff.closeAllShifts(QStringLiteral("demo-institution")));
    ASSERT_TRUE(all.value) << thrown(all.error).message.toStdString();
    // Only one is counted, because the other of the two staff shifts was closed by itself just
    // before.
    EXPECT_EQ(all.value->closedCount, 1);
    ASSERT_EQ(all.value->fiscalShiftsRequiringClosure.size(), 1);
    // The forced close below is built from this entry, so the test also shows that what
    // closeAllShifts reports is enough to close the register's shift.
    const FiscalShiftInfo fiscal = all.value->fiscalShiftsRequiringClosure.at(0);
    EXPECT_EQ(fiscal.shiftId, shiftId);
    EXPECT_EQ(fiscal.cashRegisterId, 2);
    EXPECT_TRUE(run(staff.getStaffShifts()).value->isEmpty());

    // runVoid returns the error of a call that has no value, so nullptr means the close went
    // through.
    EXPECT_EQ(runVoid(staff.forceCloseFiscalShift(fiscal.cashRegisterId, QStringLiteral("demo-institution"),
                                                  fiscal.shiftId, fiscal.startAmount)),
              nullptr);
    // The refused close proves that the forced one really closed the register's shift. The
    // server's code stays in front of the message text, and the status is kept with it.
    t = thrown(run(shifts.closeShift(0, true)).error);
    EXPECT_EQ(t.message, QStringLiteral("SHIFT_NOT_OPEN: Shift not opened"));
    EXPECT_EQ(t.status, 403);

    // A new shift closes with its answer's shift.
    ASSERT_TRUE(run(shifts.openShift(50, {1})).value);
    const auto closed = run(shifts.closeShift(75.5, false));
    ASSERT_TRUE(closed.value && closed.value->shift) << thrown(closed.error).message.toStdString();
    EXPECT_EQ(closed.value->shift->effectiveStatus(), QStringLiteral("CLOSED"));
    // After this close one fiscal shift is waiting to be sent. The sync reports one shift handled,
    // and the count then falls from 1 to 0, so the three calls must stay in this order.
    EXPECT_EQ(run(shifts.getPendingFiscalCount()).value, (PendingFiscalCountResponse{true, 1}));
    EXPECT_EQ(run(shifts.syncPendingFiscalShifts()).value, (FiscalSyncResponse{true, 1, 0, 0, ""}));
    EXPECT_EQ(run(shifts.getPendingFiscalCount()).value, (PendingFiscalCountResponse{false, 0}));
}

// Closing all staff shifts closes no register's cash shift: that needs its own count and Z report.
TEST(ShiftClientsAgainstBackoffice, CloseAllLeavesTheCashShiftsOpen) {
    BackofficeProcess backoffice;
    backoffice.setArguments({QStringLiteral("--test-hooks"), QStringLiteral("--test-token"), kToken});
    ASSERT_TRUE(backoffice.start()) << backoffice.output().toStdString();
    // One register and what is expected of it: what labels failures, and fiscalCloseOffered says
    // whether closeAllShifts should list its shift as needing a fiscal close.
    struct Register {
        const char* what;
        qint64 id;
        bool fiscalCloseOffered;
    };
    const Register registers[] = {{"without a tax server", 1, false}, {"fiscal", 2, true}};
    // The logins and clients are held by pointer so that their addresses stay the same when the
    // vectors grow, since each interceptor was set up with its login. The clients are declared
    // last and so destroyed first.
    std::vector<std::unique_ptr<LoggedIn>> logins;
    SessionCutOff cutOff;
    std::vector<std::unique_ptr<ApiClient>> clients;
    // Maps a register id to the shift opened on it, for matching the closeAllShifts answer later.
    QHash<qint64, qint64> opened;
    for (const Register& r : registers) {
        // Both registers use the same token and differ only in the id given here, so each one gets
        // a client of its own.
        logins.push_back(std::make_unique<LoggedIn>(kToken, r.id));
        clients.push_back(std::make_unique<ApiClient>(settingsFor(backoffice.baseUrl())));
        clients.back()->setupAuthInterceptor(*logins.back(), cutOff);
        SessionRemoteDataSourceImpl shifts(*clients.back());
        const auto shift = run(shifts.openShift(100, {1}));
        ASSERT_TRUE(shift.value) << r.what << ": " << thrown(shift.error).message.toStdString();
        opened.insert(r.id, shift.value->shift.id);
    }

    // The call goes out through the first register's client, yet its answer covers the whole
    // institution, the fiscal register included.
    StaffShiftRemoteDataSourceImpl staff(*clients.front());
    const auto all = run(staff.closeAllShifts(QStringLiteral("demo-institution")));
    ASSERT_TRUE(all.value) << thrown(all.error).message.toStdString();
    // These two are staff shifts, as the empty list read next shows. The two register shifts are
    // not part of the count.
    EXPECT_EQ(all.value->closedCount, 2);
    EXPECT_TRUE(run(staff.getStaffShifts()).value->isEmpty());

    for (size_t i = 0; i < std::size(registers); ++i) {
        const Register& r = registers[i];
        SCOPED_TRACE(r.what);
        bool offered = false;
        // Both the register and the shift id must match, so an entry for another shift of the same
        // register would not count as offered.
        for (const FiscalShiftInfo& f : all.value->fiscalShiftsRequiringClosure)
            offered = offered || (f.cashRegisterId == r.id && f.shiftId == opened.value(r.id));
        EXPECT_EQ(offered, r.fiscalCloseOffered);
        // The register's shift is still open: a second open is refused with it.
        SessionRemoteDataSourceImpl shifts(*clients[i]);
        const Thrown again = thrown(run(shifts.openShift(100, {1})).error);
        EXPECT_EQ(again.type.toStdString(), "ShiftAlreadyOpenException");
    }
}

TEST(ShiftClientsAgainstBackoffice, StaffShiftsNameTheStaffTheLoginAndTicketsName) {
    BackofficeProcess backoffice;
    ASSERT_TRUE(backoffice.start()) << backoffice.output().toStdString();
    // A PIN with the staff id and full name that its login should lead to. The PIN also labels
    // failures.
    struct Case {
        const char* pin;
        qint64 staffId;
        QString fullName;
    };
    const Case cases[] = {{"1111", 1, "Olena Owner"}, {"2222", 2, "Ivan Cashier"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pin);
        LoggedIn tokens(QString(), 1);
        SessionCutOff cutOff;
        ApiClient client(settingsFor(backoffice.baseUrl()));
        client.setupAuthInterceptor(tokens, cutOff);
        const auto login = run(client.post(QStringLiteral("/auth/login-by-pin"),
                                           QJsonObject{{"pin", c.pin}, {"cashRegisterId", 1}, {"institution", "demo-kavarnia-2024"}}));
        ASSERT_TRUE(login.value) << thrown(login.error).message.toStdString();
        const QJsonObject answer = QJsonDocument::fromJson(login.value->body).object();
        EXPECT_EQ(answer["staff"]["id"].toInteger(), c.staffId);
        // The calls below are made as this person, so the token from the login answer has to be
        // stored before them.
        tokens.signIn(answer["accessToken"].toString());

        // Every open staff shift carries the name the staff list gives its staff id.
        const auto people = run(client.get(QStringLiteral("/staff")));
        ASSERT_TRUE(people.value) << thrown(people.error).message.toStdString();
        // Built from the raw JSON of the staff list, apart from the shift client under test, with
        // one space between name and surname as fullName() gives it.
        QHash<qint64, QString> names;
        for (const QJsonValue& p : QJsonDocument::fromJson(people.value->body).object()["data"].toArray()) {
            names.insert(p["id"].toInteger(), p["name"].toString() + ' ' + p["surname"].toString());
        }
        StaffShiftRemoteDataSourceImpl staff(client);
        const auto open = run(staff.getStaffShifts());
        ASSERT_TRUE(open.value) << thrown(open.error).message.toStdString();
        // The loop alone would pass on an empty list or one without this person, so the test also
        // counts their shifts and wants exactly one.
        int own = 0;
        for (const StaffShift& s : *open.value) {
            // An id the staff list lacks yields an empty string from value(), so a shift with a
            // name but an unknown staff id fails here.
            EXPECT_EQ(s.fullName(), names.value(s.staffId)) << s.staffId;
            if (s.staffId == c.staffId) {
                ++own;
                EXPECT_EQ(s.fullName(), c.fullName);
            }
        }
        EXPECT_EQ(own, 1);
    }
}

// A register's shift opened at a demo back office, with the clients that sell in it.
class OpenShiftAgainstBackoffice : public ::testing::Test {
protected:
    // A fatal failure here makes the test framework skip the test body, so the tests can use the
    // clients and shiftId without checking them again.
    void SetUp() override {
        backoffice.setArguments({QStringLiteral("--test-hooks"), QStringLiteral("--test-token"), kToken});
        ASSERT_TRUE(backoffice.start()) << backoffice.output().toStdString();
        client = std::make_unique<ApiClient>(settingsFor(backoffice.baseUrl()));
        client->setupAuthInterceptor(tokens, cutOff);
        shifts = std::make_unique<SessionRemoteDataSourceImpl>(*client);
        tickets = std::make_unique<TicketRemoteDataSourceImpl>(*client);
        const auto opened = run(shifts->openShift(100, {1}));
        ASSERT_TRUE(opened.value) << thrown(opened.error).message.toStdString();
        shiftId = opened.value->shift.id;
    }

    // Members are destroyed in reverse order: the data sources go first, then the client they were
    // built on, then the tokens and cut-off, and the process last. Keep this order when adding
    // members.
    BackofficeProcess backoffice;
    LoggedIn tokens{kToken, 1};
    SessionCutOff cutOff;
    std::unique_ptr<ApiClient> client;
    std::unique_ptr<SessionRemoteDataSourceImpl> shifts;
    std::unique_ptr<TicketRemoteDataSourceImpl> tickets;
    qint64 shiftId = 0;
};

// Each paid ticket of the shift counts in its report row and its cash in the drawer; a refund
// counts against the way the ticket was paid.
TEST_F(OpenShiftAgainstBackoffice, TheShiftCountsItsPaidTicketsAndTheDrawerItsCash) {
    // The drawer is compared with its level before the sales, so the checks don't depend on how
    // much it held at the start.
    const double drawerAtStart = backoffice.hook("GET", QStringLiteral("transactions"))["drawer"].toDouble();

    // One sale, with price for a single piece. An empty payments list means that the ticket is
    // completed with payType alone.
    struct Sale {
        const char* number;
        double price;
        qint64 quantity;
        const char* payType;
        QList<PaymentLine> payments;
    };
    const Sale sales[] = {
        {"S-1", 45, 2, "cash", {}},
        {"S-2", 65, 1, "card", {{"card", 65}}},
        {"S-3", 50, 2, "mixed", {{"cash", 30}, {"card", 70}}},
    };
    QString refunded;
    QString refundedLine;
    for (const Sale& sale : sales) {
        SCOPED_TRACE(sale.number);
        const auto made = run(tickets->createTicket(std::nullopt, sale.number, QStringLiteral("takeaway")));
        ASSERT_TRUE(made.value) << thrown(made.error).message.toStdString();
        const auto line = run(tickets->addProductToGuest(QStringLiteral("piece"), std::nullopt, made.value->guests.at(0).uuid,
                                                        false, sale.price, 101, sale.quantity, made.value->uuid,
                                                        QStringLiteral("Espresso"), std::nullopt));
        ASSERT_TRUE(line.value) << thrown(line.error).message.toStdString();
        // An empty list is sent as no payments at all, which covers the plain cash sale: its 90
        // must still be counted as cash.
        const std::optional<QList<PaymentLine>> payments =
            sale.payments.isEmpty() ? std::nullopt : std::optional<QList<PaymentLine>>(sale.payments);
        const auto paid = run(tickets->completeTicket(std::nullopt, false, sale.payType, payments, false, 0, false,
                                                     QStringLiteral("TAKEAWAY"), made.value->uuid));
        ASSERT_TRUE(paid.value) << thrown(paid.error).message.toStdString();
        // Only the first sale is remembered, the cash one with two pieces, so that one piece can
        // be returned later.
        if (refunded.isEmpty()) {
            refunded = made.value->uuid;
            refundedLine = line.value->uuid;
        }
    }
    // A ticket left open counts nowhere.
    ASSERT_TRUE(run(tickets->createTicket(std::nullopt, QStringLiteral("S-4"), QStringLiteral("takeaway"))).value);

    const QDateTime now = QDateTime::currentDateTime();
    auto report = run(shifts->getSalesReport(now, now, std::nullopt, shiftId));
    ASSERT_TRUE(report.value) << thrown(report.error).message.toStdString();
    ASSERT_EQ(report.value->shifts.size(), 1);
    ShiftSalesSummary row = report.value->shifts.at(0);
    // The sales are 45 x 2 = 90, 65 and 50 x 2 = 100, together 255. Cash is 90 + 30 = 120 and card
    // 65 + 70 = 135. With nothing refunded yet, the net sum equals the full sum.
    EXPECT_EQ(row.ticketCount, 3);
    EXPECT_DOUBLE_EQ(row.ticketSum, 255);
    EXPECT_DOUBLE_EQ(row.ticketCashSum, 120);
    EXPECT_DOUBLE_EQ(row.ticketCardSum, 135);
    EXPECT_DOUBLE_EQ(row.refundSum, 0);
    EXPECT_DOUBLE_EQ(row.ticketNetSum, 255);
    // Only the 120 in cash moves the drawer; the 135 paid by card does not.
    EXPECT_DOUBLE_EQ(backoffice.hook("GET", QStringLiteral("transactions"))["drawer"].toDouble(), drawerAtStart + 120);

    // One espresso of the cash sale comes back.
    const auto refund = run(tickets->refundTicket(QStringLiteral("cold"), {{"r-1", refundedLine, 1, 45, false}},
                                                 QStringLiteral("return"), QStringLiteral("refund-1"), refunded));
    ASSERT_TRUE(refund.value) << thrown(refund.error).message.toStdString();
    report = run(shifts->getSalesReport(now, now, std::nullopt, shiftId));
    ASSERT_TRUE(report.value) << thrown(report.error).message.toStdString();
    row = report.value->shifts.at(0);
    // The refund leaves the ticket counted and is shown in its own sums: net is 255 - 45 = 210,
    // and the drawer is up by 120 - 45 = 75 since the start.
    EXPECT_EQ(row.ticketCount, 3);
    EXPECT_DOUBLE_EQ(row.refundSum, 45);
    EXPECT_DOUBLE_EQ(row.transactionRefundCashSum, 45);
    EXPECT_DOUBLE_EQ(row.ticketNetSum, 210);
    EXPECT_DOUBLE_EQ(backoffice.hook("GET", QStringLiteral("transactions"))["drawer"].toDouble(), drawerAtStart + 75);
}

// What a refund takes off the shift is what the till gave back for it: the lines' share of what
// was paid, modifiers, weight and the ticket's discount included, so refunds in parts add up to
// the whole.
TEST_F(OpenShiftAgainstBackoffice, ARefundCountsWhatTheTillGaveBack) {
    // Asks the server for the shift's refund sum and returns it in whole kopecks, so that later
    // comparisons are exact. It uses EXPECT because ASSERT can't be used in a function that
    // returns a value; an answer without exactly one row gives -1.
    const auto refundedSoFar = [&]() -> qint64 {
        const QDateTime now = QDateTime::currentDateTime();
        const auto report = run(shifts->getSalesReport(now, now, std::nullopt, shiftId));
        EXPECT_TRUE(report.value && report.value->shifts.size() == 1);
        return report.value && report.value->shifts.size() == 1 ? qRound64(report.value->shifts.at(0).refundSum * 100) : -1;
    };

    // A line to add to a ticket. For a weighed line the price is for 100 grams: 250 grams at 80
    // come to 200, or 20000 kopecks.
    struct Line {
        double price;
        qint64 productId;
        qint64 quantity;  // pieces, or grams
        bool weighed;
        QList<ModifierPayload> modifiers;
    };
    // One ticket and the refunds made from it. In each row the refunds together return all units
    // of all lines, so wholeKopecks is also the full amount paid after discount.
    struct Row {
        const char* name;
        QList<Line> lines;
        double discountPercent;
        QList<QList<qint64>> refunds;  // units of each line, one list per refund
        qint64 wholeKopecks;           // all refunds together
    };
    const ModifierPayload vanilla{212, QStringLiteral("Vanilla syrup"), 10, 1, std::nullopt};
    // The same modifier taken twice on one piece: 65 + 2 x 10 = 85, or 8500 kopecks.
    const ModifierPayload doubleVanilla{212, QStringLiteral("Vanilla syrup"), 10, 2, std::nullopt};
    // A modifier is charged for each piece: (65 + 10) x 2 = 150. In the discount row the lines
    // cost 3 x 45 = 135 and 50 + 10 = 60; 195 less 10 percent is 175.50, or 17550 kopecks.
    const Row rows[] = {
        {"a plain line", {{45, 101, 2, false, {}}}, 0, {{1}, {1}}, 9000},
        {"a modifier on each piece", {{65, 102, 2, false, {vanilla}}}, 0, {{1}, {1}}, 15000},
        {"a modifier taken twice", {{65, 102, 1, false, {doubleVanilla}}}, 0, {{1}}, 8500},
        {"a weighed line", {{80, 131, 250, true, {}}}, 0, {{250}}, 20000},
        {"a discount spread over the lines", {{45, 101, 3, false, {}}, {50, 121, 1, false, {vanilla}}}, 10,
         {{1, 0}, {1, 1}, {1, 0}}, 17550},
    };
    // Numbers the tickets R-1, R-2 and so on, as all rows are sold in the one shift opened by
    // SetUp.
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto made = run(tickets->createTicket(std::nullopt, QStringLiteral("R-%1").arg(++n), QStringLiteral("takeaway")));
        ASSERT_TRUE(made.value) << thrown(made.error).message.toStdString();
        const QString uuid = made.value->uuid;
        const QString guest = made.value->guests.at(0).uuid;
        for (const Line& line : row.lines) {
            const auto added = run(tickets->addProductToGuest(line.weighed ? QStringLiteral("weight") : QStringLiteral("piece"),
                                                             std::nullopt, guest, line.weighed, line.price, line.productId,
                                                             line.quantity, uuid, QStringLiteral("Line"), std::nullopt));
            ASSERT_TRUE(added.value) << thrown(added.error).message.toStdString();
            if (!line.modifiers.isEmpty()) {
                // Modifiers are attached to a line by its uuid, so the line has to be added first.
                // This must also happen before the ticket is completed, to be part of what is
                // paid.
                ASSERT_TRUE(run(tickets->addModifiers(guest, line.modifiers, added.value->uuid, uuid)).value);
            }
        }
        ASSERT_TRUE(run(tickets->completeTicket(std::nullopt, false, QStringLiteral("cash"), std::nullopt, false,
                                               row.discountPercent, false, QStringLiteral("TAKEAWAY"), uuid))
                        .value);

        // Refunds of earlier rows are already in the shift's sum, so this row is measured from
        // here.
        const qint64 before = refundedSoFar();
        qint64 given = 0;
        int k = 0;
        for (const QList<qint64>& units : row.refunds) {
            // As the till does: the amount from the ticket as the back office holds it, each line
            // sent with its own price.
            const auto held = run(tickets->getTicketById(uuid));
            ASSERT_TRUE(held.value) << thrown(held.error).message.toStdString();
            RefundSelection selection;
            QList<RefundProductPayload> payload;
            // Position in the row's units, running on across all guests. It relies on the ticket
            // coming back with its lines in the order they were added.
            qsizetype at = 0;
            for (const TicketGuestModel& g : held.value->guests) {
                for (const TicketProductModel& line : g.products) {
                    // The position advances even for a line that is then skipped; otherwise the
                    // next line would take the wrong units. A position past the end of the list
                    // reads as 0.
                    const qint64 u = units.value(at++);
                    // A line with nothing to return is left out of both the selection and the
                    // payload, as the second line is for {1, 0}.
                    if (u < 1) continue;
                    selection.append({line.uuid, u});
                    payload.append({QUuid::createUuid().toString(QUuid::WithoutBraces), line.uuid, u, line.price, true});
                }
            }
            // Worked out from the ticket as it stands before this refund is sent, then rounded to
            // kopecks like the server's sum. The payload holds only plain line prices, so the
            // server has to reach the same amount by itself.
            const qint64 amount = qRound64(refundSplit(*held.value, selection).inMoney * 100);
            const auto refund = run(tickets->refundTicket(QStringLiteral("back"), payload, QStringLiteral("OTHER"),
                                                         QStringLiteral("%1-refund-%2").arg(uuid).arg(++k), uuid));
            ASSERT_TRUE(refund.value) << thrown(refund.error).message.toStdString();
            given += amount;
            // Checked after each refund, so an error in one part can't be evened out by the next.
            // In the discount row the shares are 4050, then 4050 + 5400 = 9450, then 4050, giving
            // totals of 4050, 13500 and 17550.
            EXPECT_EQ(refundedSoFar() - before, given) << "after refund " << k;
        }
        // The check above only shows that the till and the server agree. This one compares them
        // with an amount written down separately, and also catches kopecks lost or gained by
        // rounding the parts.
        EXPECT_EQ(given, row.wholeKopecks);
    }
}

}  // namespace
