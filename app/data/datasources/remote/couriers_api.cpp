/*
 * Reads the courier list and sends two kinds of change for an order: who carries it and how far
 * its delivery has got. Both changes go through one private helper, which wraps the PATCH in a
 * repeatable change and awaits its outcome. Nothing is kept between calls except the client
 * reference, so the client must outlive every task started here.
 */
#include "data/datasources/remote/couriers_api.h"

#include "core/errors/exceptions.h"
#include "core/network/change_road.h"
#include "core/network/path_segment.h"
#include "core/utils/json_readers.h"
#include "data/models/json_fields.h"

#include <QJsonArray>

namespace quenla {

namespace {
const Logger kCouriersApiLog(QStringLiteral("CouriersApi"));
}  // namespace

Courier Courier::fromJson(const QJsonObject& json) {
    Courier courier;
    // A fractional id is cut, so 7.9 gives 7; only an id that yields no number rejects the
    // courier.
    const std::optional<qint64> id = json::read(json, "id", json::truncated);
    if (!id) throw FormatException(QStringLiteral("A courier without a numeric \"id\""));
    courier.id = *id;
    courier.name = json::read(json, "imya", json::textForm).value_or(QString());
    return courier;
}

QCoro::Task<QList<Courier>> CouriersApi::list() {
    const ApiResponse response = co_await _client.get(QStringLiteral("/couriers"));
    QList<Courier> couriers;
    if (response.body.trimmed().isEmpty()) co_return couriers;
    const QJsonValue body = response.json();
    if (body.isNull()) co_return couriers;
    if (!body.isArray()) throw FormatException(QStringLiteral("Expected a list of couriers but got ") + jsonTypeName(body));
    // One bad element throws and fails the whole list; no partial list is returned.
    for (const QJsonValue& element : body.toArray()) couriers.append(Courier::fromJson(asJsonMap(element)));
    co_return couriers;
}

QCoro::Task<void> CouriersApi::assign(QString orderUuid, std::optional<qint64> courierId) {
    // Without a courier the key is still sent, with an explicit null, instead of being left out.
    const QJsonObject body{{QStringLiteral("kurerId"), courierId ? QJsonValue(*courierId) : QJsonValue(QJsonValue::Null)}};
    auto patching = patch(QStringLiteral("Courier of order ") + orderUuid, QStringLiteral("/couriers/order/") + pathSegment(orderUuid), body);
    co_await std::move(patching);
}

QCoro::Task<void> CouriersApi::advance(QString orderUuid, QString status) {
    const QJsonObject body{{QStringLiteral("status"), status}};
    auto patching = patch(QStringLiteral("Delivery status of order ") + orderUuid,
                          QStringLiteral("/couriers/order/") + pathSegment(orderUuid) + QStringLiteral("/status"), body);
    co_await std::move(patching);
}

QCoro::Task<void> CouriersApi::patch(QString what, QString path, QJsonObject body) {
    // Each sets a state: sent again it changes nothing more, so the repeat tells. The order was
    // listed a moment ago: a 404 for it is no refusal.
    const std::function<QCoro::Task<Made>()> send = [this, path, body]() -> QCoro::Task<Made> {
        // The answer's body is dropped; finishing without an exception is what counts as made.
        co_await _client.patch(path, body);
        co_return Made{};
    };
    Change<Made> change = repeatedChange(std::move(what), send, HeldThere::aMomentAgo);
    co_await sendChange(std::move(change), kCouriersApiLog);
}

}  // namespace quenla
