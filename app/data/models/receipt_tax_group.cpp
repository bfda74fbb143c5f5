/*
 * Picks the tax groups out of a fiscal answer, and writes such groups as JSON, debug text and
 * hashes through a field table. parseFiscalTaxGroups finds the list, filters its entries and
 * passes their values to small converters that turn a wrong type or form into 0 or false. A bad
 * number therefore leaves its group in the result, while a missing letter drops it.
 */
#include "data/models/receipt_tax_group.h"

#include "data/models/json_fields.h"
#include "data/models/record_table.h"

#include <QJsonArray>

#include <cmath>

namespace quenla {

namespace record {
namespace {

// Written only: the groups are read from the fiscal answer by parseFiscalTaxGroups.
constexpr auto kTaxGroup = table("ReceiptTaxGroup",
    field("letter", &ReceiptTaxGroup::letter, "letter"),
    field("rate", &ReceiptTaxGroup::rate, "rate"),
    field("amount", &ReceiptTaxGroup::amount, "amount"),
    field("type", &ReceiptTaxGroup::type, "type"));

double numberOf(const QJsonValue& value) {
    if (value.isDouble()) return value.toDouble();
    if (value.isString()) {
        bool ok = false;
        const double parsed = value.toString().toDouble(&ok);
        return ok && std::isfinite(parsed) ? parsed : 0;
    }
    return 0;
}

qint64 integerOf(const QJsonValue& value) {
    if (value.isDouble()) {
        const double d = value.toDouble();
        // The limit lies just below 2^53 (about 9.007e15), up to which doubles hold whole numbers
        // exactly; casting a double outside qint64's range would be undefined. Below it the
        // fraction is cut: 1.9 gives 1.
        if (!std::isfinite(d) || std::abs(d) > 9e15) return 0;
        return static_cast<qint64>(std::trunc(d));
    }
    if (value.isString()) {
        bool ok = false;
        const qint64 parsed = value.toString().toLongLong(&ok);
        // Text must be a whole number: "1" gives 1, but "1.0" fails to parse and gives 0, for
        // which isExcise is false.
        return ok ? parsed : 0;
    }
    return 0;
}

// The wire's "true": true, a non-zero number, or exactly "true", "t" or "1".
bool truthy(const QJsonValue& value) {
    if (value.isBool()) return value.toBool();
    if (value.isDouble()) return value.toDouble() != 0;
    if (value.isString()) {
        const QString text = value.toString();
        return text == QLatin1String("true") || text == QLatin1String("t") || text == QLatin1String("1");
    }
    return false;
}

}  // namespace
}  // namespace record

QJsonObject ReceiptTaxGroup::toJson() const { return record::kTaxGroup.toJson(*this); }
QString ReceiptTaxGroup::toString() const { return record::kTaxGroup.toString(*this); }
size_t qHash(const ReceiptTaxGroup& value, size_t seed) { return record::kTaxGroup.hash(value, seed); }

QList<ReceiptTaxGroup> parseFiscalTaxGroups(const QJsonObject& answer) {
    QJsonValue entries = answer.value(QStringLiteral("ticketsFs"));
    // A top-level array wins even when it is empty; "data" is consulted just when there is no
    // array at the top.
    if (!entries.isArray()) {
        const QJsonValue data = answer.value(QStringLiteral("data"));
        entries = data.isObject() ? data.toObject().value(QStringLiteral("ticketsFs")) : QJsonValue();
    }
    if (!entries.isArray() || entries.toArray().isEmpty()) return {};
    const QJsonValue first = entries.toArray().first();
    if (!first.isObject()) return {};
    const QJsonValue taxes = first.toObject().value(QStringLiteral("fsTaxes"));
    if (!taxes.isArray()) return {};

    QList<ReceiptTaxGroup> groups;
    for (const QJsonValue& element : taxes.toArray()) {
        if (!element.isObject()) continue;
        const QJsonObject tax = element.toObject();
        // Respelling this key would look up a different member, and a missing one counts as false
        // and drops the group.
        if (!record::truthy(tax.value(QStringLiteral("shoud_be_included")))) continue;
        const QJsonValue value = tax.value(QStringLiteral("letter"));
        const QString letter = value.isString() ? json::text(value, QStringLiteral("letter")) : QString();
        if (letter.isEmpty()) continue;
        // The values are positional and must follow the struct's member order; rate and amount are
        // both double, so a swap would compile. "prc" of "20" and "sum" of 16.67 give rate 20 and
        // amount 16.67.
        groups.append({letter, record::numberOf(tax.value(QStringLiteral("prc"))),
                       record::numberOf(tax.value(QStringLiteral("sum"))), record::integerOf(tax.value(QStringLiteral("type")))});
    }
    return groups;
}

}  // namespace quenla
