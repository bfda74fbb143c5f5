/*
 * Condenses an answer's "kasy" list into one state: whether it is known, whether the list has
 * entries, and the fewest minutes left among them.
 */
#include "data/models/oflajn_prro_stan.h"

#include "core/errors/exceptions.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace quenla {

OflajnPrroStan OflajnPrroStan::zJson(const QJsonObject& json) {
    const QJsonValue kasyValue = json.value(QStringLiteral("kasy"));
    QJsonArray kasy;
    if (kasyValue.isArray()) kasy = kasyValue.toArray();
    else if (!kasyValue.isUndefined() && !kasyValue.isNull())
        throw FormatException(QStringLiteral("Expected a list under \"kasy\""));

    OflajnPrroStan stan;
    const QJsonValue izvestno = json.value(QStringLiteral("izvestno"));
    stan.izvestno = izvestno.isBool() && izvestno.toBool();
    stan.oflajn = !kasy.isEmpty();
    for (const QJsonValue& kasa : kasy) {
        // An entry without a finite number of minutes is passed over here, yet still counts toward
        // oflajn, which asks only whether the list is empty.
        if (!kasa.isObject()) continue;
        const QJsonValue minutes = kasa.toObject().value(QStringLiteral("zalyshylosHvylyn"));
        if (!minutes.isDouble() || !std::isfinite(minutes.toDouble())) continue;
        const auto truncated = static_cast<qint64>(std::trunc(minutes.toDouble()));
        // Cut toward zero, then the smallest wins: 12.9 and 7.5 give 7.
        stan.zalyshylosHvylyn = stan.zalyshylosHvylyn ? std::min(*stan.zalyshylosHvylyn, truncated) : truncated;
    }
    return stan;
}

}  // namespace quenla
