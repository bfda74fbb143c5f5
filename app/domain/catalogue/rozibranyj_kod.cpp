/*
 * Sorts a scanned or typed text into product, guest card, customer QR or unknown, with the first
 * match in that order deciding. It applies the same steps as parsed_code.cpp through its own
 * functions and types, so a change to the rules in one does not reach the other. The product
 * lookup runs on the cleaned text and, if that fails, on its Latin re-typing; the later tests use
 * the re-typed form. Only the constant key table and pattern outlive a call.
 */
#include "domain/catalogue/rozibranyj_kod.h"

#include <QHash>
#include <QRegularExpression>

namespace quenla {

namespace {

bool yestKyrylycya(const QString& text) {
    for (const QChar c : text)
        if (c.unicode() >= 0x0400 && c.unicode() <= 0x04FF) return true;
    return false;
}

// False for empty text, and only ASCII digits pass, which lets the check-digit code subtract '0'
// from each character.
bool tilkyCyfry(const QString& text) {
    if (text.isEmpty()) return false;
    for (const QChar c : text)
        if (c < u'0' || c > u'9') return false;
    return true;
}

// The last zero survives, so "0000" and "0" compare equal as "0" and not as empty text; "0007"
// becomes "7".
QString bezVeduchychNuliv(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && text.at(i) == u'0') ++i;
    return i == text.size() ? QStringLiteral("0") : text.mid(i);
}

// The form two codes are compared in.
QString klyuch(const QString& code) { return tilkyCyfry(code) ? bezVeduchychNuliv(code) : code.toUpper(); }

const QHash<QChar, QChar>& rozkladka() {
    static const QHash<QChar, QChar> map = [] {
        const QString cyrillic = QStringLiteral("йцукенгшщзхїъфіывапролджєэячсмитьбюё");
        const QString latin = QStringLiteral("qwertyuiop[]]assdfghjkl;''zxcvbnm,.`");
        QHash<QChar, QChar> out;
        // Letters are matched to keys by index, so a letter added to one string needs its key at
        // the same place in the other.
        for (qsizetype i = 0; i < cyrillic.size(); ++i) out.insert(cyrillic.at(i), latin.at(i));
        return out;
    }();
    return map;
}

// The \A and \z anchors demand the whole text; a "$" at the end would also accept a trailing line
// break.
const QRegularExpression& qrPokupatelya() {
    static const QRegularExpression pattern(
        QStringLiteral(R"(\AQNC1\.[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\.[0-9]{10}\.[A-Za-z0-9_-]{22}\z)"));
    return pattern;
}

}  // namespace

QString toString(VydKodu vyd) {
    switch (vyd) {
    case VydKodu::tovar: return QStringLiteral("VydKodu.tovar");
    case VydKodu::kartaGostya: return QStringLiteral("VydKodu.kartaGostya");
    case VydKodu::pokupatelQuenla: return QStringLiteral("VydKodu.pokupatelQuenla");
    case VydKodu::nevidomyj: break;
    }
    return QStringLiteral("VydKodu.nevidomyj");
}

QString ochystytyKod(const QString& text) {
    QString out;
    out.reserve(text.size());
    // Control characters are dropped wherever they stand, also inside the code, before the blanks
    // at the ends are trimmed.
    for (const QChar c : text)
        if (c.unicode() > 0x1F && c.unicode() != 0x7F) out.append(c);
    return out.trimmed();
}

QString kodLatinicej(const QString& text) {
    if (!yestKyrylycya(text)) return text;
    const auto& map = rozkladka();
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const auto found = map.constFind(c.toLower());
        if (found == map.constEnd()) {
            out.append(c);
            continue;
        }
        // The lookup used the lower-case letter, so an upper-case one has its key raised again:
        // "Ф" gives "A". Keys without case, such as "[", stay as they are.
        out.append(c.isLower() ? *found : found->toUpper());
    }
    return out;
}

std::optional<ProductModel> tovarZaKodom(const QString& code, const QList<ProductModel>& products) {
    if (code.isEmpty()) return std::nullopt;
    // Digits-only codes lose leading zeros and others are upper-cased, so "0042" finds "42" and
    // "ab-1" finds "AB-1".
    const QString wanted = klyuch(code);
    for (const ProductModel& product : products) {
        const QString sku = ochystytyKod(product.sku.value_or(QString()));
        if (sku.isEmpty()) continue;
        if (klyuch(sku) == wanted) return product;
    }
    return std::nullopt;
}

int kontrolLuna(const QString& digits) {
    int sum = 0;
    bool double_ = true;  // the rightmost digit is doubled
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        int d = digits.at(i).unicode() - u'0';
        if (double_) {
            d *= 2;
            // Taking 9 away equals adding the two digits of the doubled value: 7 gives 14, then 5.
            // For "100000000" the sum is 2 and the check digit 8.
            if (d > 9) d -= 9;
        }
        sum += d;
        double_ = !double_;
    }
    return (10 - sum % 10) % 10;
}

bool tseNomerKarty(const QString& text) {
    if (text.size() != 10 || !tilkyCyfry(text)) return false;
    return kontrolLuna(text.left(9)) == text.at(9).unicode() - u'0';
}

bool tseQrPokupatelya(const QString& text) { return qrPokupatelya().match(text).hasMatch(); }

RozibranyjKod rozibratyKod(const QString& text, const QList<ProductModel>& products) {
    QString kod = ochystytyKod(text);
    std::optional<ProductModel> tovar = tovarZaKodom(kod, products);
    if (!tovar) {
        // From here on the Latin form replaces the typed one, even when no product is found, and
        // is what the caller gets back.
        kod = kodLatinicej(kod);
        tovar = tovarZaKodom(kod, products);
    }
    if (tovar) return {VydKodu::tovar, kod, tovar};
    if (tseNomerKarty(kod)) return {VydKodu::kartaGostya, kod, std::nullopt};
    if (tseQrPokupatelya(kod)) return {VydKodu::pokupatelQuenla, kod, std::nullopt};
    return {VydKodu::nevidomyj, kod, std::nullopt};
}

}  // namespace quenla
