/*
 * Fetches the promotions and reads the answer strictly, as one list in which each element must be
 * a map.
 */
#include "data/datasources/remote/promotions_api.h"

#include "core/errors/exceptions.h"
#include "core/utils/json_readers.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace quenla {

QList<Promotion> PromotionsApi::readBody(const ApiResponse& answer) {
    const std::optional<QJsonValue> body = answer.value();
    // Tested before the array check, which would reject null. A body that gives no value at all is
    // an error, not an empty list.
    if (body && body->isNull()) return {};
    if (!body || !body->isArray()) throw FormatException(QStringLiteral("Expected a list of promotions"));
    QList<Promotion> promotions;
    for (const QJsonValue& element : body->toArray()) promotions.append(Promotion::fromJson(asJsonMap(element)));
    return promotions;
}

QCoro::Task<QList<Promotion>> PromotionsApi::list() {
    const QString path = QStringLiteral("/promotions");
    const ApiResponse response = co_await _client.get(path);
    co_return readBody(response);
}

}  // namespace quenla
