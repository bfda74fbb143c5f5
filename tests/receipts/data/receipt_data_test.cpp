/*
 * Checks the receipt records as plain values: sums, equality, hashing, and their JSON and text
 * forms. The tests start from the same small sale, built anew on each call, and change one detail
 * at a time, so a difference can be traced to that detail. The JSON keys and the field order of
 * the text form are fixed here, so adding or renaming a field means updating these tests too.
 */
#include "data/models/receipt_data.h"

#include <QJsonArray>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace quenla;

namespace {

ReceiptItem coffee() {
    ReceiptItem item;
    item.name = QStringLiteral("Flat white");
    item.quantity = 2;
    item.price = 55;
    // The two syrups belong to the whole line and not to each cup, so the line comes to 2 * 55 + 2
    // * 10 = 130.
    item.addOns = {{QStringLiteral("Syrup"), 2, 10}};
    return item;
}

ReceiptItem cake() {
    ReceiptItem item;
    item.name = QStringLiteral("Cheesecake (0.150 kg)");
    item.quantity = 1;
    item.price = 82.5;
    return item;
}

// The amounts fit together: 130 for the coffee line and 82.5 for the cake give 212.5. The tax of
// 35.42 is the part already inside that total, 212.5 * 20 / 120. Fields not set here serve as the
// empty ones in the JSON and text tests.
ReceiptData sampleSale() {
    ReceiptData data;
    data.receiptNumber = QStringLiteral("1042");
    data.timestamp = QDateTime(QDate(2026, 3, 14), QTime(12, 30, 5), QTimeZone(QByteArrayLiteral("Europe/Kyiv")));
    data.cashierName = QStringLiteral("Olena");
    data.items = {coffee(), cake()};
    data.subtotal = 212.5;
    data.total = 212.5;
    data.paymentMethod = QStringLiteral("cash");
    data.amountPaid = 212.5;
    data.taxGroups = {{QStringLiteral("A"), 20, 35.42, 0}};
    return data;
}

TEST(ReceiptItem, AddOnSumCoversTheWholeLine) {
    ReceiptItem item = coffee();
    item.addOns = {{QStringLiteral("Syrup"), 3, 12.5}, {QStringLiteral("Ice"), 2, 0}};
    // 3 * 12.5 + 2 * 0 = 37.5. The item quantity of 2 plays no part; multiplying by it would give
    // 75.
    EXPECT_DOUBLE_EQ(item.addOnsSum(), 37.5);
    EXPECT_EQ(cake().addOnsSum(), 0.0);
}

TEST(ReceiptData, EqualityAndHashFollowEveryFieldAndTheOrderOfLines) {
    EXPECT_EQ(sampleSale(), sampleSale());
    // Equal values must have equal hashes, or lookups in hash containers would miss them.
    EXPECT_EQ(qHash(sampleSale()), qHash(sampleSale()));

    ReceiptData swapped = sampleSale();
    // Same lines in another order, which makes a different receipt.
    swapped.items = {cake(), coffee()};
    EXPECT_NE(swapped, sampleSale());

    ReceiptData otherAddOn = sampleSale();
    // Changes a price two levels down, so equality and hash both have to reach into the items and
    // their add-ons.
    otherAddOn.items[0].addOns[0].price = 11;
    EXPECT_NE(otherAddOn, sampleSale());
    EXPECT_NE(qHash(otherAddOn), qHash(sampleSale()));
}

TEST(ReceiptData, JsonHoldsEveryFieldWithNullForEmptyOnes) {
    const QJsonObject json = sampleSale().toJson();
    const QStringList keys = {
        "receiptNumber", "timestamp", "cashierName", "registerName", "items", "subtotal", "tax", "discount",
        "discountPercent", "total", "bonusPaid", "paymentMethod", "amountPaid", "change", "customerName",
        "customerPhone", "notes", "isRefund", "isBill", "bonusPointsEarned", "clientTotalPoints", "fiscalUrl", "fiscalNumber",
        "fiscalCheckNumber", "isFiscal", "businessName", "legalEntityName", "businessAddress", "tin", "taxGroups",
        "cardIssuerName", "cardPan", "cardApprovalCode", "cardRrn", "cardTerminalId", "cardBankName",
        "cardMerchantId"};
    ASSERT_EQ(keys.size(), 37);
    // Equal size together with the check of each key means that the object holds exactly these
    // keys and no others.
    EXPECT_EQ(json.size(), keys.size());
    for (const QString& key : keys) EXPECT_TRUE(json.contains(key)) << key.toStdString();

    // A missing key reads as undefined, which is not null, so this also proves that the empty
    // field is written out.
    for (const char* empty : {"registerName", "customerName", "customerPhone", "notes", "bonusPointsEarned",
                              "clientTotalPoints", "fiscalUrl", "tin", "cardPan", "cardMerchantId"})
        EXPECT_TRUE(json.value(QLatin1String(empty)).isNull()) << empty;
    // Local time with its offset: reads back as the same moment.
    EXPECT_EQ(json.value("timestamp").toString(), QStringLiteral("2026-03-14T12:30:05+02:00"));
    // The comparison is by moment, so it holds although the parsed value carries a plain offset
    // and not the named zone.
    EXPECT_EQ(QDateTime::fromString(json.value("timestamp").toString(), Qt::ISODate), sampleSale().timestamp);

    const QJsonObject line = json.value("items").toArray().at(0).toObject();
    EXPECT_EQ(line.value("name").toString(), QStringLiteral("Flat white"));
    EXPECT_TRUE(line.value("modifiers").isNull());
    EXPECT_TRUE(line.value("taxLetter").isNull());
    const QJsonObject addOn = line.value("dobavki").toArray().at(0).toObject();
    // The add-on keys in JSON differ from the field names in the text form. Comparing whole
    // objects also catches an extra key.
    EXPECT_EQ(addOn, (QJsonObject{{"nazvanie", "Syrup"}, {"skolko", 2}, {"cena", 10}}));
    EXPECT_EQ(json.value("taxGroups").toArray().at(0).toObject().value("letter").toString(), QStringLiteral("A"));
}

TEST(ReceiptData, TextFormNamesTheRecordAndItsFieldsInOrder) {
    const QString text = sampleSale().toString();
    // Texts appear without quotes, whole amounts without decimals and empty fields as null. Nested
    // records are written in full inside their list.
    EXPECT_TRUE(text.startsWith(QStringLiteral("ReceiptData(receiptNumber: 1042, timestamp: 2026-03-14T12:30:05+02:00, "
                                               "cashierName: Olena, registerName: null, items: [ReceiptItem(name: "
                                               "Flat white, quantity: 2, price: 55, discount: null, modifiers: null, "
                                               "addOns: [ReceiptAddOn(name: Syrup, count: 2, price: 10)]")))
        << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("cardMerchantId: null)")));
}

TEST(ReceiptConfig, JsonAndEquality) {
    ReceiptConfig config;
    config.paperWidth = 32;
    config.headerText = QStringLiteral("Demo");
    const QJsonObject json = config.toJson();
    // Counts the keys, so a new setting must be added to the JSON and to this number.
    EXPECT_EQ(json.size(), 12);
    EXPECT_EQ(json.value("paperWidth").toInteger(), 32);
    EXPECT_EQ(json.value("headerText").toString(), QStringLiteral("Demo"));
    EXPECT_TRUE(json.value("logoPath").isNull());
    ReceiptConfig compact = config;
    // One flag is enough to make two configurations differ, in equality and in hash.
    compact.compactMode = true;
    EXPECT_NE(compact, config);
    EXPECT_NE(qHash(compact), qHash(config));
}

TEST(ReceiptTaxGroup, OnlyTypeOneIsExcise) {
    struct Row {
        const char* name;
        qint64 type;
        bool excise;
    };
    for (const Row& row : {Row{"zero", 0, false}, Row{"one", 1, true}, Row{"two", 2, false}}) {
        SCOPED_TRACE(row.name);
        // The last value is the type. The other three stay the same in each row, so the result can
        // depend on the type alone.
        EXPECT_EQ((ReceiptTaxGroup{QStringLiteral("A"), 20, 1, row.type}.isExcise()), row.excise);
    }
}

}  // namespace
