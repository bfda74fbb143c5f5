/*
 * Lists the QR orders of the back office and changes single orders: accept, link to a ticket,
 * reject, remove items. Each change method builds a path and a body and hands them to `change`,
 * which wraps `call` as the sending step and passes it to `sendChange` with a way to find out what
 * became of the request. For accepting and rejecting that way is `statusThere`, which looks the
 * order up through `orderThere` and `getOrders`; the other two simply repeat the request. Public
 * methods log a failure and rethrow it.
 */
#include "data/datasources/remote/qr_remote_datasource.h"

#include "core/errors/exceptions.h"
#include "core/network/change_road.h"
#include "core/network/path_segment.h"
#include "core/utils/json_readers.h"

#include <QJsonArray>
#include <QStringList>

namespace quenla {

namespace {

const QString kQrBase = QStringLiteral("/pos/qr-orders");

// `tail` brings its own slash: uuid "ab-1" with "/accept" gives "/pos/qr-orders/ab-1/accept". A
// uuid that `pathSegment` refuses throws here, inside the caller's try, so it is logged like any
// other failure.
QString qrOrderPath(const QString& uuid, const QString& tail) { return kQrBase + u'/' + pathSegment(uuid) + tail; }

// Used for the log line only: ids 3 and 7 give "[3, 7]", no ids give "[]".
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
    // Sent outside the try, so a failed request passes as it came. Only an answer that arrived but
    // cannot be read gets its status attached as the fate.
    const ApiResponse response = co_await _client.send(std::move(request));
    try {
        co_return asJsonMap(response.json());
    } catch (FormatException& unread) {
        // Answered 2xx: the change was made, though the answer cannot be read.
        unread.setFate(RequestFate::answeredWith(response.status));
        throw;
    }
}

QCoro::Task<std::optional<QrOrder>> QrRemoteDatasource::orderThere(QString uuid) {
    // Asks for the list without `since`, so the lookup is not narrowed, and takes the first order
    // with this uuid.
    auto reading = getOrders(std::nullopt);
    const QrOrdersResponse listed = co_await std::move(reading);
    for (const QrOrder& order : listed.orders)
        if (order.uuid == uuid) co_return order;
    co_return std::nullopt;
}

QCoro::Task<QJsonObject> QrRemoteDatasource::change(QString what, QByteArray method, QString path, std::optional<QJsonValue> body,
                                                    std::function<QCoro::Task<std::optional<QJsonObject>>()> readBack) {
    // Captures copies, since `send` may run twice and `call` moves from its arguments. It also
    // holds `this`, so the data source must outlive the change.
    const std::function<QCoro::Task<QJsonObject>()> send = [this, method, path, body] { return call(method, path, body); };
    // The repeat returns the second answer as a filled optional, so it never reports the change as
    // not made; if it fails, it throws.
    if (!readBack) readBack = [send]() -> QCoro::Task<std::optional<QJsonObject>> { co_return co_await send(); };
    // The order was listed a moment ago: a 404 for it is no refusal.
    Change<QJsonObject> sent{std::move(what), send, std::move(readBack), HeldThere::aMomentAgo};
    co_return co_await sendChange(std::move(sent), _log);
}

std::function<QCoro::Task<std::optional<QJsonObject>>()> QrRemoteDatasource::statusThere(QString uuid, QrOrderStatus set) {
    // A lambda coroutine keeps its captures in the closure and not in the coroutine frame, so the
    // returned function must stay alive until its task has finished.
    return [this, uuid, set]() -> QCoro::Task<std::optional<QJsonObject>> {
        auto reading = orderThere(uuid);
        const std::optional<QrOrder> order = co_await std::move(reading);
        // An order missing from the list proves nothing about the request, so this throws.
        // Returning nullopt would claim that the change was not made.
        if (!order) throw FormatException(QStringLiteral("QR order %1 is not listed").arg(uuid));
        // Set there: by this request or by another till, nothing tells which.
        if (order->status == set)
            throw AlikeThereException(QStringLiteral("QR order %1 is %2 now, here or at another till").arg(uuid, toWire(set)));
        // Still waiting, so the change did not happen. For an accept, a listed `accepted` has
        // already thrown above, `pending` ends here, and `rejected` goes on to the answer with
        // success false.
        if (order->status == QrOrderStatus::pending) co_return std::nullopt;
        // Ended otherwise there (at another till, by its guest): what the answer would have said.
        co_return QJsonObject{{QStringLiteral("success"), false}, {QStringLiteral("message"), QStringLiteral("Order is ") + toWire(order->status)}};
    };
}

QCoro::Task<QrOrdersResponse> QrRemoteDatasource::getOrders(std::optional<QString> since) {
    try {
        QUrlQuery query;
        if (since) query.addQueryItem(QStringLiteral("since"), *since);
        _log.debug(QStringLiteral("Fetching QR orders") + (since ? QStringLiteral(" since ") + *since : QString()));
        const ApiResponse response = co_await _client.get(kQrBase, query);
        co_return QrOrdersResponse::fromJson(asJsonMap(response.json()));
    } catch (...) {
        // This also runs when the list is fetched as a read-back, so a failed accept or reject can
        // leave this line in the log before its own.
        _log.error(QStringLiteral("Failed to fetch QR orders: ") + describeError(std::current_exception()));
        throw;
    }
}

QCoro::Task<QJsonObject> QrRemoteDatasource::acceptOrder(QString uuid) {
    try {
        _log.debug(QStringLiteral("Accepting QR order: ") + uuid);
        auto accepting = change(QStringLiteral("QR order %1 accept").arg(uuid), "PATCH", qrOrderPath(uuid, QStringLiteral("/accept")),
                                std::nullopt, statusThere(uuid, QrOrderStatus::accepted));
        co_return co_await std::move(accepting);
    } catch (...) {
        _log.error(QStringLiteral("Failed to accept QR order %1: %2").arg(uuid, describeError(std::current_exception())));
        throw;
    }
}

// Sends the status "accepted" together with the ticket id. `statusThere` would not do as the
// read-back: it compares only the status, and an order listed as accepted says nothing about its
// link.
QCoro::Task<QJsonObject> QrRemoteDatasource::updateOrderStatus(QString uuid, qint64 ticketId) {
    try {
        _log.debug(QStringLiteral("Updating QR order %1 status to: accepted").arg(uuid));
        const QJsonObject body{{QStringLiteral("status"), QStringLiteral("accepted")}, {QStringLiteral("ticketId"), ticketId}};
        // It sets the link: sent again it changes nothing more, so the repeat tells.
        auto linking = change(QStringLiteral("QR order %1 link").arg(uuid), "PATCH", qrOrderPath(uuid, QStringLiteral("/status")),
                              QJsonValue(body), {});
        co_return co_await std::move(linking);
    } catch (...) {
        _log.error(QStringLiteral("Failed to update QR order %1 status: %2").arg(uuid, describeError(std::current_exception())));
        throw;
    }
}

QCoro::Task<QJsonObject> QrRemoteDatasource::rejectOrder(QString uuid, std::optional<QString> reason) {
    try {
        _log.debug(QStringLiteral("Rejecting QR order: ") + uuid);
        // The key is present in any case: no reason is sent as null, while an empty text is sent
        // as "".
        const QJsonObject body{{QStringLiteral("reason"), reason ? QJsonValue(*reason) : QJsonValue(QJsonValue::Null)}};
        auto rejecting = change(QStringLiteral("QR order %1 reject").arg(uuid), "PATCH", qrOrderPath(uuid, QStringLiteral("/reject")),
                                QJsonValue(body), statusThere(uuid, QrOrderStatus::rejected));
        co_return co_await std::move(rejecting);
    } catch (...) {
        _log.error(QStringLiteral("Failed to reject QR order %1: %2").arg(uuid, describeError(std::current_exception())));
        throw;
    }
}

QCoro::Task<QJsonObject> QrRemoteDatasource::rejectAddedItems(QString uuid, QList<qint64> itemIds) {
    try {
        _log.debug(QStringLiteral("Rejecting added items for QR order: %1, items: %2").arg(uuid, qrIdList(itemIds)));
        QJsonArray ids;
        // No ids still make a request, with `{"itemIds": []}`. The order's status does not show
        // which items are left, which is why `change` gets no read-back here.
        for (qint64 id : itemIds) ids.append(id);
        const QJsonObject body{{QStringLiteral("itemIds"), ids}};
        // Removing them again removes nothing more: the repeat tells.
        auto removing = change(QStringLiteral("QR order %1 items removal").arg(uuid), "DELETE", qrOrderPath(uuid, QStringLiteral("/items")),
                               QJsonValue(body), {});
        co_return co_await std::move(removing);
    } catch (...) {
        _log.error(QStringLiteral("Failed to reject added items for QR order %1: %2")
                       .arg(uuid, describeError(std::current_exception())));
        throw;
    }
}

}  // namespace quenla
