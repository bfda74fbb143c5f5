#include "data/datasources/remote/qr_remote_datasource.h"

#include "core/errors/exceptions.h"
#include "core/network/path_segment.h"
#include "core/utils/json_readers.h"

#include <QJsonArray>
#include <QStringList>

namespace quenla {

namespace {

const QString kQrBase = QStringLiteral("/pos/qr-orders");

QString qrOrderPath(const QString& uuid, const QString& tail) { return kQrBase + u'/' + pathSegment(uuid) + tail; }

QString qrIdList(const QList<qint64>& ids) {
    QStringList parts;
    for (qint64 id : ids) parts << QString::number(id);
    return u'[' + parts.join(QStringLiteral(", ")) + u']';
}

}  // namespace

QCoro::Task<QJsonObject> QrRemoteDatasource::call(QByteArray method, QString path, std::optional<QJsonValue> body) {
    ApiRequest request;
    request.method = std::move(method);
    request.path = std::move(path);
    request.body = std::move(body);
    const ApiResponse response = co_await _client.send(std::move(request));
    co_return asJsonMap(response.json());
}

QCoro::Task<QrOrdersResponse> QrRemoteDatasource::getOrders(std::optional<QString> since) {
    try {
        QUrlQuery query;
        if (since) query.addQueryItem(QStringLiteral("since"), *since);
        _log.debug(QStringLiteral("Fetching QR orders") + (since ? QStringLiteral(" since ") + *since : QString()));
        const ApiResponse response = co_await _client.get(kQrBase, query);
        co_return QrOrdersResponse::fromJson(asJsonMap(response.json()));
    } catch (...) {
        _log.error(QStringLiteral("Failed to fetch QR orders: ") + describeError(std::current_exception()));
        throw;
    }
}

QCoro::Task<QJsonObject> QrRemoteDatasource::acceptOrder(QString uuid) {
    try {
        _log.debug(QStringLiteral("Accepting QR order: ") + uuid);
        co_return co_await call("PATCH", qrOrderPath(uuid, QStringLiteral("/accept")), std::nullopt);
    } catch (...) {
        _log.error(QStringLiteral("Failed to accept QR order %1: %2").arg(uuid, describeError(std::current_exception())));
        throw;
    }
}

QCoro::Task<QJsonObject> QrRemoteDatasource::updateOrderStatus(QString uuid, qint64 ticketId) {
    try {
        _log.debug(QStringLiteral("Updating QR order %1 status to: accepted").arg(uuid));
        const QJsonObject body{{QStringLiteral("status"), QStringLiteral("accepted")}, {QStringLiteral("ticketId"), ticketId}};
        co_return co_await call("PATCH", qrOrderPath(uuid, QStringLiteral("/status")), QJsonValue(body));
    } catch (...) {
        _log.error(QStringLiteral("Failed to update QR order %1 status: %2").arg(uuid, describeError(std::current_exception())));
        throw;
    }
}

QCoro::Task<QJsonObject> QrRemoteDatasource::rejectOrder(QString uuid, std::optional<QString> reason) {
    try {
        _log.debug(QStringLiteral("Rejecting QR order: ") + uuid);
        const QJsonObject body{{QStringLiteral("reason"), reason ? QJsonValue(*reason) : QJsonValue(QJsonValue::Null)}};
        co_return co_await call("PATCH", qrOrderPath(uuid, QStringLiteral("/reject")), QJsonValue(body));
    } catch (...) {
        _log.error(QStringLiteral("Failed to reject QR order %1: %2").arg(uuid, describeError(std::current_exception())));
        throw;
    }
}

QCoro::Task<QJsonObject> QrRemoteDatasource::rejectAddedItems(QString uuid, QList<qint64> itemIds) {
    try {
        _log.debug(QStringLiteral("Rejecting added items for QR order: %1, items: %2").arg(uuid, qrIdList(itemIds)));
        QJsonArray ids;
        for (qint64 id : itemIds) ids.append(id);
        const QJsonObject body{{QStringLiteral("itemIds"), ids}};
        co_return co_await call("DELETE", qrOrderPath(uuid, QStringLiteral("/items")), QJsonValue(body));
    } catch (...) {
        _log.error(QStringLiteral("Failed to reject added items for QR order %1: %2")
                       .arg(uuid, describeError(std::current_exception())));
        throw;
    }
}

}  // namespace quenla
