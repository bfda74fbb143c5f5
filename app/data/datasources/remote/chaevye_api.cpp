/*
 * Records tips at the back office and totals those of one ticket. Recording posts the body from
 * `zaprosChaevyh`; totalling fetches the ticket's tips and hands the raw body to `itogIzOtveta`,
 * which adds them up as integer kopecks.
 */
#include "data/datasources/remote/chaevye_api.h"

#include "core/errors/exceptions.h"
#include "core/network/path_segment.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace quenla {

QJsonObject ChaevyeApi::zaprosChaevyh(qint64 ticketId, const QString& sposob, money::Kopecks summa) {
    return QJsonObject{{QStringLiteral("ticketId"), ticketId}, {QStringLiteral("summa"), summa.amount()},
                       {QStringLiteral("sposob"), sposob}};
}

money::Kopecks ChaevyeApi::itogIzOtveta(const QByteArray& body) {
    // No body and a bare null both mean no tips: the total is zero, not an error.
    if (body.trimmed().isEmpty() || body.trimmed() == "null") return {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) throw FormatException(QStringLiteral("Tips: the answer is not JSON"));
    if (!document.isArray()) throw FormatException(QStringLiteral("Tips: expected a list"));
    money::Kopecks itog;
    for (const QJsonValue& tip : document.array()) {
        if (!tip.isObject()) throw FormatException(QStringLiteral("Tips: an entry is not a map"));
        const QJsonValue summa = tip.toObject().value(QStringLiteral("summa"));
        // An entry without an amount adds nothing, while a null amount goes on to the check below
        // and throws. So amounts 100, missing and 50 total 150.
        if (summa.isUndefined()) continue;
        if (!summa.isDouble()) throw FormatException(QStringLiteral("Tips: an amount is not a number"));
        const std::optional<money::Kopecks> kopecks = money::Kopecks::fromAmount(summa.toDouble());
        // Empty both when the amount does not fit into kopecks and when the sum would overflow.
        // Either one fails the whole total, so a partial sum is never returned.
        const std::optional<qint64> sum = kopecks ? money::checkedAdd(itog.value, kopecks->value) : std::nullopt;
        if (!sum) throw FormatException(QStringLiteral("Tips: an amount is out of range"));
        itog.value = *sum;
    }
    return itog;
}

QCoro::Task<void> ChaevyeApi::zapisat(qint64 ticketId, QString sposob, money::Kopecks summa) {
    co_await _client.post(QStringLiteral("/tips"), zaprosChaevyh(ticketId, sposob, summa));
}

QCoro::Task<money::Kopecks> ChaevyeApi::itogCheka(qint64 ticketId) {
    const ApiResponse response = co_await _client.get(QStringLiteral("/tips/ticket/") + pathSegment(ticketId));
    co_return itogIzOtveta(response.body);
}

}  // namespace quenla
