#include "data/datasources/remote/remote_answer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariant>

namespace quenla::remote {

QCoro::Task<Outcome> send(ApiClient& client, ApiRequest request) {
    Outcome outcome;
    try {
        outcome.response = co_await client.send(std::move(request));
    } catch (const ApiError& e) {
        outcome.error = e;
    } catch (...) {
        outcome.other = std::current_exception();
    }
    co_return outcome;
}

QCoro::Task<Outcome> post(ApiClient& client, const QString& path, std::optional<QJsonValue> body) {
    ApiRequest request;
    request.method = "POST";
    request.path = path;
    request.body = std::move(body);
    return send(client, std::move(request));
}

QString jsonValueText(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::String: return value.toString();
    case QJsonValue::Bool: return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const QVariant variant = value.toVariant();
        return variant.typeId() == QMetaType::LongLong ? QString::number(variant.toLongLong())
                                                       : QString::number(value.toDouble(), 'g', 17);
    }
    case QJsonValue::Array: return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object: return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Null:
    case QJsonValue::Undefined: break;
    }
    return {};
}

void logFailure(const Logger& log, const QString& what, const ApiError& error, bool withBody) {
    log.error(what + QStringLiteral(" failed - ") + error.message());
    const std::optional<int> status = error.status();
    if (!status) return;
    QString line = QStringLiteral("Response status: %1").arg(*status);
    if (withBody && error.response()) line += QStringLiteral(", body: ") + QString::fromUtf8(error.response()->body.left(2000));
    log.error(line);
}

FailureTexts restTexts(const QString& notFound, const QString& conflict) {
    FailureTexts texts;
    texts.lost = QStringLiteral("Network error: %1");
    texts.byStatus.insert(404, notFound + QStringLiteral("%1"));
    if (!conflict.isEmpty()) texts.byStatus.insert(409, conflict + QStringLiteral("%1"));
    return texts;
}

}  // namespace quenla::remote
