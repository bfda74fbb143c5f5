/*
 * Fetches the payment methods and picks the usable ones out of the answer. The request and the
 * reading are separate, so readBody can also be run on plain bytes without a client.
 */
#include "data/datasources/remote/payment_method_remote_data_source.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace quenla {

QList<PaymentMethod> PaymentMethodRemoteDataSourceImpl::readBody(const ApiResponse& answer) {
    const QJsonValue document = answer.json();
    QJsonArray list;
    if (document.isArray()) {
        list = document.toArray();
    } else if (document.isObject()) {
        const QJsonValue data = document.toObject().value(QLatin1String("data"));
        if (!data.isArray()) return {};
        list = data.toArray();
    } else {
        // A null or a plain value ends here, so the caller cannot tell such an answer from an
        // empty list.
        return {};
    }
    QList<PaymentMethod> methods;
    for (const QJsonValue& element : list) {
        if (!element.isObject()) continue;
        PaymentMethod method = PaymentMethod::fromJson(element.toObject());
        // The code is checked after fromJson, so an exception from there fails the whole list,
        // while a missing code drops just this method.
        if (!method.code.isEmpty()) methods.append(std::move(method));
    }
    return methods;
}

QCoro::Task<QList<PaymentMethod>> PaymentMethodRemoteDataSourceImpl::getPaymentMethods() {
    _log.info(QStringLiteral("Loading payment methods"));
    const ApiResponse response = co_await _client.get(QStringLiteral("/payment-methods"));
    co_return readBody(response);
}

}  // namespace quenla
