#pragma once

#include "core/network/api_client.h"
#include "core/utils/logger.h"
#include "data/models/qr_order.h"

#include <QCoroTask>
#include <QJsonObject>

#include <functional>
#include <optional>

namespace quenla {

// The QR and web-site orders of the back office ("/pos/qr-orders"). Every order uuid is one
// encoded path segment. Each failure is logged and rethrown as it came; an answer body that is
// no JSON object throws FormatException. A change whose answer may hide it made is read back
// from the order list (the link and a removal of items by their repeat), never sent blind again.
class QrRemoteDatasource {
public:
    explicit QrRemoteDatasource(ApiClient& client, Logger log = Logger(QStringLiteral("QrRemoteDatasource")))
        : _client(client), _log(std::move(log)) {}
    virtual ~QrRemoteDatasource() = default;

    // GET, with the query "since" only when given.
    [[nodiscard]] virtual QCoro::Task<QrOrdersResponse> getOrders(std::optional<QString> since);
    // PATCH ".../<uuid>/accept", no body.
    [[nodiscard]] virtual QCoro::Task<QJsonObject> acceptOrder(QString uuid);
    // PATCH ".../<uuid>/status" {"status": "accepted", "ticketId"}: links the order to the ticket.
    [[nodiscard]] virtual QCoro::Task<QJsonObject> updateOrderStatus(QString uuid, qint64 ticketId);
    // PATCH ".../<uuid>/reject" {"reason": text or null}.
    [[nodiscard]] virtual QCoro::Task<QJsonObject> rejectOrder(QString uuid, std::optional<QString> reason);
    // DELETE ".../<uuid>/items" {"itemIds": [...]}.
    [[nodiscard]] virtual QCoro::Task<QJsonObject> rejectAddedItems(QString uuid, QList<qint64> itemIds);

private:
    // One request; a 2xx whose body is no JSON object throws FormatException carrying its status.
    QCoro::Task<QJsonObject> call(QByteArray method, QString path, std::optional<QJsonValue> body);
    // The order as the list holds it now; none when it is not listed.
    QCoro::Task<std::optional<QrOrder>> orderThere(QString uuid);
    // A change of the order on the one road: an answer that may hide it made is read back by
    // `readBack` (the order as listed), or by a repeat when there is none.
    QCoro::Task<QJsonObject> change(QString what, QByteArray method, QString path, std::optional<QJsonValue> body,
                                    std::function<QCoro::Task<std::optional<QJsonObject>>()> readBack);
    // The read-back of a status change: done when the order is listed in `set`, not made while it
    // waits, ended otherwise (success false) in any other status.
    std::function<QCoro::Task<std::optional<QJsonObject>>()> statusThere(QString uuid, QrOrderStatus set);

    ApiClient& _client;
    Logger _log;
};

}  // namespace quenla
