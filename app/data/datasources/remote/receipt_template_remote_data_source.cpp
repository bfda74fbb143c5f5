/*
 * Fetches the receipt templates and reads the body leniently, leaving the meaning of any JSON
 * value to `ReceiptTemplates::fromJson`.
 */
#include "data/datasources/remote/receipt_template_remote_data_source.h"

#include "core/errors/exceptions.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace quenla {

ReceiptTemplates ReceiptTemplateRemoteDataSourceImpl::readBody(const ApiResponse& answer) {
    // Must come before the JSON check, which throws when there is no value. A body of only spaces
    // or line breaks counts as empty too.
    if (answer.body.trimmed().isEmpty()) return ReceiptTemplates::fromJson(QJsonValue(QJsonValue::Null));
    const std::optional<QJsonValue> body = answer.value();
    if (!body) throw FormatException(QStringLiteral("The receipt templates answer is not JSON"));
    return ReceiptTemplates::fromJson(*body);
}

QCoro::Task<ReceiptTemplates> ReceiptTemplateRemoteDataSourceImpl::getTemplates() {
    const QString path = QStringLiteral("/receipt-templates");
    const ApiResponse response = co_await _client.get(path);
    _log.debug(QStringLiteral("Templates received: %1 bytes").arg(response.body.size()));
    co_return readBody(response);
}

}  // namespace quenla
