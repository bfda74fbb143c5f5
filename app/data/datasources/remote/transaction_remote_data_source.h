#pragma once

#include "core/network/api_client.h"
#include "core/utils/logger.h"
#include "data/models/transaction_model.h"

#include <QByteArray>
#include <QCoroTask>
#include <QJsonArray>
#include <QJsonValue>
#include <QList>

#include <exception>

namespace quenla {

// Accounts, categories and cash operations of the back office.
class TransactionRemoteDataSource {
public:
    virtual ~TransactionRemoteDataSource() = default;
    // Unreadable rows are skipped.
    [[nodiscard]] virtual QCoro::Task<QList<CashAccount>> getAccounts() = 0;
    [[nodiscard]] virtual QCoro::Task<QList<AccountCategory>> getCategories() = 0;
    // Only 200 and 201 succeed; the back office answers a repeated idempotency key with its
    // first answer.
    [[nodiscard]] virtual QCoro::Task<TransactionResponse> createTransaction(TransactionCreatePayload payload) = 0;
};

class TransactionRemoteDataSourceImpl final : public TransactionRemoteDataSource {
public:
    explicit TransactionRemoteDataSourceImpl(ApiClient& client,
                                             Logger log = Logger(QStringLiteral("TransactionRemoteDataSource")))
        : _client(client), _log(std::move(log)) {}

    // GET "/accounts".
    [[nodiscard]] QCoro::Task<QList<CashAccount>> getAccounts() override;
    // GET "/accounts/categories".
    [[nodiscard]] QCoro::Task<QList<AccountCategory>> getCategories() override;
    // POST "/accounts/transactions" with the payload's body, its keys in order.
    [[nodiscard]] QCoro::Task<TransactionResponse> createTransaction(TransactionCreatePayload payload) override;

    // The texts of a failed request (transportFailure), the same for the three operations.
    static const FailureTexts& failureTexts();
    // The rows of a list answer: the body itself when it is a list, else its "data" (none
    // without one).
    static QJsonArray listRows(const QJsonValue& body);
    // A successful creation's body: empty or text is success; an object is read; else throws.
    static TransactionResponse readCreated(const ApiResponse& answer);
    static TransactionResponse readCreated(const QByteArray& body) { return readCreated(ApiResponse{200, body, {}}); }

private:
    // The request itself, once.
    QCoro::Task<TransactionResponse> sendTransaction(TransactionCreatePayload payload);

    ApiClient& _client;
    Logger _log;
};

}  // namespace quenla
