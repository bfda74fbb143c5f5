#pragma once

// The institution's own couriers and the delivery of QR and site orders they carry.

#include "core/network/api_client.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace quenla {

// One courier of the institution.
struct Courier {
    qint64 id = 0;
    QString name;

    bool operator==(const Courier&) const = default;
    // "id" must be a number (cut to an integer); "imya" any value, as text; missing → empty.
    static Courier fromJson(const QJsonObject& json);
};

// Wire states of a delivery ("dostavka_status").
inline const QString kDeliveryAssigned = QStringLiteral("naznachen");
inline const QString kDeliveryOnTheWay = QStringLiteral("v_puti");
inline const QString kDeliveryDelivered = QStringLiteral("dostavlen");

// GET "/couriers", PATCH "/couriers/order/<uuid>" and ".../status". Failures come as the HTTP
// client's errors and are not caught here; a PATCH whose answer may hide it made is sent once
// more (it sets a state), and a repeat that cannot tell throws OutcomeUnknownException.
class CouriersApi {
public:
    explicit CouriersApi(ApiClient& client) : _client(client) {}
    virtual ~CouriersApi() = default;

    // The couriers in the answer's order; a null or empty answer is an empty list.
    [[nodiscard]] virtual QCoro::Task<QList<Courier>> list();
    // {"kurerId": id or null}.
    [[nodiscard]] virtual QCoro::Task<void> assign(QString orderUuid, std::optional<qint64> courierId);
    // {"status": state}.
    [[nodiscard]] virtual QCoro::Task<void> advance(QString orderUuid, QString status);

private:
    QCoro::Task<void> patch(QString what, QString path, QJsonObject body);

    ApiClient& _client;
};

}  // namespace quenla
