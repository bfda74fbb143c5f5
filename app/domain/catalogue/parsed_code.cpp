/*
 * Tells apart what was scanned or typed by trying the readings in a fixed order: catalogue
 * product, guest card, customer QR, unknown. The text is cleaned and looked up as it stands, and
 * only if no product matches is it re-typed in Latin and looked up again. The card and QR tests
 * then see that last form, which is also the code returned. Apart from the key table and the
 * pattern, built once on first use, nothing is kept between calls.
 */
#include "domain/catalogue/parsed_code.h"

#include <QHash>
#include <QRegularExpression>

namespace quenla {

namespace {

bool hasCyrillic(const QString& text) {
    for (const QChar c : text)
        if (c.unicode() >= 0x0400 && c.unicode() <= 0x04FF) return true;
    return false;
}

// Compares with ASCII '0' to '9', so digits of other scripts do not count; the Luhn arithmetic
// relies on that. Empty text is not a number.
bool digitsOnly(const QString& text) {
    if (text.isEmpty()) return false;
    for (const QChar c : text)
        if (c < u'0' || c > u'9') return false;
    return true;
}

// A code of zeros alone keeps one: "000" gives "0", "00420" gives "420".
QString withoutLeadingZeros(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && text.at(i) == u'0') ++i;
    return i == text.size() ? QStringLiteral("0") : text.mid(i);
}

// The form two codes are compared in.
QString matchKey(const QString& code) { return digitsOnly(code) ? withoutLeadingZeros(code) : code.toUpper(); }

// The two strings pair up by position and must stay equally long. Several letters share a key
// across the two layouts, such as "і" and "ы" on "s".
const QHash<QChar, QChar>& keyLayout() {
    static const QHash<QChar, QChar> map = [] {
        const QString cyrillic = QStringLiteral("йцукенгшщзхїъфіывапролджєэячсмитьбюё");
        const QString latin = QStringLiteral("qwertyuiop[]]assdfghjkl;''zxcvbnm,.`");
        QHash<QChar, QChar> out;
        for (qsizetype i = 0; i < cyrillic.size(); ++i) out.insert(cyrillic.at(i), latin.at(i));
        return out;
    }();
    return map;
}

const QRegularExpression& customerQr() {
    static const QRegularExpression pattern(
        QStringLiteral(R"(\AQNC1\.[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\.[0-9]{10}\.[A-Za-z0-9_-]{22}\z)"));
    return pattern;
}

}  // namespace

QString toString(CodeKind kind) {
    switch (kind) {
    case CodeKind::product: return QStringLiteral("CodeKind.product");
    case CodeKind::guestCard: return QStringLiteral("CodeKind.guestCard");
    case CodeKind::appCustomer: return QStringLiteral("CodeKind.appCustomer");
    case CodeKind::unknown: break;
    }
    return QStringLiteral("CodeKind.unknown");
}

QString cleanCode(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if (c.unicode() > 0x1F && c.unicode() != 0x7F) out.append(c);
    // Trimming comes last, since a control character at the edge would shield the blanks behind
    // it.
    return out.trimmed();
}

QString codeInLatin(const QString& text) {
    if (!hasCyrillic(text)) return text;
    const auto& map = keyLayout();
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // The table holds lower-case letters only, so case is restored afterwards: "Й" finds "q"
        // and gives "Q". Characters not in the table, such as digits, pass unchanged.
        const auto found = map.constFind(c.toLower());
        if (found == map.constEnd()) {
            out.append(c);
            continue;
        }
        out.append(c.isLower() ? *found : found->toUpper());
    }
    return out;
}

std::optional<ProductModel> productByCode(const QString& code, const QList<ProductModel>& products) {
    if (code.isEmpty()) return std::nullopt;
    const QString wanted = matchKey(code);
    for (const ProductModel& product : products) {
        // Stored codes get the same cleaning as scanned ones; a product left without a code can
        // never match. With equal codes, the first in the list wins.
        const QString sku = cleanCode(product.sku.value_or(QString()));
        if (sku.isEmpty()) continue;
        if (matchKey(sku) == wanted) return product;
    }
    return std::nullopt;
}

int luhnCheckDigit(const QString& digits) {
    int sum = 0;
    bool double_ = true;  // the rightmost digit is doubled
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        int d = digits.at(i).unicode() - u'0';
        if (double_) {
            d *= 2;
            if (d > 9) d -= 9;
        }
        sum += d;
        double_ = !double_;
    }
    // For "123456789" the doubled and plain digits add up to 43, so the check digit is 7. The
    // outer remainder turns 10 into 0 when the sum is a multiple of ten.
    return (10 - sum % 10) % 10;
}

bool isCardNumber(const QString& text) {
    if (text.size() != 10 || !digitsOnly(text)) return false;
    return luhnCheckDigit(text.left(9)) == text.at(9).unicode() - u'0';
}

bool isCustomerQr(const QString& text) { return customerQr().match(text).hasMatch(); }

ParsedCode parseCode(const QString& text, const QList<ProductModel>& products) {
    QString code = cleanCode(text);
    std::optional<ProductModel> product = productByCode(code, products);
    if (!product) {
        // Re-typing waits until the first lookup fails, so a product whose code is really in
        // Cyrillic is still found.
        code = codeInLatin(code);
        product = productByCode(code, products);
    }
    if (product) return {CodeKind::product, code, product};
    if (isCardNumber(code)) return {CodeKind::guestCard, code, std::nullopt};
    if (isCustomerQr(code)) return {CodeKind::appCustomer, code, std::nullopt};
    return {CodeKind::unknown, code, std::nullopt};
}

}  // namespace quenla
