#pragma once

#include "core/errors/failures.h"
#include "core/utils/logger.h"
#include "data/datasources/remote/transaction_remote_data_source.h"
#include "data/models/transaction_model.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace quenla {

// An operation whose answer was lost and could not be read back: it may have been recorded.
struct UnsettledOperation {
    QString key;  // the idempotency key it went under
    // Its kind and amount as sent; none for one kept before they were noted.
    std::optional<TransactionType> type;
    QString amount;
    std::optional<QDateTime> since;  // when it went (none for one kept before this was noted)

    bool operator==(const UnsettledOperation&) const = default;
};

// The creation of cash operations and the memory of those that may have been recorded. Each
// operation is kept on disk under its own key with its input's `signature` (the input, register
// and shift), its kind, amount and time from before it goes until an operation under its key ends
// any way but "may have been made" (killed before its answer, it may have been recorded too): a
// second operation of the same input is a real one, so none settles or replaces another, and
// none is joined unasked. UI thread.
class CashOperationRepository {
public:
    explicit CashOperationRepository(TransactionRemoteDataSource& source) : _source(source) {}

    // The operations of the signature that may have been recorded, oldest first.
    QList<UnsettledOperation> unsettledLike(const QString& signature) const;

    // A new operation under the key it carries; a key kept for one that may have been recorded is
    // never that one's: it goes under a key of its own. Answered, the answer (refused in it:
    // `success` false and its words); otherwise the failure in the closed form (changeOutcome).
    // Without a signature it is kept nowhere.
    [[nodiscard]] QCoro::Task<Result<TransactionResponse>> create(TransactionCreatePayload payload, QString signature);
    // The operation kept under `key` once more, with the cashier's input: under that key the back
    // office answers its first answer and records nothing more. Ended any way but "may have been
    // made", it is settled; it stays kept otherwise.
    [[nodiscard]] QCoro::Task<Result<TransactionResponse>> again(TransactionCreatePayload payload, QString key, QString signature);

private:
    QCoro::Task<Result<TransactionResponse>> send(TransactionCreatePayload payload, QString signature);
    void keep(const TransactionCreatePayload& payload, const QString& signature) const;
    void settle(const QString& key, const QString& signature) const;

    TransactionRemoteDataSource& _source;
    Logger _log{QStringLiteral("CashOperations")};
};

}  // namespace quenla
