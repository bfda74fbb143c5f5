/*
 * Looks up gift certificates and places holds on them over the shared REST client. A lookup runs
 * from najti through izOtveta, which insists on a JSON object, to izJson, which reads the fields;
 * a body of another form ends in a FormatException. A hold builds its body in zaprosRezerva and
 * ignores what the answer contains. The client is held by reference, so it must outlive this
 * object and its running tasks.
 */
#include "data/datasources/remote/sertifikat_api.h"

#include "core/errors/exceptions.h"
#include "core/network/path_segment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QJsonValue>

namespace quenla {

namespace {
// Any JSON value as text: a text as it is, a number or flag as JSON writes it, null or missing
// as the empty text, a list or map as compact JSON.
QString kakTekst(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::String: return value.toString();
    case QJsonValue::Null:
    case QJsonValue::Undefined: return {};
    case QJsonValue::Bool: return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    // The shortest digits that read back as the same double: 12.50 becomes "12.5" and 7.0 becomes
    // "7".
    case QJsonValue::Double: return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QJsonValue::Array: return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object: return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    }
    return {};
}
}  // namespace

SertifikatNaKasse SertifikatNaKasse::izJson(const QJsonObject& map) {
    SertifikatNaKasse sertifikat;
    sertifikat.kod = kakTekst(map.value(QStringLiteral("kod")));
    sertifikat.sostoyanie = kakTekst(map.value(QStringLiteral("sostoyanie")));
    const QJsonValue ostatok = map.value(QStringLiteral("ostatok"));
    // Only a missing key keeps the default 0. A JSON null is neither a number nor undefined, so it
    // throws.
    if (ostatok.isDouble()) sertifikat.ostatok = ostatok.toDouble();
    else if (!ostatok.isUndefined()) throw FormatException(QStringLiteral("Certificate: the balance is not a number"));
    // The expiry date is checked but not kept, and a null one throws too.
    const QJsonValue srokDo = map.value(QStringLiteral("srok_do"));
    if (!srokDo.isUndefined() && !srokDo.isString())
        throw FormatException(QStringLiteral("Certificate: the expiry date is not a text"));
    return sertifikat;
}

SertifikatNaKasse SertifikatApi::izOtveta(const QByteArray& body) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw FormatException(QStringLiteral("Certificate: expected a map"));
    return SertifikatNaKasse::izJson(document.object());
}

QJsonObject SertifikatApi::zaprosRezerva(const QString& ticketUuid, const QString& kod, money::Kopecks summa) {
    // QJsonObject keeps its keys sorted; the back office reads them by name.
    return QJsonObject{{QStringLiteral("kod"), kod}, {QStringLiteral("ticketUuid"), ticketUuid},
                       {QStringLiteral("summa"), summa.amount()}};
}

// The code is taken by value so that the coroutine owns it across the co_await.
QCoro::Task<std::optional<SertifikatNaKasse>> SertifikatApi::najti(QString kod) {
    const QString path = QStringLiteral("/certificates/") + pathSegment(kod);
    ApiResponse response;
    try {
        response = co_await _client.get(path);
    } catch (const ApiError& error) {
        // A 404 raised as an error becomes a plain status, so it meets the same check below as a
        // 404 returned as a response.
        if (error.status() != 404) throw;
        response.status = 404;
    }
    if (response.status == 404) co_return std::nullopt;
    co_return izOtveta(response.body);
}

QCoro::Task<void> SertifikatApi::zarezervirovat(QString ticketUuid, QString kod, money::Kopecks summa) {
    co_await _client.post(QStringLiteral("/certificates/hold"), zaprosRezerva(ticketUuid, kod, summa));
}

}  // namespace quenla
