/*
 * Checks how scanned or typed text becomes a ParsedCode against a small catalogue. The text is
 * cleaned of control characters and outer blanks, looked up among the products, then converted
 * from a Cyrillic keyboard layout to Latin and looked up again; what matches no product may still
 * be a card number or a customer QR. The later tests pin the helpers on their own: the Luhn digit,
 * the layout map and the cleaning.
 */
#include "domain/catalogue/parsed_code.h"

#include <gtest/gtest.h>

using namespace quenla;

namespace {

ProductModel withCode(const char* id, std::optional<QString> sku) {
    ProductModel p;
    p.id = id;
    p.name = QStringLiteral("Product ") + id;
    p.sku = std::move(sku);
    return p;
}

// Four parts joined by dots, with a tail of 22 characters. The cases below damage one property
// each: the case of the hex, the tail's length, or the text around it.
const QString kQr = QStringLiteral("QNC1.3f2a9c1e-7b4d-4e8a-9c2b-1d0e5f6a7b8c.1765700000.AbCdEfGhIjKlMnOpQr_-09");

struct ScanCase {
    const char* name;
    QString text;
    CodeKind kind;
    QString code;
    const char* productId;  // the matched product, or nullptr
};

TEST(ScannedCode, EveryKindFromTheCatalogue) {
    // The order matters. Products 3 and 4 are equal once leading zeros are ignored, as are 7 and
    // 9, and the cases expect the earlier of each pair.
    const QList<ProductModel> catalogue = {
        withCode("1", std::nullopt),
        withCode("2", QStringLiteral(" \t\x01 ")),  // blank code: never matches
        withCode("3", QStringLiteral("00123")),
        withCode("4", QStringLiteral("123")),
        withCode("5", QStringLiteral("ABC-1")),
        withCode("6", QStringLiteral("QWERTY")),
        withCode("7", QStringLiteral("0000000000")),  // a valid card number that is also a code
        withCode("8", QStringLiteral("ТОВАР")),       // a code stored in Cyrillic
        withCode("9", QStringLiteral("0")),
    };
    // The expected code is the form that was recognised. "товар" matches product 8 as it stands
    // and stays Cyrillic, while "йцукен" matches nothing until it is converted, so its code
    // becomes "qwerty".
    const ScanCase cases[] = {
        {"leading zeros: the first of equal codes wins", "0000123", CodeKind::product, "0000123", "3"},
        {"digits without zeros", "123", CodeKind::product, "123", "3"},
        {"letters compare without case", "abc-1", CodeKind::product, "abc-1", "5"},
        {"control characters and blanks removed", "\x02 ABC-1\r\n", CodeKind::product, "ABC-1", "5"},
        {"typed under the Ukrainian layout", QStringLiteral("йцукен"), CodeKind::product, "qwerty", "6"},
        {"upper-case Cyrillic becomes upper-case Latin", QStringLiteral("ЙЦУКЕН"), CodeKind::product, "QWERTY", "6"},
        {"a Cyrillic code found before conversion", QStringLiteral("товар"), CodeKind::product, QStringLiteral("товар"), "8"},
        {"zeros only: the first code of zeros", "000", CodeKind::product, "000", "7"},
        {"a product wins over the card of the same number", "0000000000", CodeKind::product, "0000000000", "7"},
        {"a card number: Luhn digit right", "4000000002", CodeKind::guestCard, "4000000002", nullptr},
        {"the same with a wrong last digit", "4000000003", CodeKind::unknown, "4000000003", nullptr},
        {"nine digits", "400000000", CodeKind::unknown, "400000000", nullptr},
        {"eleven digits", "40000000060", CodeKind::unknown, "40000000060", nullptr},
        {"a card typed with a Cyrillic prefix stays unknown", QStringLiteral("ф4000000002"), CodeKind::unknown,
         "a4000000002", nullptr},
        {"customer QR", kQr, CodeKind::appCustomer, kQr, nullptr},
        {"customer QR under the Russian layout", QString(kQr).replace('.', QStringLiteral("ю")),
         CodeKind::appCustomer, kQr, nullptr},
        {"QR with upper-case hex", QString(kQr).replace("3f2a9c1e", "3F2A9C1E"), CodeKind::unknown,
         QString(kQr).replace("3f2a9c1e", "3F2A9C1E"), nullptr},
        {"QR tail of 21", kQr.chopped(1), CodeKind::unknown, kQr.chopped(1), nullptr},
        {"QR tail of 23", kQr + "x", CodeKind::unknown, kQr + "x", nullptr},
        {"QR with text around it", "x" + kQr, CodeKind::unknown, "x" + kQr, nullptr},
        {"only control characters and blanks", "\x01\x7f \t", CodeKind::unknown, "", nullptr},
        {"unknown text", "hello", CodeKind::unknown, "hello", nullptr},
    };
    for (const auto& c : cases) {
        const ParsedCode got = parseCode(c.text, catalogue);
        // Comparing the text forms makes a mismatch print the names of the kinds.
        EXPECT_EQ(toString(got.kind), toString(c.kind)) << c.name;
        EXPECT_EQ(got.code, c.code) << c.name;
        if (c.productId) {
            ASSERT_TRUE(got.product) << c.name;
            EXPECT_EQ(got.product->id, c.productId) << c.name;
        } else {
            EXPECT_FALSE(got.product) << c.name;
        }
    }
    // Product 2 has a code that cleans down to nothing, so this shows that an empty search text
    // does not meet an empty code.
    EXPECT_FALSE(productByCode("", catalogue));
}

TEST(ScannedCode, LuhnCheckDigits) {
    // The argument is the payload without its check digit. For "400000000" the 4 stands in a
    // doubled place and gives 8, so 2 completes the ten; an empty payload sums to 0 and gives 0.
    const std::pair<const char*, int> cases[] = {
        {"000000000", 0}, {"400000000", 2}, {"7992739871", 3}, {"", 0}, {"1", 8}, {"123456789", 7},
    };
    for (const auto& [digits, check] : cases) EXPECT_EQ(luhnCheckDigit(digits), check) << digits;
    EXPECT_TRUE(isCardNumber("0000000000"));
    EXPECT_TRUE(isCardNumber("1234567897"));
    EXPECT_FALSE(isCardNumber("123456789a"));
    // These are the digits of 1234567897, accepted above, so it is the character set that turns
    // them away and not the sum.
    EXPECT_FALSE(isCardNumber(QStringLiteral("１２３４５６７８９７")));  // full-width digits are not ASCII
}

TEST(ScannedCode, KeyboardLayoutMapsEveryKey) {
    // Ukrainian and Russian letters of one key share a Latin result: ї and ъ both give ], і and ы
    // both give s. The conversion therefore cannot be undone from its result.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("йцукенгшщзхї"), "qwertyuiop[]"},
        {QStringLiteral("фівапролджє"), "asdfghjkl;'"},
        {QStringLiteral("ячсмитьбю"), "zxcvbnm,."},
        {QStringLiteral("ъыэё"), "]s'`"},
        {QStringLiteral("ЙХЇ"), "Q[]"},
        {QStringLiteral("ґ-1_2"), QStringLiteral("ґ-1_2")},  // outside the map: unchanged
        {"plain latin.", "plain latin."},
    };
    for (const auto& [typed, latin] : cases) EXPECT_EQ(codeInLatin(typed), latin) << typed.toStdString();
    // The literal is split after \x01 because a following b would be read as one more hex digit of
    // the escape.
    EXPECT_EQ(cleanCode(QString(QChar(u'\0')) + QStringLiteral("\x1f a\x01" "b \x7f")), "ab");
    EXPECT_EQ(toString(CodeKind::appCustomer), "CodeKind.appCustomer");
}

}  // namespace
