/*
 * Pins down how delivery records travel between JSON and memory, and how orders are sorted into
 * lists. The tests feed small JSON objects to the fromJson readers, check the resulting fields,
 * then write an order back and compare key order and content. Two kinds of bad input are kept
 * apart throughout: a value of the wrong JSON kind throws FormatException, while absent values and
 * unknown status or platform names fall back to defaults. The last test builds orders directly and
 * checks how the history list and the filters pick and arrange them. Time fallbacks depend on a
 * fake clock that has to exist before the order is read.
 */
#include "data/models/delivery_order.h"
#include "presentation/providers/delivery_notifier.h"

#include "core/errors/exceptions.h"
#include "core/localization/localization.h"
#include "support/fake_clock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace quenla {
namespace {

// Reads an order holding just an id and one field under test. An Undefined value leaves the key
// out, which is how rows test an absent field as opposed to an explicit null. Passing "id" as the
// key replaces the "d-1" already there, so the id itself can be given a wrong value.
DeliveryOrder deliveryWith(const QString& key, const QJsonValue& value) {
    QJsonObject json{{"id", "d-1"}};
    if (!value.isUndefined()) json.insert(key, value);
    return DeliveryOrder::fromJson(json);
}

TEST(DeliveryRecords, StatusesAndPlatformsMatchTheirExactNamesElseTheDefault) {
    // Round trip through the wire name for each listed status. A display name still starting with
    // "delivery." would be a lookup key shown in place of readable text.
    for (DeliveryOrderStatus status : allDeliveryStatuses()) {
        EXPECT_EQ(deliveryOrderStatusFromString(toWire(status)), status) << toWire(status).toStdString();
        EXPECT_FALSE(displayName(status).startsWith(QLatin1String("delivery."))) << toWire(status).toStdString();
    }
    // The loops here cover just what allDeliveryStatuses() returns, so a status dropped from that
    // list would go unnoticed without this count. Adding a status means updating it.
    EXPECT_EQ(allDeliveryStatuses().size(), 11);
    // Unknown, wrongly cased, absent and null names are all read as PENDING without an error. A
    // status of another kind, such as the number 2, throws instead, as the next test shows.
    const struct {
        QJsonValue wire;
        DeliveryOrderStatus status;
    } statuses[] = {{"PICKED_UP", DeliveryOrderStatus::PICKED_UP},
                    {"pending", DeliveryOrderStatus::PENDING},
                    {"accepted", DeliveryOrderStatus::PENDING},  // case counts
                    {"SHIPPED", DeliveryOrderStatus::PENDING},
                    {QJsonValue(QJsonValue::Undefined), DeliveryOrderStatus::PENDING},
                    {QJsonValue(QJsonValue::Null), DeliveryOrderStatus::PENDING}};
    for (const auto& row : statuses)
        EXPECT_EQ(deliveryWith("status", row.wire).status, row.status) << row.wire.toString().toStdString();

    // The received text and the platform derived from it are separate: "Wolt" stays "Wolt" in
    // platformType, yet platform() gives VIZE with its label and colour. Colours are 0xAARRGGBB,
    // so the leading FF means fully opaque.
    const struct {
        QString wire;
        DeliveryPlatformType platform;
        const char* label;
        QRgb colour;
    } platforms[] = {{"VIZE", DeliveryPlatformType::VIZE, "Vize", 0xFF00B050},
                     {"GLOVO", DeliveryPlatformType::GLOVO, "Glovo", 0xFFFFC244},
                     {"BOLT_FOOD", DeliveryPlatformType::BOLT_FOOD, "Bolt Food", 0xFF34D186},
                     {"UKLON", DeliveryPlatformType::UKLON, "Uklon", 0xFF00A0E3},
                     {"glovo", DeliveryPlatformType::VIZE, "Vize", 0xFF00B050},
                     {"Wolt", DeliveryPlatformType::VIZE, "Vize", 0xFF00B050}};
    for (const auto& row : platforms) {
        const DeliveryOrder order = deliveryWith("platformType", row.wire);
        EXPECT_EQ(order.platformType, row.wire);  // kept as sent
        EXPECT_EQ(order.platform(), row.platform) << row.wire.toStdString();
        EXPECT_EQ(platformLabel(order.platform()), QLatin1String(row.label));
        EXPECT_EQ(platformColor(order.platform()), row.colour);
    }
    EXPECT_EQ(deliveryWith("platformType", QJsonValue::Undefined).platformType, QStringLiteral("VIZE"));

    // Which list an order belongs to, by status.
    const QList<DeliveryOrderStatus> finals{DeliveryOrderStatus::DELIVERED, DeliveryOrderStatus::COMPLETED,
                                            DeliveryOrderStatus::CANCELLED, DeliveryOrderStatus::REJECTED,
                                            DeliveryOrderStatus::FAILED};
    for (DeliveryOrderStatus status : allDeliveryStatuses()) {
        // Adds up how many of the three lists claim the status. DELIVERED gives 0 + 0 + 1 = 1; a
        // sum of 2 would show an order twice, and 0 would hide it. PICKED_UP is the one status
        // expected in no list.
        const int lists = int(isWaiting(status)) + int(isActive(status)) + int(isFinal(status));
        EXPECT_EQ(isFinal(status), finals.contains(status)) << toWire(status).toStdString();
        EXPECT_EQ(lists, status == DeliveryOrderStatus::PICKED_UP ? 0 : 1) << toWire(status).toStdString();
    }

    const QStringList reasons{"OUT_OF_STOCK", "KITCHEN_CLOSED", "TOO_BUSY", "CANNOT_FULFILL", "CUSTOMER_REQUEST", "OTHER"};
    // Sizes are asserted first because the loop indexes both lists with the same i, and a shorter
    // list would be read past its end. The comparison by position also fixes the order in which
    // reasons are offered.
    ASSERT_EQ(allCancellationReasons().size(), reasons.size());
    for (qsizetype i = 0; i < reasons.size(); ++i) {
        const OrderCancellationReason reason = allCancellationReasons().at(i);
        EXPECT_EQ(toWire(reason), reasons.at(i));
        EXPECT_EQ(cancellationReasonFromString(reasons.at(i)), reason);
        EXPECT_FALSE(displayName(reason).startsWith(QLatin1String("delivery."))) << reasons.at(i).toStdString();
    }
    // Unlike a status, an unknown reason has no default: the result is empty, and the match is
    // case sensitive.
    EXPECT_FALSE(cancellationReasonFromString(QStringLiteral("too_busy")));
}

TEST(DeliveryRecords, EveryValueIsReadWithItsOwnTypeAndAWrongOneFailsTheOrder) {
    // Fields of the wrong JSON kind.
    const struct {
        // Rows go from top-level fields down into products and their modifiers, so one bad price
        // deep inside fails the whole order. Whole-number fields also reject fractions, as with
        // quantity 1.5 and ticketId 4.5.
        const char* key;
        QJsonValue value;
    } wrong[] = {{"id", 17},
                 {"total", "12.50"},
                 {"status", 2},
                 {"orderTime", 1714550400},
                 {"customer", "Iryna"},
                 {"products", QJsonObject{}},
                 {"products", QJsonArray{"Latte"}},
                 {"products", QJsonArray{QJsonObject{{"quantity", 1.5}}}},
                 {"products", QJsonArray{QJsonObject{{"quantity", "2"}}}},
                 {"products", QJsonArray{QJsonObject{{"modifiers", QJsonArray{QJsonObject{{"price", "5"}}}}}}},
                 {"ticketId", 4.5},
                 {"currency", false}};
    for (const auto& row : wrong)
        EXPECT_THROW(deliveryWith(row.key, row.value), FormatException) << row.key;

    const QJsonObject json = QJsonDocument::fromJson(R"({
        "id": "d-7", "platformType": "GLOVO", "platformOrderId": "G-1", "orderCode": "4821", "status": "READY",
        "orderTime": "2024-05-01T10:00:00", "estimatedPickupTime": "2024-05-01T10:30:00+03:00", "total": 260,
        "currency": "EUR", "customer": {"name": "Iryna"}, "courier": null,
        "products": [{"name": "Latte", "quantity": 2, "unitPrice": 70, "totalPrice": 140,
                      "modifiers": [{"name": "Oat milk", "price": 15}, {"name": "Free"}]},
                     {"name": "Croissant"}],
        "ticketId": 42, "createdAt": "2024-05-01T09:58:00Z"})")
                                 .object();
    const DeliveryOrder order = DeliveryOrder::fromJson(json);
    EXPECT_EQ(order.id, QStringLiteral("d-7"));
    EXPECT_EQ(order.status, DeliveryOrderStatus::READY);
    EXPECT_DOUBLE_EQ(order.total, 260.0);
    EXPECT_EQ(order.currency, QStringLiteral("EUR"));
    // Without a zone the text is UTC; an offset is kept as the instant it names.
    EXPECT_EQ(order.orderTime, QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC));
    // QDateTime equality compares instants, so the check above passes whatever zone the value is
    // held in. This one requires the value to be converted to local time.
    EXPECT_EQ(order.orderTime.timeSpec(), Qt::LocalTime);
    // ASSERT stops the test here if the value is missing, since the next line dereferences it.
    ASSERT_TRUE(order.estimatedPickupTime);
    // 10:30 at +03:00 is 07:30 UTC.
    EXPECT_EQ(*order.estimatedPickupTime, QDateTime(QDate(2024, 5, 1), QTime(7, 30), Qt::UTC));
    ASSERT_TRUE(order.customer);
    EXPECT_EQ(order.customer->name, QStringLiteral("Iryna"));
    EXPECT_FALSE(order.customer->phone);
    // An explicit null in the JSON reads the same as a missing courier.
    EXPECT_FALSE(order.courier);
    ASSERT_EQ(order.products.size(), 2);
    ASSERT_TRUE(order.products[0].modifiers);
    EXPECT_EQ(order.products[0].modifiers->size(), 2);
    // The modifier "Free" has no price and reads as 0, while a product without a quantity counts
    // as 1.
    EXPECT_DOUBLE_EQ(order.products[0].modifiers->at(1).price, 0);
    EXPECT_EQ(order.products[1].quantity, 1);
    EXPECT_FALSE(order.products[1].modifiers);  // absent, not empty
    EXPECT_EQ(order.ticketId, 42);

    // Missing or unreadable times are the time of reading.
    test::FakeClock clock(QDateTime(QDate(2024, 6, 2), QTime(9, 30), Qt::UTC));
    // Text that cannot be parsed falls back to the clock, whereas a number in a time field throws.
    // orderTime is never supplied here, so it takes the fallback in all three rounds.
    for (const QJsonValue& time : {QJsonValue(QJsonValue::Undefined), QJsonValue("yesterday"), QJsonValue("")}) {
        const DeliveryOrder read = deliveryWith("createdAt", time);
        EXPECT_EQ(read.createdAt, clock.now());
        EXPECT_EQ(read.orderTime, clock.now());
    }
    // Even an empty object is accepted; no field is required, not even the id.
    const DeliveryOrder bare = DeliveryOrder::fromJson({});
    EXPECT_TRUE(bare.id.isEmpty());
    EXPECT_TRUE(bare.products.isEmpty());
    EXPECT_EQ(bare.currency, QStringLiteral("UAH"));
    EXPECT_EQ(bare.status, DeliveryOrderStatus::PENDING);
}

TEST(DeliveryRecords, ListsAreStrictAndAnswersCarryTheirOptionalFields) {
    const QJsonObject good{{"id", "a"}};
    const QJsonObject bad{{"id", "b"}, {"total", "10"}};
    // The same order given twice is kept twice; reading does not remove duplicates.
    EXPECT_EQ(DeliveryOrdersResponse::fromJson({{"orders", QJsonArray{good, good}}, {"total", 2}}).orders.size(), 2);
    EXPECT_TRUE(DeliveryOrdersResponse::fromJson({}).orders.isEmpty());
    // One bad order fails the whole list rather than being skipped, so a caller never gets a
    // silently shortened list.
    EXPECT_THROW(DeliveryOrdersResponse::fromJson({{"orders", QJsonArray{good, bad}}}), FormatException);
    EXPECT_THROW(DeliveryOrdersResponse::fromJson({{"orders", QJsonArray{good}}, {"total", "1"}}), FormatException);
    EXPECT_THROW(DeliveryOrdersResponse::fromJson({{"orders", QJsonArray{1}}}), FormatException);

    const DeliveryOrderStats stats = DeliveryOrderStats::fromJson({{"pending", 2}, {"ready", 1}});
    // The aggregate is filled by position: pending is first and ready fourth, and counts missing
    // from the JSON are 0.
    EXPECT_EQ(stats, (DeliveryOrderStats{2, 0, 0, 1}));
    EXPECT_THROW(DeliveryOrderStats::fromJson({{"active", "3"}}), FormatException);

    const DeliveryOrderActionResponse refused = DeliveryOrderActionResponse::fromJson({{"message", "Too late"}});
    // An answer without "success" counts as refused.
    EXPECT_FALSE(refused.success);
    EXPECT_EQ(refused.message, QStringLiteral("Too late"));
    const DeliveryOrderActionResponse done =
        DeliveryOrderActionResponse::fromJson({{"success", true}, {"orderId", "a"}, {"status", "ACCEPTED"}, {"platformNotified", false}});
    EXPECT_TRUE(done.success);
    EXPECT_EQ(done.platformNotified, false);
    EXPECT_FALSE(done.message);
    EXPECT_THROW(DeliveryOrderActionResponse::fromJson({{"success", "true"}}), FormatException);
}

TEST(DeliveryRecords, TheWriterKeepsTheWireOrderAndLeavesOutEmptyValues) {
    DeliveryOrder order = DeliveryOrder::fromJson(QJsonDocument::fromJson(R"({
        "id": "d-1", "platformType": "UKLON", "orderCode": "77", "status": "ACCEPTED",
        "orderTime": "2024-05-01T10:00:00Z", "total": 12.5, "customer": {"phone": "+380501"},
        "products": [{"name": "Tea", "quantity": 1, "unitPrice": 12.5, "totalPrice": 12.5},
                     {"name": "Cake", "modifiers": [{"name": "Cream", "price": 3}]}],
        "createdAt": "2024-05-01T10:00:00Z"})")
                                                      .object());
    const OrderedJson written = order.toJson();
    QStringList keys;
    for (const auto& member : written.members()) keys << member.first;
    // Comparing lists checks order as well as presence. platformOrderId and currency appear
    // although the input lacked them, while the unset pickup time, courier and ticket are left
    // out.
    EXPECT_EQ(keys, QStringList({"id", "platformType", "platformOrderId", "orderCode", "status", "orderTime", "total",
                                 "currency", "customer", "products", "createdAt"}));
    EXPECT_EQ(written.value("customer").toObject(), (QJsonObject{{"phone", "+380501"}}));
    const QJsonArray products = written.value("products").toArray();
    EXPECT_FALSE(products[0].toObject().contains("modifiers"));
    EXPECT_TRUE(products[1].toObject().contains("modifiers"));
    // What is written reads back as the same order.
    EXPECT_EQ(DeliveryOrder::fromJson(written.toJsonValue().toObject()), order);

    // Fills the three optional fields that were left out above.
    order.estimatedPickupTime = order.orderTime.addSecs(1800);
    order.courier = DeliveryCourier{QStringLiteral("Ivan"), std::nullopt};
    order.ticketId = 9;
    // The list still holds the 11 names from the first write, and the loop below appends to it.
    keys.clear();
    const OrderedJson full = order.toJson();
    for (const auto& member : full.members()) keys << member.first;
    // The three new keys take fixed places among the others instead of going at the end, making
    // 14.
    EXPECT_EQ(keys, QStringList({"id", "platformType", "platformOrderId", "orderCode", "status", "orderTime",
                                 "estimatedPickupTime", "total", "currency", "customer", "courier", "products",
                                 "ticketId", "createdAt"}));
}

TEST(DeliveryRecords, StateListsAndHistory) {
    // Sets just the id, status and creation minute, which are what the history selection is
    // checked on.
    const auto at = [](const char* id, DeliveryOrderStatus status, int minute) {
        DeliveryOrder order;
        order.id = QString::fromLatin1(id);
        order.status = status;
        order.createdAt = QDateTime(QDate(2024, 5, 1), QTime(10, minute), Qt::UTC);
        return order;
    };
    const QList<DeliveryOrder> history = deliveryHistoryFrom({at("a", DeliveryOrderStatus::DELIVERED, 1),
                                                              at("b", DeliveryOrderStatus::PICKED_UP, 5),
                                                              at("c", DeliveryOrderStatus::FAILED, 9),
                                                              at("d", DeliveryOrderStatus::READY, 7),
                                                              at("e", DeliveryOrderStatus::REJECTED, 3)});
    QStringList ids;
    for (const DeliveryOrder& order : history) ids << order.id;
    // READY and PICKED_UP are dropped because they are not final. The rest come newest first by
    // createdAt: minutes 9, 3 and 1, whatever the input order.
    EXPECT_EQ(ids, QStringList({"c", "e", "a"}));

    DeliveryState state;
    state.pendingOrders = {at("p", DeliveryOrderStatus::PENDING, 1)};
    state.activeOrders = {at("q", DeliveryOrderStatus::READY, 2)};
    state.historyOrders = history;
    // "all" means pending followed by active; history is shown only under its own filter and keeps
    // its order.
    const struct {
        const char* filter;
        QStringList ids;
    } rows[] = {{"pending", {"p"}}, {"active", {"q"}}, {"history", {"c", "e", "a"}}, {"all", {"p", "q"}}};
    for (const auto& row : rows) {
        state.selectedFilter = QString::fromLatin1(row.filter);
        QStringList got;
        for (const DeliveryOrder& order : state.filteredOrders()) got << order.id;
        EXPECT_EQ(got, row.ids) << row.filter;
    }
    // The filter is still "all" from the last row, which yields two orders, yet the count covers
    // pending ones alone.
    EXPECT_EQ(state.pendingCount(), 1);
}

}  // namespace
}  // namespace quenla
