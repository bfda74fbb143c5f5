#pragma once

#include "core/network/api_client.h"
#include "core/utils/logger.h"
#include "data/models/payment_method.h"

#include <QCoroTask>
#include <QList>

namespace quenla {

// The payment methods the institution offers, from the back office.
class PaymentMethodRemoteDataSource {
public:
    virtual ~PaymentMethodRemoteDataSource() = default;
    // Throws what the request throws, or FormatException for a method it cannot read.
    [[nodiscard]] virtual QCoro::Task<QList<PaymentMethod>> getPaymentMethods() = 0;
};

class PaymentMethodRemoteDataSourceImpl final : public PaymentMethodRemoteDataSource {
public:
    explicit PaymentMethodRemoteDataSourceImpl(ApiClient& client,
                                               Logger log = Logger(QStringLiteral("PaymentMethodRemoteDataSource")))
        : _client(client), _log(std::move(log)) {}

    // GET "/payment-methods".
    [[nodiscard]] QCoro::Task<QList<PaymentMethod>> getPaymentMethods() override;

    // A list, or an object whose "data" is one; anything else is no method. Elements that are not
    // objects and methods without a code are left out.
    static QList<PaymentMethod> readBody(const ApiResponse& answer);
    static QList<PaymentMethod> readBody(const QByteArray& body) { return readBody(ApiResponse{200, body, {}}); }

private:
    ApiClient& _client;
    Logger _log;
};

}  // namespace quenla
