/*
 * Pins how tickets and their nested records convert between JSON and models, by feeding literal
 * JSON to the fromJson readers and comparing the results. Cases usually go through obj() into a
 * reader, and one large server sample is shared by the reading, round-trip and copy tests. Bad
 * input has three outcomes here: a lenient field falls back to a default, a wrong kind throws
 * FormatException, and a list either fails as a whole or drops the bad rows. The last test
 * compares statuses only and involves no JSON.
 */
#include "core/errors/exceptions.h"
#include "data/models/payment_line.h"
#include "data/models/ticket_model.h"
#include "data/models/workshop_model.h"
#include "support/log_capture.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <functional>

namespace quenla {
namespace {

// A parse error is recorded with EXPECT_EQ, so the test carries on with the empty object that a
// failed document yields. Valid JSON whose top level is a list also ends as an empty object, but
// without a failure here, so pass objects only.
QJsonObject obj(const char* json) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(json), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json;
    return document.object();
}

// A ticket as the back office sends it, with snake keys, nested parts and alternative spellings.
const char* kServerTicket = R"({
  "uuid": "t-1", "number": 1042, "status": "open", "type": "TAKEAWAY",
  "table_id": 12.9, "cash_register_id": 3, "id": 555, "staffId": "17", "client_id": 8,
  "completed_type": "guest_paid", "pay_type": "cash", "comment": "window seat",
  "discountPercent": "12.5", "price": 240, "bonus_discount": 10.5,
  "created_at": "2026-12-14T10:00:00.000Z", "close_at": "2026-12-14T11:00:00.000Z", "fs_at": "2026-12-14T11:00:01Z",
  "guests": [{"uuid": "g-1", "products": [
      {"uuid": "l-1", "productId": 7, "title": "Soup", "price": 120.0, "quantity": 2, "comment": null,
       "workShop": 4, "isWeightGoods": false, "amountType": "piece",
       "productModifiers": [{"id": 5, "name": "Cheese"}, {"modifier_id": 3, "qty": 2, "price": 10}]},
      {"uuid": "l-2", "productId": 9, "title": "Salmon", "price": 85.5, "quantity": 250, "isWeightGoods": true,
       "amountType": "kg", "modifiers": [{"uuid": "m-9", "modifierId": 2, "title": "Lemon", "price": 5, "quantity": 1}]}]}],
  "refunds": [{"uuid": "r-1", "reason": "GUEST_REFUSED", "comment": "", "actionAt": "2026-12-14T11:30:00Z",
               "products": [{"uuid": "rp-1", "productUuid": "l-1", "quantity": 1, "return_to_stock": true}],
               "fiscalized": false}],
  "runners": [{"uuid": "run-1", "status": "SENT", "createdAt": "2026-12-14T10:05:00Z"}],
  "staff": {"id": 17, "name": "Ola", "surname": "Nowak"}
})";

TEST(TicketJson, ReadsTheServerForm) {
    const TicketModel t = TicketModel::fromJson(obj(kServerTicket));
    EXPECT_EQ(t.uuid, "t-1");
    EXPECT_EQ(t.number, "1042");
    EXPECT_EQ(t.status, TicketStatus::OPEN);
    EXPECT_EQ(t.type, TicketType::TAKEAWAY);
    // The sample sends 12.9: the fraction is cut, not rounded to 13, and it does not fail the
    // ticket.
    EXPECT_EQ(t.tableId, 12);
    EXPECT_EQ(t.cashRegisterId, 3);
    // The sample has no "ticketId" key, so the value comes from plain "id".
    EXPECT_EQ(t.ticketId, 555);
    // Sent as the text "17". Staff ids accept text, while the same form in "tableId" is rejected
    // in WrongKindsFail.
    EXPECT_EQ(t.staffId, 17);
    EXPECT_EQ(t.clientId, 8);
    EXPECT_EQ(t.completedType, TicketCompletedType::GUEST_PAID);
    EXPECT_EQ(t.payType, TicketPayType::CASH);
    // The sample carries no separate code, so the code is taken from "pay_type" in the spelling
    // that was sent.
    EXPECT_EQ(t.payTypeCode, "cash");
    EXPECT_EQ(t.discountPercent, 12.5);
    EXPECT_EQ(t.price, 240.0);
    EXPECT_EQ(t.bonusDiscount, 10.5);
    EXPECT_EQ(t.createdAt, "2026-12-14T10:00:00.000Z");
    EXPECT_EQ(t.closeAt, "2026-12-14T11:00:00.000Z");
    EXPECT_EQ(t.fsAt, "2026-12-14T11:00:01Z");
    // ASSERT stops the test on a wrong size, because the next line indexes into the list and would
    // read out of range.
    ASSERT_EQ(t.guests.size(), 1);
    const TicketProductModel& soup = t.guests[0].products[0];
    // A JSON null stays distinguishable from an empty text: it reads as no comment at all.
    EXPECT_EQ(soup.comment, std::nullopt);
    EXPECT_EQ(soup.workShop, 4);
    ASSERT_EQ(soup.modifiers.size(), 2);
    // A modifier without a uuid gets one made from its id, so id 5 becomes "mod_5". The missing
    // price and quantity read as 0.0 and 1.
    EXPECT_EQ(soup.modifiers[0], (TicketModifierModel{"mod_5", 5, "Cheese", 0.0, 1}));
    // The id and quantity come from the alternative keys "modifier_id" and "qty", and the missing
    // name leaves an empty title.
    EXPECT_EQ(soup.modifiers[1], (TicketModifierModel{"mod_3", 3, "", 10.0, 2}));
    EXPECT_EQ(t.guests[0].products[1].modifiers[0], (TicketModifierModel{"m-9", 2, "Lemon", 5.0, 1}));
    ASSERT_EQ(t.refunds.size(), 1);
    EXPECT_EQ(t.refunds[0].reasonType, "GUEST_REFUSED");
    EXPECT_EQ(t.refunds[0].fiscalized, false);
    EXPECT_EQ(t.refunds[0].products[0], (TicketRefundProductModel{"rp-1", "l-1", 1, true}));
    EXPECT_EQ(t.runners[0], (TicketRunnerModel{"run-1", "SENT", "2026-12-14T10:05:00Z"}));
    EXPECT_EQ(t.staff, (TicketStaffModel{17, "Ola", "Nowak"}));
}

TEST(TicketJson, WriteThenReadGivesTheSameTicketWithoutTableLabel) {
    TicketModel t = TicketModel::fromJson(obj(kServerTicket));
    // Set by hand because the sample has no label. This is the one field expected to get lost on
    // the way through JSON.
    t.tableLabel = QStringLiteral("Terrace 4");
    const QByteArray bytes = QJsonDocument(t.toJson()).toJson(QJsonDocument::Compact);
    const TicketModel back = TicketModel::fromJson(QJsonDocument::fromJson(bytes).object());
    TicketModel expected = t;
    expected.tableLabel = std::nullopt;
    EXPECT_EQ(back, expected);
    // Equal tickets must hash alike, or a QHash or QSet lookup could miss a ticket that is
    // present.
    EXPECT_EQ(qHash(back), qHash(expected));
    // The two differ only in the label, so this also proves that equality takes tableLabel into
    // account.
    EXPECT_NE(back, t);

    const QJsonObject written = t.toJson();
    EXPECT_FALSE(written.contains("tableLabel"));
    // Writing normalises the case whatever was sent: "open" goes out as "OPEN", and "TAKEAWAY" as
    // "takeaway". Status and completed type are written in upper case, the ticket type in lower
    // case.
    EXPECT_EQ(written.value("status"), "OPEN");
    EXPECT_EQ(written.value("type"), "takeaway");
    EXPECT_EQ(written.value("completedType"), "GUEST_PAID");
    // This key keeps its snake form when written, unlike its neighbours "createdAt" and "closeAt".
    // Renaming it to match them would break the two checks here.
    EXPECT_EQ(written.value("fs_at"), "2026-12-14T11:00:01Z");
    EXPECT_FALSE(written.contains("fsAt"));
    // Indexing a QJsonValue that lacks the element gives an undefined value, so a missing refund
    // shows up as a failed comparison and not as a crash.
    EXPECT_EQ(written.value("refunds")[0]["products"][0]["returnToStock"], true);
    EXPECT_EQ(written.value("refunds")[0]["reasonType"], "GUEST_REFUSED");
}

TEST(TicketJson, WritesEveryKeyAndAbsentValuesAsNull) {
    TicketModel t;
    t.uuid = QStringLiteral("t-2");
    t.number = QStringLiteral("7");
    const QJsonObject written = t.toJson();
    const QStringList keys = {"uuid", "number", "status", "type", "tableId", "cashRegisterId", "ticketId", "staffId",
                              "clientId", "completedType", "payType", "payTypeCode", "comment", "discountPercent",
                              "price", "bonusDiscount", "createdAt", "closeAt", "fs_at", "guests", "refunds",
                              "runners", "staff"};
    // QJsonObject::keys() returns its keys sorted, so the expected list must be sorted too.
    // Comparing whole lists catches an extra key as well as a missing one.
    QStringList sortedKeys = keys;
    sortedKeys.sort();
    EXPECT_EQ(written.keys(), sortedKeys);
    // For a missing key value() returns an undefined value, whose isNull() is false. The loop
    // therefore passes only when the key is present and holds an explicit null.
    for (const char* key : {"type", "tableId", "clientId", "completedType", "payType", "comment", "closeAt", "fs_at",
                            "staff"})
        EXPECT_TRUE(written.value(key).isNull()) << key;
    EXPECT_EQ(TicketModel::fromJson(written), t);
}

// Values that read leniently: each row is a ticket object and the field it checks.
TEST(TicketJson, LenientFieldsAndFallBacks) {
    // Each check is a predicate whose result is a bare true or false, so the description is what
    // identifies a failing row.
    struct Case {
        const char* json;
        std::function<bool(const TicketModel&)> check;
        const char* what;
    };
    // Fall-backs differ by field. An unknown status becomes DRAFT, while an unknown type or
    // completed type stays empty. A null counts as absent, so {"ticketId": null, "id": 42} moves
    // on to the next key and gives 42. A staffId of 17.5 becomes 0, whereas the tableId 12.9 of
    // the server sample is cut to 12.
    const QList<Case> cases = {
        {R"({"status": "open"})", [](auto& t) { return t.status == TicketStatus::OPEN; }, "status any case"},
        {R"({"status": "closed"})", [](auto& t) { return t.status == TicketStatus::DRAFT; }, "unknown status"},
        {R"({})", [](auto& t) { return t.status == TicketStatus::DRAFT && !t.type; }, "no status, no type"},
        {R"({"type": "QR_SERVICE"})", [](auto& t) { return t.type == TicketType::QR_SERVICE; }, "type upper case"},
        {R"({"type": "dine_in"})", [](auto& t) { return !t.type; }, "unknown type"},
        {R"({"payType": "Card"})", [](auto& t) { return t.payType == TicketPayType::CARD && t.payTypeCode == "Card"; },
         "pay type any case, code as sent"},
        {R"({"payType": "certificate"})",
         [](auto& t) { return !t.payType && t.payTypeCode == "certificate"; }, "code kept without pay type"},
        {R"({"payTypeCode": "voucher", "pay_type": "mixed"})",
         [](auto& t) { return t.payType == TicketPayType::MIXED && t.payTypeCode == "voucher"; }, "code key first"},
        {R"({"completedType": "no_show"})", [](auto& t) { return t.completedType == TicketCompletedType::NO_SHOW; },
         "completed type"},
        {R"({"completed_type": "LEFT"})", [](auto& t) { return !t.completedType; }, "unknown completed type"},
        {R"({"id": 42})", [](auto& t) { return t.ticketId == 42; }, "id as ticketId"},
        {R"({"ticketId": 7, "id": 42})", [](auto& t) { return t.ticketId == 7; }, "ticketId first"},
        {R"({"ticketId": null, "id": 42})", [](auto& t) { return t.ticketId == 42; }, "null skipped"},
        {R"({"tableId": 3, "table_id": 9})", [](auto& t) { return t.tableId == 3; }, "camel first"},
        {R"({"staffId": "17"})", [](auto& t) { return t.staffId == 17; }, "staffId text"},
        {R"({"staffId": 17.5})", [](auto& t) { return t.staffId == 0; }, "staffId fraction"},
        {R"({"staffId": "x"})", [](auto& t) { return t.staffId == 0; }, "staffId unparsable"},
        {R"({"staffId": true})", [](auto& t) { return t.staffId == 0; }, "staffId flag"},
        {R"({"discountPercent": "12.5"})", [](auto& t) { return t.discountPercent == 12.5; }, "percent text"},
        {R"({"discountPercent": "ten"})", [](auto& t) { return t.discountPercent == 0; }, "percent unparsable"},
        {R"({"discountPercent": true})", [](auto& t) { return t.discountPercent == 0; }, "percent flag"},
        {R"({"price": [1]})", [](auto& t) { return t.price == 0; }, "price list"},
        {R"({"bonus_discount": "3.25"})", [](auto& t) { return t.bonusDiscount == 3.25; }, "bonus snake"},
        {R"({"uuid": 12, "number": 5.5})", [](auto& t) { return t.uuid == "12" && t.number == "5.5"; },
         "texts from numbers"},
        {R"({"created_at": "2026-01-01"})", [](auto& t) { return t.createdAt == "2026-01-01"; }, "created snake"},
        {R"({"close_at": 17})", [](auto& t) { return t.closeAt == "17"; }, "close any value"},
        {R"({"guests": null, "refunds": null, "runners": null, "staff": null})",
         [](auto& t) { return t.guests.isEmpty() && t.refunds.isEmpty() && t.runners.isEmpty() && !t.staff; },
         "null lists"},
    };
    for (const Case& c : cases) {
        const TicketModel t = TicketModel::fromJson(obj(c.json));
        // The whole ticket goes into the message, since the predicate cannot tell which value it
        // saw.
        EXPECT_TRUE(c.check(t)) << c.what << ": " << t.toString().toStdString();
    }
}

// A present value of a kind the ticket cannot take fails the whole ticket.
TEST(TicketJson, WrongKindsFail) {
    // Strictness belongs to the field, not to the kind of value: the number 1 fails in "fs_at",
    // while 17 in "close_at" reads as the text "17". A guest needs a uuid, and a product line
    // needs uuid, productId, title, price and quantity; five of the rows leave out one of these in
    // turn. An object where a list belongs, as in "refunds": {}, fails too.
    const QList<const char*> cases = {
        R"({"id": "42"})",
        R"({"tableId": "3"})",
        R"({"client_id": true})",
        R"({"comment": 5})",
        R"({"fs_at": 1})",
        R"({"guests": 3})",
        R"({"guests": [3]})",
        R"({"refunds": {}})",
        R"({"runners": ["x"]})",
        R"({"staff": "Ola"})",
        R"({"staff": {"id": "17"}})",
        R"({"guests": [{"products": []}]})",
        R"({"guests": [{"uuid": 1}]})",
        R"({"guests": [{"uuid": "g", "products": [{"productId": 1, "title": "A", "price": 1, "quantity": 1}]}]})",
        R"({"guests": [{"uuid": "g", "products": [{"uuid": "l", "title": "A", "price": 1, "quantity": 1}]}]})",
        R"({"guests": [{"uuid": "g", "products": [{"uuid": "l", "productId": 1, "price": 1, "quantity": 1}]}]})",
        R"({"guests": [{"uuid": "g", "products": [{"uuid": "l", "productId": 1, "title": "A", "quantity": 1}]}]})",
        R"({"guests": [{"uuid": "g", "products": [{"uuid": "l", "productId": 1, "title": "A", "price": "1", "quantity": 1}]}]})",
        R"({"guests": [{"uuid": "g", "products": [{"uuid": "l", "productId": 1, "title": "A", "price": 1}]}]})",
        R"({"guests": [{"uuid": "g", "products": [{"uuid": "l", "productId": 1, "title": "A", "price": 1, "quantity": 1, "modifiers": 1}]}]})",
        R"({"guests": [{"uuid": "g", "products": [{"uuid": "l", "productId": 1, "title": "A", "price": 1, "quantity": 1, "modifiers": [{"id": "5"}]}]}]})",
        R"({"guests": [{"uuid": "g", "products": [{"uuid": "l", "productId": 1, "title": "A", "price": 1, "quantity": 1, "modifiers": [{"uuid": 5}]}]}]})",
        R"({"refunds": [{"products": [{"quantity": "1"}]}]})",
    };
    // The exception has to travel up from the deepest part, for example from a modifier id sent as
    // "5", through its line and guest to the ticket reader.
    for (const char* json : cases) EXPECT_THROW(TicketModel::fromJson(obj(json)), FormatException) << json;
}

// Calls the readers of the parts directly, so their defaults are checked without a surrounding
// ticket.
TEST(TicketJson, PartsReadTheirOwnFallBacks) {
    // "modifiers" wins over "productModifiers".
    const TicketProductModel line = TicketProductModel::fromJson(obj(
        R"({"uuid": "l", "productId": 1.9, "title": "A", "price": 2.5, "quantity": 3.7,
            "modifiers": [], "productModifiers": [{"id": 1}]})"));
    // Ids and quantities are cut toward zero: 1.9 gives 1 and 3.7 gives 3.
    EXPECT_EQ(line.productId, 1);
    EXPECT_EQ(line.quantity, 3);
    // An empty list counts as present, so the entry under "productModifiers" is not picked up.
    EXPECT_TRUE(line.modifiers.isEmpty());
    EXPECT_EQ(line.amountType, "piece");
    EXPECT_FALSE(line.isWeightGoods);

    // The text "true" is no flag and reads as false, without an exception.
    EXPECT_FALSE(TicketRefundProductModel::fromJson(obj(R"({"returnToStock": "true"})")).returnToStock);
    EXPECT_TRUE(TicketRefundProductModel::fromJson(obj(R"({"returnToStock": true})")).returnToStock);
    // The camel key outranks the snake key even when the snake key comes first in the object and
    // says false.
    EXPECT_TRUE(TicketRefundProductModel::fromJson(obj(R"({"return_to_stock": false, "returnToStock": true})"))
                    .returnToStock);
    // This flag has three states. A value that is not a flag leaves it unset, while a real false
    // is kept and written out again, so the two must not be merged.
    EXPECT_EQ(TicketRefundModel::fromJson(obj(R"({"fiscalized": "yes"})")).fiscalized, std::nullopt);
    EXPECT_EQ(TicketRefundModel::fromJson(obj(R"({"fiscalized": false})")).toJson().value("fiscalized"), false);
    // Shows three rules at once: 3.9 is cut to 3, the number 5 becomes the text "5", and the
    // missing surname becomes empty.
    EXPECT_EQ(TicketStaffModel::fromJson(obj(R"({"id": 3.9, "name": 5})")), (TicketStaffModel{3, "5", ""}));

    // An empty object is a valid workshop with id 0 and status "active", so a row with no keys is
    // not a reason to throw.
    EXPECT_EQ(WorkshopModel::fromJson(obj("{}")), (WorkshopModel{0, "", "", "active"}));
    EXPECT_EQ(WorkshopModel::fromJson(obj(R"({"id": 2, "name": "Bar", "description": 1, "status": "off"})")),
              (WorkshopModel{2, "Bar", "1", "off"}));
}

TEST(TicketJson, StrictListFailsAsAWhole) {
    // Only the middle record is bad, so a parser that stopped early or returned the good ones
    // would be caught.
    const QJsonArray list = QJsonDocument::fromJson(R"([{"uuid": "a"}, {"uuid": "b", "guests": 5}, {"uuid": "c"}])")
                                .array();
    test::LogCapture log;
    // EXPECT_THROW could not look at the message, hence the explicit try. An exception of another
    // type passes the handler and makes GoogleTest fail the test.
    try {
        TicketModel::parseListStrict(list);
        FAIL() << "a partial list was returned";
    } catch (const FormatException& error) {
        // The message names the number of failures, the size of the list and the failing id, here
        // 1, 3 and b.
        EXPECT_TRUE(QString::fromStdString(error.what()).contains("Failed to parse 1 of 3 ticket records (id: b)"))
            << error.what();
    }
    EXPECT_TRUE(log.contains("ticket: failed to parse record b - "));
    // Records that parsed must not be named in the log, or the failing one would be hard to find.
    EXPECT_FALSE(log.contains("record a"));

    const QJsonArray good = QJsonDocument::fromJson(R"([{"uuid": "a"}, {"uuid": "c"}])").array();
    const QList<TicketModel> read = TicketModel::parseListStrict(good);
    ASSERT_EQ(read.size(), 2);
    EXPECT_EQ(read[1].uuid, "c");
}

TEST(TicketJson, WorkshopListSkipsBadRows) {
    test::LogCapture log;
    // The result pairs the number of dropped rows with the rows that were read. Here 7 is not an
    // object and "x" is not a numeric id, so two rows are dropped and ids 1 and 2 remain in their
    // order.
    const auto [skipped, workshops] =
        WorkshopModel::parseList(QJsonDocument::fromJson(R"([{"id": 1}, 7, {"id": "x"}, {"id": 2}])").array());
    EXPECT_EQ(skipped, 2);
    ASSERT_EQ(workshops.size(), 2);
    EXPECT_EQ(workshops[1].id, 2);
    EXPECT_TRUE(log.contains("WorkshopModel: skipped unparsable row - "));
}

TEST(TicketJson, CompletionLoyalty) {
    // The result equals a value built from 12 and 340 alone, so the tier and discount keys leave
    // no trace in the comparison. Their kinds still matter, as the loop below shows.
    EXPECT_EQ(TicketCompletionLoyalty::fromJson(obj(R"({"points_earned": 12, "new_balance": 340, "tier_updated": true,
                                                      "new_discount": 5.5, "tier_name": "Gold"})")),
              (TicketCompletionLoyalty{12, 340}));
    EXPECT_EQ(TicketCompletionLoyalty::fromJson(obj(R"({"tier_name": null})")), (TicketCompletionLoyalty{}));
    // Stricter than the ticket's own ids: points of 1.5 throw here, where a fractional tableId
    // would be cut.
    for (const char* json : {R"({"points_earned": 1.5})", R"({"new_balance": "3"})", R"({"tier_updated": 1})",
                             R"({"new_discount": "5"})", R"({"tier_name": 3})"})
        EXPECT_THROW(TicketCompletionLoyalty::fromJson(obj(json)), FormatException) << json;
}

TEST(TicketJson, PaymentLine) {
    struct Case {
        const char* json;
        PaymentLine expected;
    };
    // No row throws. An unparsable sum such as "abc" becomes 0.0, a numeric pay type becomes text,
    // and null reads the same as a missing key.
    const QList<Case> cases = {
        {R"({"payType": "card", "sum": 12.5})", {"card", 12.5}},
        {R"({"payType": "cash", "sum": "12.5"})", {"cash", 12.5}},
        {R"({"payType": 7, "sum": "abc"})", {"7", 0.0}},
        {R"({"payType": null, "sum": null})", {"", 0.0}},
        {R"({})", {"", 0.0}},
    };
    for (const Case& c : cases) EXPECT_EQ(PaymentLine::fromJson(obj(c.json)), c.expected) << c.json;
    const PaymentLine line{"certificate", 99.99};
    EXPECT_EQ(PaymentLine::fromJson(line.toJson()), line);
    // Text sums are accepted when reading, but writing must produce a JSON number.
    EXPECT_EQ(line.toJson().value("sum").type(), QJsonValue::Double);
    EXPECT_EQ(line.toString(), "certificate=99.99");
}

TEST(TicketModel, CopyTellsANoneFromAKeptField) {
    const TicketModel t = TicketModel::fromJson(obj(kServerTicket));
    TicketModel kept = t;
    kept.number = QStringLiteral("1043");
    EXPECT_EQ(kept.comment, t.comment);
    // Assigning std::nullopt on a copy really clears the comment, while the copy above, which
    // changed only the number, still has it.
    TicketModel cleared = t;
    cleared.comment = std::nullopt;
    EXPECT_FALSE(cleared.comment);
    EXPECT_NE(cleared, t);
    // Still shows 1042 after a copy was renumbered, so copies are independent. Absent values print
    // as null.
    EXPECT_TRUE(t.toString().startsWith("TicketModel(uuid: t-1, number: 1042, status: OPEN, type: takeaway, "
                                        "tableId: 12, tableLabel: null, cashRegisterId: 3"))
        << t.toString().toStdString();
}

TEST(TicketModel, LocalCopyOutranksTheServersWhenOnlyItIsFinal) {
    struct Case {
        TicketStatus local;
        TicketStatus server;
        bool expected;
    };
    // The local status wins only when it is final and the server's is not. PAID against CANCELED
    // is false because both are final, and OPEN against DRAFT is false because neither is.
    const QList<Case> cases = {
        {TicketStatus::PAID, TicketStatus::OPEN, true},
        {TicketStatus::COMPLETED, TicketStatus::DRAFT, true},
        {TicketStatus::CANCELED, TicketStatus::IN_PROGRESS, true},
        {TicketStatus::PAID, TicketStatus::CANCELED, false},
        {TicketStatus::OPEN, TicketStatus::PAID, false},
        {TicketStatus::OPEN, TicketStatus::DRAFT, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(localOutranksServer(c.local, c.server), c.expected) << toWire(c.local).toStdString() << " "
                                                                   << toWire(c.server).toStdString();
}

}  // namespace
}  // namespace quenla
