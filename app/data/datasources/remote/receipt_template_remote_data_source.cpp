#include "data/datasources/remote/receipt_template_remote_data_source.h"

#include "core/errors/exceptions.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace quenla {

ReceiptTemplates ReceiptTemplateRemoteDataSourceImpl::readBody(const QByteArray& body) {
    if (body.trimmed().isEmpty()) return ReceiptTemplates::fromJson(QJsonValue(QJsonValue::Null));
    // Wrapped in a list, so that a bare number, text or null parses as well.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson("[" + body + "]", &error);
    if (error.error != QJsonParseError::NoError || document.array().size() != 1)
        throw FormatException(QStringLiteral("The receipt templates answer is not JSON"));
    return ReceiptTemplates::fromJson(document.array().first());
}

QCoro::Task<ReceiptTemplates> ReceiptTemplateRemoteDataSourceImpl::getTemplates() {
    const QString path = QStringLiteral("/receipt-templates");
    const ApiResponse response = co_await _client.get(path);
    _log.debug(QStringLiteral("Templates received: %1 bytes").arg(response.body.size()));
    co_return readBody(response.body);
}

}  // namespace quenla
