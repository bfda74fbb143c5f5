/*
 * Checks the reading of shift and sales records: answers to opening and closing a shift, fiscal
 * counts, entity data with an amount, sales rows per shift and the report summed from them.
 * Literal text goes through value or shiftObj into a reader, and the result is compared with
 * expected fields or must be a FormatException. How strict a reader is depends on the field: some
 * numbers must be real JSON integers, while many amounts accept text and turn nonsense into zero.
 * The tables mark that border, so loosening or tightening a reader shows up here.
 */
#include "core/errors/exceptions.h"
#include "data/models/sales_report.h"
#include "data/models/shift_responses.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <functional>

namespace quenla {
namespace {

// Wrapping the text in brackets lets a bare value such as null, 5 or "closed" be parsed as the
// only element of an array. If parsing fails, a failure is recorded and the missing element comes
// back as Undefined.
QJsonValue value(const QByteArray& text) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson("[" + text + "]", &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text.constData();
    return document.array().at(0);
}

// A value that is not an object becomes an empty object here, so texts of other kinds have to go
// through value instead.
QJsonObject shiftObj(const QByteArray& text) { return value(text).toObject(); }

// A fixed moment handed to the reader as the current time keeps filled-in start times predictable.
// Early March is winter time in Kyiv, so the written offset is +02:00.
const QDateTime kNow(QDate(2024, 3, 5), QTime(11, 15, 0), QTimeZone("Europe/Kyiv"));

// The shift is read from "shift" when that is an object, and from the answer itself when "shift"
// is missing or null.
TEST(ShiftOpenAnswer, ReadsTheShiftFromEitherPlace) {
    struct Case {
        QByteArray json;
        qint64 id;
        std::optional<QString> status;
        std::optional<QString> startTime;
        QString message;
    };
    // Whether a start time is present decides how a missing status is treated: with one, as for
    // ids 5 and 8, the status stays absent; without one it becomes "OPEN", as for id 6. A status
    // that was sent, such as "PENDING", is kept. The start time is taken as plain text, so even
    // "s" passes, and a missing or null message gets the standard sentence.
    const QList<Case> cases = {
        {R"({"shift": {"id": 4, "status": "OPEN", "start_time": "2024-03-05T08:00:00"}, "message": "ok"})", 4,
         QString("OPEN"), QString("2024-03-05T08:00:00"), "ok"},
        {R"({"id": 5, "opened_at": "2024-03-05T08:00:00"})", 5, std::nullopt, QString("2024-03-05T08:00:00"),
         "Shift opened successfully"},
        // No start time: opened now, "OPEN" for a missing status, closing times dropped.
        {R"({"shift": {"id": 6, "end_time": "x", "closed_at": "y", "z_report_filed": true}})", 6, QString("OPEN"),
         QString("2024-03-05T11:15:00.000+02:00"), "Shift opened successfully"},
        {R"({"id": 7, "status": "PENDING", "message": null})", 7, QString("PENDING"),
         QString("2024-03-05T11:15:00.000+02:00"), "Shift opened successfully"},
        {R"({"shift": null, "id": 8, "start_time": "s"})", 8, std::nullopt, QString("s"), "Shift opened successfully"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json.constData());
        const ShiftOpenResponse answer = ShiftOpenResponse::fromJson(shiftObj(c.json), kNow);
        EXPECT_EQ(answer.shift.id, c.id);
        EXPECT_EQ(answer.shift.status, c.status);
        EXPECT_EQ(answer.shift.startTime, c.startTime);
        EXPECT_EQ(answer.message, c.message);
    }
    // Reads the text of id 6 again to check fields the table has no column for. The closing times
    // are gone but the filed report mark is kept, and the shift counts as open.
    const ShiftOpenResponse filled = ShiftOpenResponse::fromJson(shiftObj(R"({"shift": {"id": 6, "end_time": "x",
        "closed_at": "y", "z_report_filed": true}})"), kNow);
    EXPECT_FALSE(filled.shift.endTime);
    EXPECT_FALSE(filled.shift.closedAt);
    EXPECT_TRUE(filled.shift.zReportFiled);
    EXPECT_TRUE(filled.shift.isOpen());
    // The time written carries its offset, so it reads back as the same moment.
    EXPECT_EQ(QDateTime::fromString(*filled.shift.startTime, Qt::ISODateWithMs), kNow);

    // A "shift" that is neither object nor null fails, with no fallback to the outer object. A
    // message of the wrong kind spoils the answer even when the shift itself is readable.
    for (const QByteArray& bad : {QByteArray(R"({"shift": {"id": "4"}})"), QByteArray(R"({"shift": 4})"),
                                 QByteArray(R"({"message": "no id"})"),
                                 QByteArray(R"({"id": 4, "start_time": "s", "message": 5})")}) {
        EXPECT_THROW(ShiftOpenResponse::fromJson(shiftObj(bad), kNow), FormatException) << bad.constData();
    }
}

// The rows follow an order of precedence. A status of exactly "ok", at the top or inside "data",
// gives an answer without a shift even if one was sent; "OK" does not match. A top-level status
// hides the one in "data", so "fine" with an inner "ok" goes on to read shift 1. A request_error
// of false also ends without a shift, while true does not.
TEST(ShiftCloseAnswer, FirstRuleThatApplies) {
    struct Case {
        QByteArray body;  // empty: no body
        // No value means the answer is accepted but carries no shift, which is different from a
        // reading failure.
        std::optional<qint64> shiftId;
    };
    // When both places hold a shift, the outer one wins, giving 4 and not 5. A "data" that is not
    // an object is passed over.
    const QList<Case> cases = {
        {"", std::nullopt},
        {"null", std::nullopt},
        {R"("closed")", std::nullopt},
        {"{}", std::nullopt},
        {R"({"status": "ok", "shift": {"id": 1}})", std::nullopt},
        {R"({"data": {"status": "ok", "shift": {"id": 1}}})", std::nullopt},
        {R"({"status": "OK", "shift": {"id": 1}})", 1},
        {R"({"status": "fine", "data": {"status": "ok"}, "shift": {"id": 1}})", 1},
        {R"({"request_error": false, "shift": {"id": 1}})", std::nullopt},
        {R"({"request_error": true, "shift": {"id": 1}})", 1},
        {R"({"message": "closed"})", std::nullopt},
        {R"({"shift": null})", std::nullopt},
        {R"({"shift": {"id": 2, "status": "CLOSED"}, "message": "done"})", 2},
        {R"({"data": {"shift": {"id": 3}}})", 3},
        {R"({"shift": {"id": 4}, "data": {"shift": {"id": 5}}})", 4},
        {R"({"data": [1], "shift": {"id": 6}})", 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.constData());
        // Undefined stands for a body that was not there at all, and is kept apart from the JSON
        // null of the next row.
        const QJsonValue body = c.body.isEmpty() ? QJsonValue(QJsonValue::Undefined) : value(c.body);
        const ShiftCloseResponse answer = ShiftCloseResponse::fromBody(body);
        // Comparing optionals puts both questions in one check: whether there is a shift, and
        // whether it has the right id.
        EXPECT_EQ(answer.shift ? std::optional(answer.shift->id) : std::nullopt, c.shiftId);
    }
    // A body that is only a string is accepted above, but an array or a number is not. A shift
    // with a fractional id or a message that is no text also fails.
    for (const QByteArray& bad : {QByteArray("[1]"), QByteArray("5"), QByteArray(R"({"shift": {"id": 1.5}})"),
                                 QByteArray(R"({"shift": "x"})"), QByteArray(R"({"shift": {"id": 1}, "message": 1})")}) {
        EXPECT_THROW(ShiftCloseResponse::fromBody(value(bad)), FormatException) << bad.constData();
    }
}

// Missing keys give false, zero or empty text, but a key that is present must have the right kind.
// For counts this means a whole JSON number: 17.0 reads as 17, while 3.5, "3" and true throw.
TEST(FiscalCountAnswers, DefaultsAndStrictIntegers) {
    EXPECT_EQ(PendingFiscalCountResponse::fromJson(shiftObj("{}")), (PendingFiscalCountResponse{false, 0}));
    EXPECT_EQ(PendingFiscalCountResponse::fromJson(shiftObj(R"({"hasPending": true, "count": 3})")),
              (PendingFiscalCountResponse{true, 3}));
    EXPECT_EQ(FiscalSyncResponse::fromJson(shiftObj("{}")), (FiscalSyncResponse{false, 0, 0, 0, ""}));
    // The three counts are all different, so two keys swapped in the reader would be noticed.
    EXPECT_EQ(FiscalSyncResponse::fromJson(
                  shiftObj(R"({"success": true, "synced": 2, "failed": 1, "pendingCount": 4, "message": "m"})")),
              (FiscalSyncResponse{true, 2, 1, 4, "m"}));
    EXPECT_EQ(FiscalSyncResponse::fromJson(shiftObj(R"({"synced": 17.0})")).synced, 17);

    for (const QByteArray& bad : {QByteArray(R"({"count": "3"})"), QByteArray(R"({"count": 3.5})"),
                                 QByteArray(R"({"hasPending": "true"})")}) {
        EXPECT_THROW(PendingFiscalCountResponse::fromJson(shiftObj(bad)), FormatException) << bad.constData();
    }
    for (const QByteArray& bad : {QByteArray(R"({"synced": "2"})"), QByteArray(R"({"failed": 0.5})"),
                                 QByteArray(R"({"pendingCount": true})"), QByteArray(R"({"message": 1})"),
                                 QByteArray(R"({"success": 1})")}) {
        EXPECT_THROW(FiscalSyncResponse::fromJson(shiftObj(bad)), FormatException) << bad.constData();
    }
}

// The "drfo" key carries the entity's drfo, or its taxId when drfo is absent: 222 at first, then
// 111 after the reset.
TEST(FiscalShiftEntityDataRecord, NamesTheEntityByDrfoElseTaxId) {
    LegalEntity entity;
    entity.id = 3;
    entity.name = "FOP";
    entity.taxId = "111";
    entity.drfo = "222";
    FiscalShiftEntityData data{entity, "100,50"};
    // The comparison is exact, so a missing cashier must leave its key out and not write null, as
    // the entity's own toJson does. The amount stays text and keeps its decimal comma.
    EXPECT_EQ(data.toJson(), shiftObj(R"({"legalEntity": {"id": 3, "drfo": "222", "name": "FOP"}, "amount": "100,50"})"));
    data.legalEntity.drfo.reset();
    data.legalEntity.cashier = LegalEntityCashier{9};
    EXPECT_EQ(data.toJson(), shiftObj(R"({"legalEntity": {"id": 3, "drfo": "111", "name": "FOP", "cashier": {"id": 9}},
                                     "amount": "100,50"})"));
}

// One summary field: its two keys and how to read it back as a double.
struct SummaryField {
    const char* camel;
    const char* snake;
    // An optional result keeps an absent value apart from zero. Whole-number fields are converted
    // to double so that one table can serve all kinds, which is exact for the small numbers used
    // here.
    std::function<std::optional<double>(const ShiftSalesSummary&)> get;
};

// Lists the numeric fields with both spellings of their keys. A field added to the summary is
// tested for its keys only once it has a row here.
QList<SummaryField> summaryNumberFields() {
    using S = ShiftSalesSummary;
    // These three helpers turn a pointer to a member into a reader function, one each for plain
    // amounts, optional amounts and whole numbers.
    auto d = [](double S::*m) { return [m](const S& s) { return std::optional<double>(s.*m); }; };
    auto od = [](std::optional<double> S::*m) { return [m](const S& s) { return s.*m; }; };
    auto i = [](qint64 S::*m) { return [m](const S& s) { return std::optional<double>(double(s.*m)); }; };
    return {
        {"shiftId", "shift_id", i(&S::shiftId)},
        {"startSum", "start_sum", od(&S::startSum)},
        {"endSum", "end_sum", od(&S::endSum)},
        {"ticketCount", "ticket_count", i(&S::ticketCount)},
        {"ticketSum", "ticket_sum", d(&S::ticketSum)},
        {"ticketDiscountSum", "ticket_discount_sum", d(&S::ticketDiscountSum)},
        {"ticketTax", "ticket_tax", d(&S::ticketTax)},
        {"ticketCashSum", "ticket_cash_sum", d(&S::ticketCashSum)},
        {"ticketCardSum", "ticket_card_sum", d(&S::ticketCardSum)},
        {"ticketQrSum", "ticket_qr_sum", d(&S::ticketQrSum)},
        {"ticketInstitutionPaySum", "ticket_institution_pay_sum", d(&S::ticketInstitutionPaySum)},
        {"ticketUnassignedPaySum", "ticket_unassigned_pay_sum", d(&S::ticketUnassignedPaySum)},
        {"transactionIncomeSum", "transaction_income_sum", d(&S::transactionIncomeSum)},
        {"transactionCostSum", "transaction_cost_sum", d(&S::transactionCostSum)},
        {"transactionIncasationSum", "transaction_incasation_sum", d(&S::transactionIncasationSum)},
        {"transactionRefundCashSum", "transaction_refund_cash_sum", d(&S::transactionRefundCashSum)},
        {"transactionRefundCardSum", "transaction_refund_card_sum", d(&S::transactionRefundCardSum)},
        {"refundSum", "refund_sum", d(&S::refundSum)},
        {"ticketNetSum", "ticket_net_sum", d(&S::ticketNetSum)},
        {"cashBalance", "cash_balance", od(&S::cashBalance)},
        {"cashRegisterId", "cash_register_id", [](const S& s) {
             // This field is an optional whole number, which none of the helpers above fits, so it
             // has its own reader.
             return s.cashRegisterId ? std::optional<double>(double(*s.cashRegisterId)) : std::nullopt;
         }},
    };
}

TEST(ShiftSalesSummaryRecord, EveryFieldTakesEitherKeyCamelCaseFirst) {
    for (const SummaryField& f : summaryNumberFields()) {
        SCOPED_TRACE(f.camel);
        const QString camel = QString::fromLatin1(f.camel);
        const QString snake = QString::fromLatin1(f.snake);
        // The camelCase key always carries 12 and the snake_case key 13, so the result tells which
        // one was read. In the last of the four checks a null under the first key counts as
        // missing and lets the second one through.
        EXPECT_EQ(f.get(ShiftSalesSummary::fromJson({{camel, 12}})), 12.0);
        EXPECT_EQ(f.get(ShiftSalesSummary::fromJson({{snake, 13}})), 13.0);
        EXPECT_EQ(f.get(ShiftSalesSummary::fromJson({{camel, 12}, {snake, 13}})), 12.0);
        EXPECT_EQ(f.get(ShiftSalesSummary::fromJson({{camel, QJsonValue::Null}, {snake, 13}})), 13.0);
    }
    // The third spellings.
    EXPECT_EQ(ShiftSalesSummary::fromJson(shiftObj(R"({"id": 14})")).shiftId, 14);
    // The plain "id" is the last resort, so 15 wins over 14. For the register, "cashregister_id"
    // comes before "cash_register_id", which gives 16.
    EXPECT_EQ(ShiftSalesSummary::fromJson(shiftObj(R"({"shift_id": 15, "id": 14})")).shiftId, 15);
    EXPECT_EQ(ShiftSalesSummary::fromJson(shiftObj(R"({"cashregister_id": 16, "cash_register_id": 17})")).cashRegisterId, 16);

    struct DateCase {
        QByteArray json;
        std::optional<QDateTime> opened;
        std::optional<QDateTime> closed;
    };
    // The expected times are in UTC, and QDateTime compares moments: 11:00 with offset +02:00
    // equals nine. A time without an offset is taken as UTC, so 10:00 equals ten. Text that is no
    // date, or is empty, leaves the field absent without an error.
    const QDateTime nine(QDate(2024, 3, 5), QTime(9, 0), Qt::UTC);
    const QDateTime ten(QDate(2024, 3, 5), QTime(10, 0), Qt::UTC);
    const QList<DateCase> dates = {
        {R"({"openedAt": "2024-03-05T09:00:00Z", "opened_at": "2024-03-05T10:00:00Z"})", nine, std::nullopt},
        {R"({"openedAt": null, "opened_at": "2024-03-05T10:00:00Z"})", ten, std::nullopt},
        {R"({"closedAt": "2024-03-05T11:00:00+02:00", "closed_at": "x"})", std::nullopt, nine},
        {R"({"closed_at": "2024-03-05T10:00:00"})", std::nullopt, ten},
        {R"({"openedAt": "not a date", "closedAt": ""})", std::nullopt, std::nullopt},
    };
    for (const DateCase& c : dates) {
        SCOPED_TRACE(c.json.constData());
        const ShiftSalesSummary row = ShiftSalesSummary::fromJson(shiftObj(c.json));
        EXPECT_EQ(row.openedAt, c.opened);
        EXPECT_EQ(row.closedAt, c.closed);
    }
}

TEST(ShiftSalesSummaryRecord, MissingValuesAndLenientAmounts) {
    // An object without keys must equal a default-built row, with the optional sums absent and not
    // zero.
    const ShiftSalesSummary empty = ShiftSalesSummary::fromJson({});
    EXPECT_EQ(empty, ShiftSalesSummary{});
    EXPECT_FALSE(empty.startSum || empty.endSum || empty.cashBalance || empty.cashRegisterId);

    struct Case {
        QByteArray json;
        std::function<void(const ShiftSalesSummary&)> check;
    };
    // Amounts and the ticket count accept numbers or numeric text, and anything else shown here
    // becomes 0. A count must also be whole, so "12" gives 12 but "12.5" gives 0. The register id
    // takes "21" in the same way, but an unusable value leaves it absent, since 0 would look like
    // an id. The net sum falls back to the ticket sum only when missing; "bad" gives 0, not 100.
    const QList<Case> cases = {
        {R"({"ticketSum": "120.50", "ticket_tax": "x", "ticketCashSum": true, "refundSum": [1]})",
         [](const ShiftSalesSummary& s) {
             EXPECT_EQ(s.ticketSum, 120.5);
             EXPECT_EQ(s.ticketNetSum, 120.5);  // net sum missing: the ticket sum
             EXPECT_EQ(s.ticketTax, 0);
             EXPECT_EQ(s.ticketCashSum, 0);
             EXPECT_EQ(s.refundSum, 0);
         }},
        {R"({"ticketSum": 100, "ticket_net_sum": 90})", [](const ShiftSalesSummary& s) { EXPECT_EQ(s.ticketNetSum, 90); }},
        {R"({"ticketSum": 100, "ticketNetSum": "bad"})", [](const ShiftSalesSummary& s) { EXPECT_EQ(s.ticketNetSum, 0); }},
        {R"({"cash_balance": "x"})", [](const ShiftSalesSummary& s) { EXPECT_EQ(s.cashBalance, 0.0); }},
        {R"({"ticket_count": "12"})", [](const ShiftSalesSummary& s) { EXPECT_EQ(s.ticketCount, 12); }},
        {R"({"ticketCount": "12.5"})", [](const ShiftSalesSummary& s) { EXPECT_EQ(s.ticketCount, 0); }},
        {R"({"ticketCount": 12.5})", [](const ShiftSalesSummary& s) { EXPECT_EQ(s.ticketCount, 0); }},
        {R"({"ticketCount": "many"})", [](const ShiftSalesSummary& s) { EXPECT_EQ(s.ticketCount, 0); }},
        {R"({"ticketCount": true})", [](const ShiftSalesSummary& s) { EXPECT_EQ(s.ticketCount, 0); }},
        {R"({"cashRegisterId": "21"})", [](const ShiftSalesSummary& s) { EXPECT_EQ(s.cashRegisterId, 21); }},
        {R"({"cashRegisterId": "R-21"})", [](const ShiftSalesSummary& s) { EXPECT_FALSE(s.cashRegisterId); }},
        {R"({"cashRegisterId": 21.5})", [](const ShiftSalesSummary& s) { EXPECT_FALSE(s.cashRegisterId); }},
        {R"({"cashRegisterId": {"id": 21}})", [](const ShiftSalesSummary& s) { EXPECT_FALSE(s.cashRegisterId); }},
        {R"({"startSum": 0, "endSum": 250.75})",
         [](const ShiftSalesSummary& s) {
             // A zero that was sent stays a value and must not be mistaken for a missing sum.
             EXPECT_EQ(s.startSum, 0.0);
             EXPECT_EQ(s.endSum, 250.75);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json.constData());
        c.check(ShiftSalesSummary::fromJson(shiftObj(c.json)));
    }
}

// Other fields of the same row are strict. Shift ids must be whole JSON numbers, and the start and
// end sums must be numbers, so "100" fails here although a ticket sum accepts text. Dates must be
// text: a number throws, while unreadable text only leaves the date absent.
TEST(ShiftSalesSummaryRecord, WrongKindsMakeTheRowUnreadable) {
    const QList<QByteArray> bad = {
        R"({"shiftId": "5"})",
        R"({"shift_id": 5.5})",
        R"({"id": true})",
        R"({"openedAt": 1709629200})",
        R"({"closed_at": {}})",
        R"({"startSum": "100"})",
        R"({"end_sum": false})",
    };
    for (const QByteArray& json : bad)
        EXPECT_THROW(ShiftSalesSummary::fromJson(shiftObj(json)), FormatException) << json.constData();
}

TEST(SalesReportRecord, SumsRowsInOrder) {
    // The second row uses snake_case keys and numbers as text, so the sums also prove that both
    // styles end up in the same fields.
    const QList<ShiftSalesSummary> rows = {
        ShiftSalesSummary::fromJson(shiftObj(R"({"shiftId": 1, "ticketCount": 2, "ticketSum": 100, "ticketCashSum": 60,
            "ticketCardSum": 40, "ticketTax": 10, "ticketDiscountSum": 5, "refundSum": 10,
            "transactionRefundCashSum": 3, "transactionRefundCardSum": 2, "ticketNetSum": 95})")),
        ShiftSalesSummary::fromJson(shiftObj(R"({"shift_id": 2, "ticket_count": "3", "ticket_sum": "50.25",
            "refund_sum": 5, "transaction_refund_card_sum": 5})")),
    };
    const SalesReport report = SalesReport::fromShiftSummaries(rows);
    EXPECT_EQ(report.ticketsCount, 5);
    // The total is 100 + 50.25 = 150.25.
    EXPECT_DOUBLE_EQ(report.totalSales, 150.25);
    EXPECT_EQ(report.cashSales, 60);
    EXPECT_EQ(report.cardSales, 40);
    EXPECT_EQ(report.totalTax, 10);
    EXPECT_EQ(report.totalDiscount, 5);
    EXPECT_EQ(report.cashRefunds, 3);
    EXPECT_EQ(report.cardRefunds, 7);
    // Other refunds are what remains after cash and card refunds: 10 - 3 - 2 = 5 in the first row
    // and 5 - 5 = 0 in the second.
    EXPECT_EQ(report.otherRefunds, 5);
    // The second row has no net sum and so counts with its ticket sum: 95 + 50.25 = 145.25.
    EXPECT_DOUBLE_EQ(report.netSales, 145.25);
    EXPECT_EQ(report.shifts, rows);

    // No rows give the same report as a default-built one.
    EXPECT_EQ(SalesReport::fromShiftSummaries({}), SalesReport{});
}

TEST(SalesReportRecord, ReadsASummedObject) {
    const SalesReport report = SalesReport::fromJson(shiftObj(R"({"tickets_count": 4, "total_sales": 200.5,
        "cash_sales": 100, "card_sales": 100.5, "total_tax": 20, "total_discount": 3,
        "start_date": "2024-03-01T00:00:00Z", "end_date": "2024-03-05"})"));
    EXPECT_EQ(report.ticketsCount, 4);
    EXPECT_EQ(report.totalSales, 200.5);
    // Without a net figure in the object, net sales take the total. The refunds stay zero and the
    // shift list empty.
    EXPECT_EQ(report.netSales, 200.5);
    EXPECT_EQ(report.cashRefunds + report.cardRefunds + report.otherRefunds, 0);
    EXPECT_TRUE(report.shifts.isEmpty());
    EXPECT_EQ(SalesReport::fromJson({}), SalesReport{});

    // A report object is read more strictly than a shift row: amounts and counts given as text
    // throw, and so does a date text that cannot be read, which a row would treat as absent.
    const QList<QByteArray> bad = {
        R"({"tickets_count": "4"})",
        R"({"tickets_count": 4.5})",
        R"({"total_sales": "200"})",
        R"({"card_sales": true})",
        R"({"start_date": "yesterday"})",
        R"({"end_date": 20240305})",
    };
    for (const QByteArray& json : bad)
        EXPECT_THROW(SalesReport::fromJson(shiftObj(json)), FormatException) << json.constData();
}

}  // namespace
}  // namespace quenla
