/*
 * Lists the couriers and sends two changes for an order: which courier carries it and what state
 * the delivery is in. The list is checked strictly while it is read, and the answers to the
 * changes are ignored.
 */
#include "data/datasources/remote/kurery_api.h"

#include "core/errors/exceptions.h"
#include "core/network/path_segment.h"
#include "core/utils/json_readers.h"
#include "data/models/json_fields.h"

#include <QJsonArray>

namespace quenla {

KurerKassy KurerKassy::fromJson(const QJsonObject& json) {
    KurerKassy kurer;
    const std::optional<qint64> id = json::read(json, "id", json::truncated);
    // The id is the only required field, since naznachit refers to a courier by it alone.
    if (!id) throw FormatException(QStringLiteral("A courier without a numeric \"id\""));
    kurer.id = *id;
    kurer.imya = json::read(json, "imya", json::textForm).value_or(QString());
    return kurer;
}

QCoro::Task<QList<KurerKassy>> KureryApi::spisok() {
    const ApiResponse response = co_await _client.get(QStringLiteral("/couriers"));
    QList<KurerKassy> couriers;
    if (response.body.trimmed().isEmpty()) co_return couriers;
    const QJsonValue body = response.json();
    if (body.isNull()) co_return couriers;
    if (!body.isArray()) throw FormatException(QStringLiteral("Expected a list of couriers but got ") + jsonTypeName(body));
    // An exception from one element leaves the coroutine, so a single courier without an id fails
    // the whole list.
    for (const QJsonValue& element : body.toArray()) couriers.append(KurerKassy::fromJson(asJsonMap(element)));
    co_return couriers;
}

QCoro::Task<void> KureryApi::naznachit(QString orderUuid, std::optional<qint64> kurerId) {
    // Unassigning is an explicit null, not a missing field: id 12 gives {"kurerId": 12} and no id
    // gives {"kurerId": null}.
    const QJsonObject body{{QStringLiteral("kurerId"), kurerId ? QJsonValue(*kurerId) : QJsonValue(QJsonValue::Null)}};
    co_await _client.patch(QStringLiteral("/couriers/order/") + pathSegment(orderUuid), body);
}

QCoro::Task<void> KureryApi::hod(QString orderUuid, QString status) {
    const QJsonObject body{{QStringLiteral("status"), status}};
    co_await _client.patch(QStringLiteral("/couriers/order/") + pathSegment(orderUuid) + QStringLiteral("/status"), body);
}

}  // namespace quenla
