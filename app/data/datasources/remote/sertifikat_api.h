#pragma once

#include "core/network/api_client.h"
#include "core/utils/kopecks.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace quenla {

// A gift certificate as the back office reports it; the till keeps none of its own.
struct SertifikatNaKasse {
    QString kod;
    // The balance as reported; compared with a tolerance, not rounded.
    double ostatok = 0;
    QString sostoyanie;

    // The only state in which a certificate can pay.
    bool dejstvuet() const { return sostoyanie == u"dejstvuet"; }
    bool operator==(const SertifikatNaKasse&) const = default;

    // "kod" and "sostoyanie" take any value as text (missing: empty), "ostatok" a number
    // (missing: 0). An "ostatok" that is not a number, or a "srok_do" that is not text, throws
    // FormatException.
    static SertifikatNaKasse izJson(const QJsonObject& map);
};

// Gift certificates, through the shared REST client's connection.
class SertifikatApi {
public:
    explicit SertifikatApi(ApiClient& client) : _client(client) {}
    virtual ~SertifikatApi() = default;

    // GET "/certificates/<code>" (the code as one path segment): the certificate, or none on a
    // 404. The answer must be a map; every other failure throws as the client raised it.
    [[nodiscard]] virtual QCoro::Task<std::optional<SertifikatNaKasse>> najti(QString kod);
    // POST "/certificates/hold" with the hold request; any successful answer counts.
    [[nodiscard]] virtual QCoro::Task<void> zarezervirovat(QString ticketUuid, QString kod, money::Kopecks summa);

    // {"kod", "ticketUuid", "summa"}: the kod as the back office returned it, the amount as a number.
    static QJsonObject zaprosRezerva(const QString& ticketUuid, const QString& kod, money::Kopecks summa);
    // A lookup's answer body; throws FormatException when it is not a readable certificate.
    static SertifikatNaKasse izOtveta(const QByteArray& body);

private:
    ApiClient& _client;
};

}  // namespace quenla
