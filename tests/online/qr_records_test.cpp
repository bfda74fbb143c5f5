/*
 * Checks how QR order records are read from JSON and how the state built from them is split up for
 * display. Most reading tests hand `orderWith` one odd value at a time, so a failure points at a
 * single field. Three outcomes are told apart throughout: the value is taken, it falls back to a
 * default, or the read throws `FormatException`, and which one applies differs from field to
 * field. The later tests leave parsing behind and build `QrState` by hand to check its per-source
 * views, its filters and the grouping of modifier entries. The tests share no state, so they can
 * run in any order.
 */
#include "data/models/qr_order.h"
#include "core/utils/outside_text.h"
#include "data/models/booking_model.h"
#include "data/repositories/qr_repository.h"
#include "data/datasources/remote/ticket_remote_data_source.h"
#include "presentation/providers/qr_notifier.h"

#include "core/errors/exceptions.h"
#include "support/fake_clock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>

namespace quenla {
namespace {

// Text that does not parse, or whose top level is an array, gives an empty object here and no
// error. A typo in a test's JSON therefore shows up as default values further on.
QJsonObject parse(const char* json) { return QJsonDocument::fromJson(json).object(); }

// Builds the smallest order with one field under test. A key that is already there is replaced, so
// passing "uuid" overrides the preset "u-1".
QrOrder orderWith(const QString& key, const QJsonValue& value) {
    QJsonObject json{{"id", 1}, {"uuid", "u-1"}};
    // Undefined stands for a field left out, while Null is inserted as an explicit JSON null. The
    // tables use both to check the two cases apart.
    if (!value.isUndefined()) json.insert(key, value);
    return QrOrder::fromJson(json);
}

TEST(QrRecords, StatusTypeAndSourceFallBackToTheirDefaults) {
    // Status is matched without regard to case, but the spelling must fit: "canceled" with one l
    // is unknown and reads as pending, just like "shipped".
    const struct {
        QJsonValue wire;
        QrOrderStatus status;
    } statuses[] = {{"ACCEPTED", QrOrderStatus::accepted},   {"cancelled", QrOrderStatus::cancelled},
                    {"canceled", QrOrderStatus::pending},    {"Ready", QrOrderStatus::ready},
                    {"shipped", QrOrderStatus::pending},     {QJsonValue(QJsonValue::Undefined), QrOrderStatus::pending},
                    {QJsonValue(QJsonValue::Null), QrOrderStatus::pending}};
    for (const auto& row : statuses)
        EXPECT_EQ(orderWith("status", row.wire).status, row.status) << row.wire.toString().toStdString();

    // Both the hyphen and the underscore spelling are accepted for dine-in, which is also what an
    // absent type gives.
    const struct {
        QJsonValue wire;
        QrOrderType type;
    } types[] = {{"TAKEAWAY", QrOrderType::takeaway},
                 {"delivery", QrOrderType::delivery},
                 {"dine-in", QrOrderType::dine_in},
                 {"dine_in", QrOrderType::dine_in},
                 {QJsonValue(QJsonValue::Undefined), QrOrderType::dine_in}};
    for (const auto& row : types)
        EXPECT_EQ(orderWith("order_type", row.wire).orderType, row.type) << row.wire.toString().toStdString();

    // Unlike status and type, the source is case-sensitive: "SITE" is not recognised and ends up
    // as qr.
    const struct {
        QJsonValue wire;
        QrSource source;
    } sources[] = {{"site", QrSource::site},
                   {"SITE", QrSource::qr},
                   {"web", QrSource::qr},
                   {QJsonValue(QJsonValue::Undefined), QrSource::qr}};
    for (const auto& row : sources)
        EXPECT_EQ(orderWith("source", row.wire).source, row.source) << row.wire.toString().toStdString();

    // A status of the wrong JSON kind is no text to read.
    EXPECT_THROW(orderWith("status", 3), FormatException);
}

// What a guest typed comes in cut to the bound, from an online order and from a booking.
TEST(QrRecords, AGuestsWordsAreCutWhereTheyComeIn) {
    // The text has to be longer than `kOutsideTextChars`, otherwise the size check below would
    // pass without anything being cut.
    const QString words(300'000, u'g');
    // The read is kept as a function so that it runs inside the loop, under its row's trace. Each
    // lambda returns a copy of the field, so the temporary order or booking may go away. For
    // bookings, "note" and "comment" both end up in `note`.
    struct Row {
        const char* name;
        std::function<std::optional<QString>()> read;
    };
    const Row rows[] = {
        {"order note", [&] { return orderWith("customer_note", words).customerNote; }},
        {"order name", [&] { return orderWith("customer_name", words).customerName; }},
        {"order address", [&] { return orderWith("customer_address", words).customerAddress; }},
        {"booking note", [&] { return BookingModel::fromServer(QJsonObject{{"uuid", "b-1"}, {"note", words}}).note; }},
        {"booking comment", [&] { return BookingModel::fromServer(QJsonObject{{"uuid", "b-1"}, {"comment", words}}).note; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<QString> read = row.read();
        // Must stop the test when empty, since the next lines dereference the value.
        ASSERT_TRUE(read);
        EXPECT_LE(read->size(), kOutsideTextChars);
        // An empty string would also satisfy the upper bound; this shows that the beginning of the
        // text is what survives.
        EXPECT_TRUE(read->startsWith(QStringLiteral("ggg")));
    }
}

TEST(QrRecords, LabelsAndTicketTypes) {
    EXPECT_EQ(displayName(QrOrderStatus::cancelled), QStringLiteral("Cancelled"));
    EXPECT_EQ(displayName(QrOrderStatus::pending), QStringLiteral("Pending"));
    EXPECT_EQ(displayName(QrOrderType::dine_in), QStringLiteral("Dine-in"));
    // Dine-in goes by three texts that must not be mixed up: "Dine-in" as the label,
    // "in_the_institution" as the ticket type and "dine_in" on the wire.
    EXPECT_EQ(ticketTypeFor(QrOrderType::dine_in), QStringLiteral("in_the_institution"));
    EXPECT_EQ(ticketTypeFor(QrOrderType::takeaway), QStringLiteral("takeaway"));
    EXPECT_EQ(ticketTypeFor(QrOrderType::delivery), QStringLiteral("delivery"));
    EXPECT_EQ(toWire(QrOrderType::dine_in), QStringLiteral("dine_in"));
}

TEST(QrRecords, MoneyIsANumberOrANumericText) {
    // Text that is no number, empty text, null and a missing field all count as 0 and do not
    // throw.
    const struct {
        QJsonValue wire;
        double value;
    } rows[] = {{"12.50", 12.5}, {"abc", 0}, {12, 12.0}, {"", 0}, {QJsonValue(QJsonValue::Undefined), 0},
                {QJsonValue(QJsonValue::Null), 0}};
    for (const auto& row : rows) {
        // The total stated is read by the same rule, but the order's total is what its lines
        // come to: none here.
        EXPECT_EQ(orderWith("total_price", row.wire).totalPrice, 0) << row.wire.toString().toStdString();
        // An item keeps the price it was given, so the parsed value itself can be checked here.
        const QrOrderItem item = QrOrderItem::fromJson(QJsonObject{{"price", row.wire}});
        EXPECT_EQ(item.price, row.value);
    }
    // Wrong JSON kinds are refused, and so are amounts with three decimals, whether sent as a
    // number (12.345) or as text ("0.001"). The order's stated total is checked this strictly even
    // though it does not become `totalPrice`.
    for (const QJsonValue& bad : {QJsonValue(true), QJsonValue(QJsonArray{1}), QJsonValue(QJsonObject{}), QJsonValue(12.345),
                                  QJsonValue("0.001")}) {
        EXPECT_THROW(orderWith("total_price", bad), FormatException);
        EXPECT_THROW(QrOrderItemModifier::fromJson(QJsonObject{{"price", bad}}), FormatException);
    }
}

TEST(QrRecords, TimesWithoutAZoneAreUtcAndMissingOnesAreNow) {
    // The clock is not passed to `orderWith`, so it has to exist before any order is read. The
    // rows that expect `clock.now()` also rely on the fake time not moving between building the
    // table and reading the orders.
    test::FakeClock clock(QDateTime(QDate(2024, 6, 2), QTime(9, 30), Qt::UTC));
    const QDateTime tenUtc(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC);
    // A zone offset is honoured: 12:00 at +02:00 is 10:00 UTC. Surrounding spaces are ignored, and
    // an unreadable text or a bare number gives the current time where other fields would throw.
    const struct {
        QJsonValue wire;
        QDateTime expected;
    } rows[] = {{"2024-05-01T10:00:00", tenUtc},
                {"2024-05-01T10:00:00Z", tenUtc},
                {"2024-05-01T12:00:00+02:00", tenUtc},
                {" 2024-05-01T10:00:00 ", tenUtc},
                {"yesterday", clock.now()},
                {12345, clock.now()},
                {QJsonValue(QJsonValue::Undefined), clock.now()}};
    for (const auto& row : rows) {
        const QrOrder order = orderWith("created_at", row.wire);
        EXPECT_EQ(order.createdAt, row.expected) << row.wire.toString().toStdString();
        // `QDateTime` equality compares the instant only, so the line above would pass for a UTC
        // value too. The conversion to local time needs its own check.
        EXPECT_EQ(order.createdAt.timeSpec(), Qt::LocalTime);
    }
    // Kyiv in May is three hours ahead.
    EXPECT_EQ(orderWith("updated_at", "2024-05-01T10:00:00").updatedAt.toString("HH:mm"), QStringLiteral("13:00"));
}

TEST(QrRecords, PaidOnlineCourierAndIdsReadStrictly) {
    // Only this exact lower-case text marks the order as paid; the other values tried, even a JSON
    // true, leave it unpaid without an error.
    EXPECT_TRUE(orderWith("oplata_status", "oplachen").paidOnline);
    for (const QJsonValue& other : {QJsonValue("OPLACHEN"), QJsonValue("pending"), QJsonValue(true), QJsonValue(1)})
        EXPECT_FALSE(orderWith("oplata_status", other).paidOnline);

    // A fractional id is cut, not rounded: 7.9 becomes 7. Null means no courier, but an id sent as
    // text throws.
    EXPECT_EQ(orderWith("kurer_id", 7.9).courierId, 7);
    EXPECT_EQ(orderWith("kurer_id", QJsonValue(QJsonValue::Null)).courierId, std::nullopt);
    EXPECT_THROW(orderWith("kurer_id", "7"), FormatException);
    EXPECT_THROW(QrOrder::fromJson(QJsonObject{{"id", "1"}}), FormatException);
    EXPECT_THROW(orderWith("table_id", "12"), FormatException);
    EXPECT_THROW(orderWith("uuid", 5), FormatException);
    EXPECT_THROW(orderWith("items", QJsonObject{}), FormatException);
    EXPECT_THROW(QrOrderItemModifier::fromJson(QJsonObject{{"modifier_set_id", "3"}}), FormatException);

    // No field is mandatory: an empty object still gives an order, filled with defaults.
    const QrOrder defaults = QrOrder::fromJson(QJsonObject{});
    EXPECT_EQ(defaults.currency, QStringLiteral("UAH"));
    EXPECT_EQ(defaults.uuid, QString());
    EXPECT_TRUE(defaults.items.isEmpty());
    EXPECT_EQ(defaults.tableId, std::nullopt);
}

TEST(QrRecords, OneUnreadableOrderFailsTheList) {
    const QJsonObject good{{"id", 1}, {"uuid", "a"}};
    // The same order twice stays twice; reading the list does not remove duplicates.
    const QrOrdersResponse read = QrOrdersResponse::fromJson(QJsonObject{{"orders", QJsonArray{good, good}}, {"total", 2}});
    EXPECT_EQ(read.orders.size(), 2);
    EXPECT_TRUE(QrOrdersResponse::fromJson(QJsonObject{}).orders.isEmpty());

    // The good first entry does not save the response: an id sent as text in the second makes the
    // whole read throw, so no partial list comes back.
    EXPECT_THROW(QrOrdersResponse::fromJson(QJsonObject{{"orders", QJsonArray{good, QJsonObject{{"id", "2"}}}}}),
                 FormatException);
    EXPECT_THROW(QrOrdersResponse::fromJson(QJsonObject{{"orders", QJsonArray{good, 7}}}), FormatException);
    EXPECT_THROW(QrOrdersResponse::fromJson(QJsonObject{{"orders", QJsonArray{good}}, {"total", "1"}}), FormatException);
    // Caught by hand because the message matters as well as the type. Without the `ADD_FAILURE` a
    // read that did not throw would pass unnoticed.
    try {
        QrOrderItem::fromJson(QJsonObject{{"modifiers", QJsonArray{"cheese"}}});
        ADD_FAILURE() << "a modifier that is no object was read";
    } catch (const FormatException& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Expected a JSON object but got string"));
    }
}

TEST(QrRecords, ItemTotalsAndModifiersByCount) {
    const QrOrderItem plain = QrOrderItem::fromJson(parse(R"({"id": 4, "product_id": 101, "price": 45})"));
    EXPECT_EQ(plain.quantity, 1);
    EXPECT_EQ(plain.amountType, std::nullopt);

    // Modifiers are charged per unit, so the total is (50 + 5 + 10 + 7) * 2 = 144. Entries 1 and 3
    // share `modifier_id` 3 and form one group of count 2.
    const QrOrderItem item = QrOrderItem::fromJson(parse(R"({"price": 50, "quantity": 2, "modifiers": [
        {"id": 1, "modifier_id": 3, "name": "Syrup", "price": 5},
        {"id": 2, "modifier_id": 5, "name": "Milk", "price": "10"},
        {"id": 3, "modifier_id": 3, "name": "Other syrup", "price": 7}]})"));
    EXPECT_EQ(item.totalPrice(), (50 + 5 + 10 + 7) * 2.0);
    const QList<ModifierCount> groups = item.modifiersByCount();
    ASSERT_EQ(groups.size(), 2);
    // The first entry seen supplies the group's id, name and price. The group shows price 5
    // although its other member costs 7, so count times price is not the amount charged.
    EXPECT_EQ(groups.at(0).modifier.id, 1);
    EXPECT_EQ(groups.at(0).modifier.name, QStringLiteral("Syrup"));
    EXPECT_EQ(groups.at(0).modifier.price, 5);
    EXPECT_EQ(groups.at(0).count, 2);
    EXPECT_EQ(groups.at(1).modifier.modifierId, 5);
    EXPECT_EQ(groups.at(1).count, 1);

    // Modifiers without any id still count towards the total: (50 + 5 + 10) * 2 = 130.
    const QrOrderItem twoModifiers =
        QrOrderItem::fromJson(parse(R"({"price": 50, "quantity": 2, "modifiers": [{"price": 5}, {"price": 10}]})"));
    EXPECT_EQ(twoModifiers.totalPrice(), 130);
}

TEST(QrRecords, CopyWithChangesOnlyTheStatus) {
    const QrOrder order = QrOrder::fromJson(parse(R"({"id": 9, "uuid": "u-9", "table_id": 4, "total_price": 99.5,
        "items": [{"id": 1, "title": "Tea"}], "created_at": "2024-05-01T10:00:00Z", "updated_at": "2024-05-01T10:05:00Z"})"));
    QrOrder copy = order.copyWith(QrOrderStatus::rejected);
    EXPECT_EQ(copy.status, QrOrderStatus::rejected);
    // With the status put back, full equality proves that no other field was changed by the copy.
    copy.status = order.status;
    EXPECT_EQ(copy, order);
    // Written and read back the same (the box of deferred additions keeps items this way).
    EXPECT_EQ(QrOrder::fromJson(order.toJson()), order);
}

TEST(QrRecords, SuccessIsOnlyTheJsonTrue) {
    // The text "true" and the number 1 do not count as success, nor does an answer without the
    // flag.
    const struct {
        QJsonObject answer;
        bool ok;
    } rows[] = {{{{"success", true}}, true},  {{{"success", "true"}}, false}, {{{"success", false}}, false},
                {{{"success", 1}}, false},    {{}, false},                    {{{"ok", true}}, false}};
    for (const auto& row : rows)
        EXPECT_EQ(QrRepository::succeeded(row.answer), row.ok) << QJsonDocument(row.answer).toJson().toStdString();
}

// Sets only what the state views look at; the other fields keep the defaults of a fresh `QrOrder`.
QrOrder made(const char* uuid, QrSource source, QrOrderStatus status) {
    QrOrder order;
    order.uuid = QString::fromLatin1(uuid);
    order.source = source;
    order.status = status;
    return order;
}

TEST(QrStateViews, EachSourceSeesItsOwnOrdersCountAndSelection) {
    QrState state;
    state.allOrders = {made("q1", QrSource::qr, QrOrderStatus::pending), made("s1", QrSource::site, QrOrderStatus::pending),
                       made("q2", QrSource::qr, QrOrderStatus::accepted), made("s2", QrSource::site, QrOrderStatus::cancelled),
                       made("q3", QrSource::qr, QrOrderStatus::pending)};
    // This list is set by hand and holds q1, s1 and q3, the pending orders of both sources.
    state.pendingOrders = {state.allOrders.at(0), state.allOrders.at(1), state.allOrders.at(4)};
    // Counts both sources together, so a view that merely copied it would fail: the qr view must
    // come to 2 and the site view to 1.
    state.stats.pending = 3;
    state.selectedOrder = state.allOrders.at(0);
    state.selectedFilter = QStringLiteral("rejected");

    const auto uuids = [](const QList<QrOrder>& orders) {
        QStringList out;
        for (const QrOrder& o : orders) out << o.uuid;
        return out;
    };
    const struct {
        QrSource source;
        QStringList pending;
        QStringList all;
        bool keepsSelection;
    } rows[] = {{QrSource::qr, {"q1", "q3"}, {"q1", "q2", "q3"}, true}, {QrSource::site, {"s1"}, {"s1", "s2"}, false}};
    for (const auto& row : rows) {
        // The selected order is q1, so it survives in the qr view and is dropped from the site
        // view. The chosen filter carries over to both.
        const QrState view = state.forSource(row.source);
        EXPECT_EQ(uuids(view.pendingOrders), row.pending);
        EXPECT_EQ(uuids(view.allOrders), row.all);
        EXPECT_EQ(view.stats.pending, row.pending.size());
        EXPECT_EQ(view.pendingCount(), row.pending.size());
        EXPECT_EQ(view.selectedOrder.has_value(), row.keepsSelection);
        EXPECT_EQ(view.selectedFilter, QStringLiteral("rejected"));
    }

    // "completed" finds the accepted order and "rejected" the cancelled one. An unknown filter
    // behaves like "pending", and the orders keep their sequence in each case.
    const struct {
        const char* filter;
        QStringList shown;
    } filters[] = {{"pending", {"q1", "s1", "q3"}}, {"completed", {"q2"}}, {"rejected", {"s2"}},
                   {"all", {"q1", "s1", "q2", "s2", "q3"}}, {"anything", {"q1", "s1", "q3"}}};
    for (const auto& row : filters) {
        // Changes the shared state itself, so this loop has to come after the one above, which
        // expects the filter to be "rejected".
        state.selectedFilter = QString::fromLatin1(row.filter);
        EXPECT_EQ(uuids(state.filteredOrders()), row.shown) << row.filter;
    }
}

TEST(QrStateViews, ModifierEntriesGroupByModifierIdElseId) {
    // Five entries become three payloads: the two with id 5 merge, the plain text is skipped, and
    // the entry with neither id is kept under 0. Where both ids are present `modifier_id` wins, so
    // Mint is 7 and not 99.
    const QJsonArray entries = QJsonDocument::fromJson(R"([
        {"id": 5, "name": "Lemon", "price": "4"}, {"modifier_id": 7, "id": 99, "name": "Mint", "price": 3},
        {"id": 5, "name": "Other", "price": 9}, "not an object", {"name": "Nameless"}])").array();
    const QList<ModifierPayload> payloads = modifiersFromEntries(entries);
    ASSERT_EQ(payloads.size(), 3);
    EXPECT_EQ(payloads.at(0).modifierId, 5);
    // As with order items, the first entry of a group decides title and price; the later "Other"
    // at 9 only raises the quantity to 2.
    EXPECT_EQ(payloads.at(0).title, QStringLiteral("Lemon"));
    EXPECT_EQ(payloads.at(0).price, 4);
    EXPECT_EQ(payloads.at(0).quantity, 2);
    EXPECT_EQ(payloads.at(1).modifierId, 7);
    EXPECT_EQ(payloads.at(1).quantity, 1);
    EXPECT_EQ(payloads.at(2).modifierId, 0);
}

}  // namespace
}  // namespace quenla
