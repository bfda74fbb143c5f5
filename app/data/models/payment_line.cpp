/*
 * Converts a payment part from JSON to its struct and back, reading the amount by way of text and
 * writing it as a number.
 */
#include "data/models/payment_line.h"

#include "data/models/json_fields.h"

#include <QLocale>

namespace quenla {

PaymentLine PaymentLine::fromJson(const QJsonObject& json) {
    PaymentLine out;
    out.payType = json::textForm(json.value(QLatin1String("payType")));
    bool ok = false;
    // Trimmed, so " 12.5 " reads as 12.5 too.
    const double sum = json::textForm(json.value(QLatin1String("sum"))).trimmed().toDouble(&ok);
    out.sum = ok ? sum : 0.0;
    return out;
}

QJsonObject PaymentLine::toJson() const {
    return {{QStringLiteral("payType"), payType}, {QStringLiteral("sum"), sum}};
}

QString PaymentLine::toString() const {
    return payType + u'=' + QString::number(sum, 'g', QLocale::FloatingPointShortest);
}

}  // namespace quenla
