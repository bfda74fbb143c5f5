#pragma once

#include "core/network/api_client.h"
#include "core/utils/kopecks.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace quenla {

// A gift certificate as the back office reports it; the till keeps none of its own.
struct GiftCertificate {
    QString code;
    // The balance as reported; compared with a tolerance, not rounded.
    double balance = 0;
    QString state;
    // Whether the answer gave a balance at all ("ostatok" missing reads as 0).
    bool hasBalance = true;

    // The only state in which a certificate can pay.
    bool isValid() const { return state == u"dejstvuet"; }
    // It can pay `amount`: it is valid and the amount is not above its balance plus 0.0001.
    bool covers(money::Kopecks amount) const { return isValid() && amount.amount() <= balance + 0.0001; }
    bool operator==(const GiftCertificate&) const = default;

    // "kod" and "sostoyanie" take any value as text (missing: empty), "ostatok" a number
    // (missing: 0, and no balance given). An "ostatok" that is not a number, or a "srok_do"
    // that is not text, throws FormatException.
    static GiftCertificate fromJson(const QJsonObject& map);
};

// Gift certificates, through the shared REST client's connection.
class CertificateApi {
public:
    explicit CertificateApi(ApiClient& client) : _client(client) {}
    virtual ~CertificateApi() = default;

    // GET "/certificates/<code>" (the code as one path segment): the certificate, or none on a
    // 404. The answer must be a map; every other failure throws as the client raised it.
    [[nodiscard]] virtual QCoro::Task<std::optional<GiftCertificate>> find(QString code);
    // POST "/certificates/hold" with the hold request; any successful answer counts.
    [[nodiscard]] virtual QCoro::Task<void> hold(QString ticketUuid, QString code, money::Kopecks amount);

    // {"kod", "ticketUuid", "summa"}: the code as the back office returned it, the amount as a number.
    static QJsonObject holdRequest(const QString& ticketUuid, const QString& code, money::Kopecks amount);
    // A lookup's answer body; throws FormatException when it is not a readable certificate.
    static GiftCertificate fromAnswer(const ApiResponse& answer);
    static GiftCertificate fromAnswer(const QByteArray& body) { return fromAnswer(ApiResponse{200, body, {}}); }

private:
    ApiClient& _client;
};

}  // namespace quenla
