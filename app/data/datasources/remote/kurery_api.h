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
struct KurerKassy {
    qint64 id = 0;
    QString imya;

    bool operator==(const KurerKassy&) const = default;
    // "id" must be a number (cut to an integer); "imya" any value, as text; missing → empty.
    static KurerKassy fromJson(const QJsonObject& json);
};

// Wire states of a delivery ("dostavka_status").
inline const QString kDostavkaNaznachen = QStringLiteral("naznachen");
inline const QString kDostavkaVPuti = QStringLiteral("v_puti");
inline const QString kDostavkaDostavlen = QStringLiteral("dostavlen");

// GET "/couriers", PATCH "/couriers/order/<uuid>" and ".../status". Failures come as the HTTP
// client's errors and are not caught here.
class KureryApi {
public:
    explicit KureryApi(ApiClient& client) : _client(client) {}
    virtual ~KureryApi() = default;

    // The couriers in the answer's order; a null or empty answer is an empty list.
    [[nodiscard]] virtual QCoro::Task<QList<KurerKassy>> spisok();
    // {"kurerId": id or null}.
    [[nodiscard]] virtual QCoro::Task<void> naznachit(QString orderUuid, std::optional<qint64> kurerId);
    // {"status": state}.
    [[nodiscard]] virtual QCoro::Task<void> hod(QString orderUuid, QString status);

private:
    ApiClient& _client;
};

}  // namespace quenla
