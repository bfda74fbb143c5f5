#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

// One tax group of a fiscal receipt, as the back office's fiscal answer lists it.
namespace quenla {

struct ReceiptTaxGroup {
    QString letter;
    // In percent.
    double rate = 0;
    double amount = 0;
    // 1: excise; any other value: VAT.
    qint64 type = 0;

    bool isExcise() const { return type == 1; }
    bool operator==(const ReceiptTaxGroup&) const = default;
    QJsonObject toJson() const;
    QString toString() const;
};

size_t qHash(const ReceiptTaxGroup& value, size_t seed = 0);

// The tax groups of a fiscal-receipt answer: "fsTaxes" of the first "ticketsFs" entry (top level
// or under "data"), included ones with a letter only. Never throws: an odd shape gives none.
QList<ReceiptTaxGroup> parseFiscalTaxGroups(const QJsonObject& answer);

}  // namespace quenla
