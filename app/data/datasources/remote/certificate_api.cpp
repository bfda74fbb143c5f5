/*
 * Looks up gift certificates at the back office and places holds on them. A lookup runs from
 * `find` through `fromAnswer` to `GiftCertificate::fromJson`, which refuses a balance or expiry
 * date of the wrong type. A code the back office does not know comes back as no value, other
 * failures as exceptions. A hold posts the body built by `holdRequest` and reads nothing from the
 * answer.
 */
#include "data/datasources/remote/certificate_api.h"

#include "core/errors/exceptions.h"
#include "core/network/path_segment.h"
#include "data/models/json_fields.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QJsonValue>

namespace quenla {

namespace {
// Any JSON value as text: a text as every outside text is read, a number or flag as JSON writes
// it, null or missing as the empty text, a list or map as compact JSON.
QString asText(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::String: return json::text(value, {});
    case QJsonValue::Null:
    case QJsonValue::Undefined: return {};
    case QJsonValue::Bool: return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    // The shortest digits that read back as the same double: 12.5 gives "12.5", with no trailing
    // zeros or rounding noise.
    case QJsonValue::Double: return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QJsonValue::Array: return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object: return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    }
    return {};
}
}  // namespace

GiftCertificate GiftCertificate::fromJson(const QJsonObject& map) {
    GiftCertificate certificate;
    certificate.code = asText(map.value(QStringLiteral("kod")));
    certificate.state = asText(map.value(QStringLiteral("sostoyanie")));
    const QJsonValue balance = map.value(QStringLiteral("ostatok"));
    // A missing balance leaves 0 and clears `hasBalance`, so a caller can tell it from a reported
    // 0. A null balance is present but no number, so it throws.
    if (balance.isDouble()) certificate.balance = balance.toDouble();
    else if (!balance.isUndefined()) throw FormatException(QStringLiteral("Certificate: the balance is not a number"));
    certificate.hasBalance = balance.isDouble();
    const QJsonValue validUntil = map.value(QStringLiteral("srok_do"));
    // Checked for its type and not kept: a missing date passes, a null one throws.
    if (!validUntil.isUndefined() && !validUntil.isString())
        throw FormatException(QStringLiteral("Certificate: the expiry date is not a text"));
    return certificate;
}

GiftCertificate CertificateApi::fromAnswer(const ApiResponse& answer) {
    const std::optional<QJsonValue> body = answer.value();
    if (!body || !body->isObject()) throw FormatException(QStringLiteral("Certificate: expected a map"));
    return GiftCertificate::fromJson(body->toObject());
}

QJsonObject CertificateApi::holdRequest(const QString& ticketUuid, const QString& code, money::Kopecks amount) {
    // QJsonObject keeps its keys sorted; the back office reads them by name.
    return QJsonObject{{QStringLiteral("kod"), code}, {QStringLiteral("ticketUuid"), ticketUuid},
                       {QStringLiteral("summa"), amount.amount()}};
}

QCoro::Task<std::optional<GiftCertificate>> CertificateApi::find(QString code) {
    // Built before the try, so a failure to make the path is never taken for a 404.
    const QString path = QStringLiteral("/certificates/") + pathSegment(code);
    ApiResponse response;
    try {
        response = co_await _client.get(path);
    } catch (const ApiError& error) {
        if (error.status() != 404) throw;
        // A 404 thrown as an error is put into the response, so it and one returned as a plain
        // answer leave by the same check below.
        response.status = 404;
    }
    if (response.status == 404) co_return std::nullopt;
    co_return fromAnswer(response);
}

QCoro::Task<void> CertificateApi::hold(QString ticketUuid, QString code, money::Kopecks amount) {
    co_await _client.post(QStringLiteral("/certificates/hold"), holdRequest(ticketUuid, code, amount));
}

}  // namespace quenla
