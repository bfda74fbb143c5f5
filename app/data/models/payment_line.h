#pragma once

#include <QJsonObject>
#include <QString>

namespace quenla {

// One part of a payment: a payment-method code and its amount.
struct PaymentLine {
    QString payType;
    double sum = 0;

    bool operator==(const PaymentLine&) const = default;
    // "sum" may be a number or a text holding one; anything else reads 0.
    static PaymentLine fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
    // "cash=12.5"
    QString toString() const;
};

}  // namespace quenla
