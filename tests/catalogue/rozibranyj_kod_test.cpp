/*
 * Checks how a scanned or typed text is cleaned, matched with the catalogue and given a kind. A
 * product match comes before a card number, and a stored Cyrillic code is found before the text is
 * converted to Latin keys. The table test runs the whole path through `rozibratyKod`; the later
 * tests take the check digit, the layout map and the cleaning one by one.
 */
#include "domain/catalogue/rozibranyj_kod.h"

#include <gtest/gtest.h>

using namespace quenla;

namespace {

// `std::nullopt` makes a product with no code at all, which is a different case from a code made
// of blanks.
ProductModel withCode(const char* id, std::optional<QString> sku) {
    ProductModel p;
    p.id = id;
    p.name = QStringLiteral("Product ") + id;
    p.sku = std::move(sku);
    return p;
}

// The rows below vary this text to fix its form: lower-case hex in the second part and a tail of
// exactly 22 characters.
const QString kQr = QStringLiteral("QNC1.3f2a9c1e-7b4d-4e8a-9c2b-1d0e5f6a7b8c.1765700000.AbCdEfGhIjKlMnOpQr_-09");

// `text` is what comes in, and `kod` is what must come back after cleaning and, where it took
// place, layout conversion.
struct ScanCase {
    const char* name;
    QString text;
    VydKodu vyd;
    QString kod;
    const char* productId;  // the matched product, or nullptr
};

TEST(ScannedCode, EveryKindFromTheCatalogue) {
    // The order matters, since the first match wins. `00123` and `123` are equal once leading
    // zeros are ignored, so product 4 is never the answer; likewise 7 hides 9 for a text of zeros.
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
    // The card rows turn on the last digit. In 4000000002 the 4 is doubled to 8, and 2 brings the
    // sum to 10; with 3 the sum is 11 and the kind is unknown.
    const ScanCase cases[] = {
        {"leading zeros: the first of equal codes wins", "0000123", VydKodu::tovar, "0000123", "3"},
        {"digits without zeros", "123", VydKodu::tovar, "123", "3"},
        {"letters compare without case", "abc-1", VydKodu::tovar, "abc-1", "5"},
        {"control characters and blanks removed", "\x02 ABC-1\r\n", VydKodu::tovar, "ABC-1", "5"},
        {"typed under the Ukrainian layout", QStringLiteral("йцукен"), VydKodu::tovar, "qwerty", "6"},
        {"upper-case Cyrillic becomes upper-case Latin", QStringLiteral("ЙЦУКЕН"), VydKodu::tovar, "QWERTY", "6"},
        {"a Cyrillic code found before conversion", QStringLiteral("товар"), VydKodu::tovar, QStringLiteral("товар"), "8"},
        {"zeros only: the first code of zeros", "000", VydKodu::tovar, "000", "7"},
        {"a product wins over the card of the same number", "0000000000", VydKodu::tovar, "0000000000", "7"},
        {"a card number: Luhn digit right", "4000000002", VydKodu::kartaGostya, "4000000002", nullptr},
        {"the same with a wrong last digit", "4000000003", VydKodu::nevidomyj, "4000000003", nullptr},
        {"nine digits", "400000000", VydKodu::nevidomyj, "400000000", nullptr},
        {"eleven digits", "40000000060", VydKodu::nevidomyj, "40000000060", nullptr},
        {"a card typed with a Cyrillic prefix stays unknown", QStringLiteral("ф4000000002"), VydKodu::nevidomyj,
         "a4000000002", nullptr},
        {"customer QR", kQr, VydKodu::pokupatelQuenla, kQr, nullptr},
        {"customer QR under the Russian layout", QString(kQr).replace('.', QStringLiteral("ю")),
         VydKodu::pokupatelQuenla, kQr, nullptr},
        {"QR with upper-case hex", QString(kQr).replace("3f2a9c1e", "3F2A9C1E"), VydKodu::nevidomyj,
         QString(kQr).replace("3f2a9c1e", "3F2A9C1E"), nullptr},
        {"QR tail of 21", kQr.chopped(1), VydKodu::nevidomyj, kQr.chopped(1), nullptr},
        {"QR tail of 23", kQr + "x", VydKodu::nevidomyj, kQr + "x", nullptr},
        {"QR with text around it", "x" + kQr, VydKodu::nevidomyj, "x" + kQr, nullptr},
        {"only control characters and blanks", "\x01\x7f \t", VydKodu::nevidomyj, "", nullptr},
        {"unknown text", "hello", VydKodu::nevidomyj, "hello", nullptr},
    };
    for (const auto& c : cases) {
        const RozibranyjKod got = rozibratyKod(c.text, catalogue);
        // Compared as text, so a failure prints the names of the kinds.
        EXPECT_EQ(toString(got.vyd), toString(c.vyd)) << c.name;
        EXPECT_EQ(got.kod, c.kod) << c.name;
        if (c.productId) {
            // Stops the test before a missing product is dereferenced in the next check.
            ASSERT_TRUE(got.tovar) << c.name;
            EXPECT_EQ(got.tovar->id, c.productId) << c.name;
        } else {
            EXPECT_FALSE(got.tovar) << c.name;
        }
    }
    // An empty code matches nothing, not even product 2, whose stored code is empty once cleaned.
    EXPECT_FALSE(tovarZaKodom("", catalogue));
}

// The digits are passed without their check digit, so doubling starts at the rightmost one. For
// 123456789 the sum is 9+8+5+6+1+4+6+2+2 = 43, and 7 completes it to 50; 1234567897 is therefore a
// card number.
TEST(ScannedCode, LuhnCheckDigits) {
    const std::pair<const char*, int> cases[] = {
        {"000000000", 0}, {"400000000", 2}, {"7992739871", 3}, {"", 0}, {"1", 8}, {"123456789", 7},
    };
    for (const auto& [digits, check] : cases) EXPECT_EQ(kontrolLuna(digits), check) << digits;
    EXPECT_TRUE(tseNomerKarty("0000000000"));
    EXPECT_TRUE(tseNomerKarty("1234567897"));
    EXPECT_FALSE(tseNomerKarty("123456789a"));
    EXPECT_FALSE(tseNomerKarty(QStringLiteral("１２３４５６７８９７")));  // full-width digits are not ASCII
}

// Letters are mapped by key position, for the Ukrainian and the Russian layout together: both `ї`
// and `ъ` give `]`. Case is kept for letters, but an upper-case `Х` still gives `[`, not the
// shifted sign.
TEST(ScannedCode, KeyboardLayoutMapsEveryKey) {
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("йцукенгшщзхї"), "qwertyuiop[]"},
        {QStringLiteral("фівапролджє"), "asdfghjkl;'"},
        {QStringLiteral("ячсмитьбю"), "zxcvbnm,."},
        {QStringLiteral("ъыэё"), "]s'`"},
        {QStringLiteral("ЙХЇ"), "Q[]"},
        {QStringLiteral("ґ-1_2"), QStringLiteral("ґ-1_2")},  // outside the map: unchanged
        {"plain latin.", "plain latin."},
    };
    for (const auto& [typed, latin] : cases) EXPECT_EQ(kodLatinicej(typed), latin) << typed.toStdString();
    // The literal is split after `\x01` because a following `b` would be read as part of the hex
    // escape. The NUL is added as a QChar, since a C string would end at it.
    EXPECT_EQ(ochystytyKod(QString(QChar(u'\0')) + QStringLiteral("\x1f a\x01" "b \x7f")), "ab");
    EXPECT_EQ(toString(VydKodu::pokupatelQuenla), "VydKodu.pokupatelQuenla");
}

}  // namespace
