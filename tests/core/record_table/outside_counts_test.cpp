// The one reader of outside records bounds every list it reads in count and refuses money that
// is not whole kopecks and catalogue ids that are not positive whole numbers: the lenient list
// reader counts such a record with the other unreadable ones, and of two records with one id the
// first is kept.
#include "data/models/delivery_order.h"
#include "data/models/kitchen_board.h"
#include "data/models/kitchen_ready_event.h"
#include "data/models/product_model.h"
#include "data/models/qr_order.h"
#include "core/errors/exceptions.h"
#include "support/log_capture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>

namespace quenla {
namespace {

QJsonArray many(qsizetype count, const std::function<QJsonObject(qsizetype)>& item) {
    QJsonArray out;
    for (qsizetype i = 0; i < count; ++i) out.append(item(i));
    return out;
}

QJsonObject product(qsizetype i) { return {{"id", qint64(i + 1)}, {"title", QStringLiteral("P%1").arg(i)}, {"price", 45}}; }
QJsonObject modifier(qsizetype i) { return {{"id", qint64(i + 1)}, {"title", QStringLiteral("M%1").arg(i)}, {"price", 5}}; }
QJsonObject dish(qsizetype i) { return {{"id", qint64(i + 1)}, {"nazvanie", QStringLiteral("D%1").arg(i)}, {"kolichestvo", 1}}; }
QJsonObject guestLine(qsizetype i) {
    return {{"id", qint64(i + 1)}, {"product_id", 101}, {"title", "Espresso"}, {"price", 45}, {"quantity", 1}};
}
QJsonObject deliveryLine(qsizetype i) {
    return {{"name", QStringLiteral("L%1").arg(i)}, {"quantity", 1}, {"unitPrice", 45}, {"totalPrice", 45}};
}

// Every list a record carries, each one past its bound: what is kept is the bound, the first
// items in their order, and the log says how many came.
TEST(OutsideCounts, EveryListIsReadUpToItsBoundAndTheRestIsLeftWithAWord) {
    struct Row {
        const char* list;
        qsizetype bound;
        std::function<qsizetype(qsizetype count)> keptOf;  // reads a list of `count` items, gives the number kept
    };
    const Row rows[] = {
        {"the products of a catalogue", 150000,
         [](qsizetype count) { return ProductModel::parseList(many(count, product)).second.size(); }},
        {"the modifiers of a group", 1000,
         [](qsizetype count) {
             const ModifierGroupModel group = ModifierGroupModel::fromJson({{"id", 7}, {"items", many(count, modifier)}});
             return group.modifiers.size();
         }},
        {"the groups of a product", 100,
         [](qsizetype count) {
             QJsonObject p = product(0);
             p.insert("productSetsOfModifiers", many(count, [](qsizetype i) {
                          return QJsonObject{{"id", qint64(i + 1)}, {"title", "G"}, {"items", QJsonArray{modifier(0)}}};
                      }));
             const ProductModel read = ProductModel::fromJson(p);
             return read.modifierGroups ? read.modifierGroups->size() : 0;
         }},
        {"the dishes of a kitchen board", 2000,
         [](qsizetype count) {
             const KitchenBoard board = KitchenBoard::fromJson({{"ekran", QJsonObject{{"id", 1}}}, {"pozicii", many(count, dish)}});
             return board.items.size();
         }},
        {"the recently ready dishes of a kitchen board", 2000,
         [](qsizetype count) {
             const KitchenBoard board =
                 KitchenBoard::fromJson({{"ekran", QJsonObject{{"id", 1}}}, {"nedavnoGotovye", many(count, dish)}});
             return board.recentlyReady.size();
         }},
        {"the modifiers of a kitchen dish", 1000,
         [](qsizetype count) {
             QJsonObject d = dish(0);
             d.insert("modifikatory", many(count, [](qsizetype) { return QJsonObject{{"nazvanie", "M"}, {"kolichestvo", 1}}; }));
             return KitchenItem::fromJson(d).modifiers.size();
         }},
        {"the lines of a guest order", 500,
         [](qsizetype count) {
             return QrOrder::fromJson({{"id", 1}, {"uuid", "o-1"}, {"items", many(count, guestLine)}}).items.size();
         }},
        {"the modifiers of a guest order's line", 1000,
         [](qsizetype count) {
             QJsonObject line = guestLine(0);
             line.insert("modifiers", many(count, [](qsizetype i) {
                             return QJsonObject{{"id", qint64(i + 1)}, {"modifier_id", 5}, {"name", "M"}, {"price", 1}};
                         }));
             return QrOrderItem::fromJson(line).modifiers.size();
         }},
        {"the lines of a delivery order", 500,
         [](qsizetype count) {
             return DeliveryOrder::fromJson({{"id", "d-1"}, {"products", many(count, deliveryLine)}}).products.size();
         }},
        {"the items of a kitchen-ready message", 2000,
         [](qsizetype count) {
             return KitchenReadyEvent::fromJson(QJsonObject{{"pozicii", many(count, dish)}}).items.size();
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.list);
        test::LogCapture log;
        EXPECT_EQ(row.keptOf(row.bound), row.bound);
        EXPECT_FALSE(log.contains(QStringLiteral("are read")));
        const qsizetype over = row.bound + row.bound / 5 + 1;
        EXPECT_EQ(row.keptOf(over), row.bound);
        EXPECT_TRUE(log.contains(QStringLiteral("%1 entries; the first %2 are read").arg(over).arg(row.bound)))
            << log.lines().join('\n').left(2000).toStdString();
    }
}

// Money finer than a kopeck and ids that are not positive whole numbers make a catalogue record
// unreadable; the list reader counts it with the others. A modifier's takes its group with it,
// which leaves the product unavailable.
TEST(OutsideCounts, MoneyIsWholeKopecksAndIdsArePositiveWholeNumbers) {
    struct Row {
        const char* name;
        QJsonValue id;
        QJsonValue price;
        bool kept;
        QString keptId = {};
    };
    const Row rows[] = {
        {"whole kopecks", 7, 12.35, true, "7"},
        {"a whole amount", 8, 45, true, "8"},
        {"the cached form's text id", "9", 0.5, true, "9"},
        {"a tenth of a kopeck", 10, 12.345, false},
        {"a thousandth", 11, 0.001, false},
        {"just under the cap", 12, 999999.999, false},
        {"an id that is no number", "abc", 10, false},
        {"a fraction as id", 1.5, 10, false},
        {"a negative id", -7, 10, false},
        {"an id past any whole number kept", 1e20, 10, false},
        {"id 0", 0, 10, false},
        {"a text id with a sign", "+9", 10, false},
        {"a text fraction as id", "1.5", 10, false},
        {"no id", QJsonValue(), 10, false},
    };
    QJsonArray list;
    QStringList expected;
    for (const Row& row : rows) {
        QJsonObject p{{"title", row.name}, {"price", row.price}};
        if (!row.id.isNull()) p.insert("id", row.id);
        list.append(p);
        if (row.kept) expected << row.keptId;
    }
    // The same id twice: the first is the one kept, everywhere.
    list.append(QJsonObject{{"id", 7}, {"title", "the same id again"}, {"price", 1}});
    const auto [skipped, products] = ProductModel::parseList(list);
    QStringList ids;
    for (const ProductModel& p : products) ids << p.id;
    EXPECT_EQ(ids, expected);
    EXPECT_EQ(skipped, list.size() - expected.size());
    ASSERT_FALSE(products.isEmpty());
    EXPECT_EQ(products.first().name, "whole kopecks");
    EXPECT_EQ(products.first().price, 12.35);

    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QJsonObject bad{{"title", "Extra"}, {"price", row.price}};
        if (!row.id.isNull()) bad.insert("id", row.id);
        const ProductModel latte = ProductModel::fromJson(
            {{"id", 90},
             {"title", "Latte"},
             {"price", 70},
             {"productSetsOfModifiers", QJsonArray{QJsonObject{{"id", 5}, {"title", "Syrup"}, {"items", QJsonArray{bad}}},
                                                   QJsonObject{{"id", 6}, {"title", "Milk"}, {"items", QJsonArray{modifier(0)}}}}}});
        EXPECT_EQ(latte.isAvailable, row.kept);
        ASSERT_TRUE(latte.modifierGroups);
        EXPECT_EQ(latte.modifierGroups->size(), row.kept ? 2 : 1);
    }

    // Two modifiers of one id in a group, two groups of one id in a product: the first of each.
    const ProductModel twice = ProductModel::fromJson(
        {{"id", 91},
         {"title", "Tea"},
         {"productSetsOfModifiers",
          QJsonArray{QJsonObject{{"id", 5}, {"title", "First"}, {"items", QJsonArray{modifier(0), modifier(1), modifier(0)}}},
                     QJsonObject{{"id", 5}, {"title", "Second"}, {"items", QJsonArray{modifier(0)}}}}}});
    ASSERT_TRUE(twice.modifierGroups);
    ASSERT_EQ(twice.modifierGroups->size(), 1);
    EXPECT_EQ(twice.modifierGroups->first().name, "First");
    EXPECT_EQ(twice.modifierGroups->first().modifiers.size(), 2);
}

// A guest order's money is whole kopecks, and its total is what its lines as read come to, not
// the total the back office states; the lines left unread are counted on the order.
TEST(OutsideCounts, AGuestOrdersTotalIsTheSumOfItsLinesAsRead) {
    const auto order = [](const QJsonArray& items) {
        return QrOrder::fromJson({{"id", 1}, {"uuid", "o-1"}, {"total_price", 1.0}, {"items", items}});
    };
    const QJsonObject syrup{{"id", 9}, {"modifier_id", 5}, {"name", "Syrup"}, {"price", 10}};
    QJsonObject line = guestLine(0);
    line.insert("quantity", 3);
    line.insert("price", 12.35);
    line.insert("modifiers", QJsonArray{syrup});
    const QrOrder one = order(QJsonArray{line, guestLine(1)});
    EXPECT_EQ(one.totalPrice, 112.05);
    EXPECT_EQ(one.linesNotRead, 0);

    const QrOrder big = order(many(5000, guestLine));
    EXPECT_EQ(big.items.size(), 500);
    EXPECT_EQ(big.totalPrice, 500 * 45.0);
    EXPECT_EQ(big.linesNotRead, 4500);

    for (const QJsonValue& price : {QJsonValue(12.345), QJsonValue("0.001"), QJsonValue(999999.999)}) {
        SCOPED_TRACE(QJsonDocument(QJsonArray{price}).toJson().toStdString());
        QJsonObject fine = guestLine(0);
        fine.insert("price", price);
        EXPECT_THROW(order(QJsonArray{fine}), FormatException);
    }
}

}  // namespace
}  // namespace quenla
