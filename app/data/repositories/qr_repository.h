#pragma once

#include "core/utils/logger.h"
#include "data/datasources/remote/qr_remote_datasource.h"

#include <QCoroTask>

#include <optional>

namespace quenla {

// The QR orders for the state holder. Actions are true only when the answer's "success" is
// the JSON value true. Failures are logged and rethrown unchanged.
class QrRepository {
public:
    explicit QrRepository(QrRemoteDatasource& source, Logger log = Logger(QStringLiteral("QrRepository")))
        : _source(source), _log(std::move(log)) {}
    virtual ~QrRepository() = default;

    [[nodiscard]] virtual QCoro::Task<QList<QrOrder>> getOrders(std::optional<QString> since);
    [[nodiscard]] virtual QCoro::Task<bool> acceptOrder(QString uuid);
    [[nodiscard]] virtual QCoro::Task<bool> updateOrderStatus(QString uuid, qint64 ticketId);
    [[nodiscard]] virtual QCoro::Task<bool> rejectOrder(QString uuid, std::optional<QString> reason);
    [[nodiscard]] virtual QCoro::Task<bool> rejectAddedItems(QString uuid, QList<qint64> itemIds);

    // True exactly for {"success": true}.
    static bool succeeded(const QJsonObject& answer);

private:
    QrRemoteDatasource& _source;
    Logger _log;
};

}  // namespace quenla
