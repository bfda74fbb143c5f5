#pragma once

#include "data/datasources/remote/transaction_remote_data_source.h"
#include "data/models/transaction_model.h"
#include "state/provider.h"
#include "state/state_notifier.h"

#include <QCoroTask>
#include <QDateTime>

#include <memory>
#include <optional>

namespace quenla {

// An operation whose answer was lost and could not be read back: it may have been recorded.
struct UnsettledOperation {
    QString key;                     // the idempotency key it went under
    std::optional<QDateTime> since;  // when it went (none for one kept before this was noted)
};

// The accounts and categories of the cash operations, and the creation of one operation.
// Nothing is cached on the till but the operations that may have been recorded.
class TransactionNotifier : public state::StateNotifier<TransactionState> {
public:
    explicit TransactionNotifier(TransactionRemoteDataSource& source);
    ~TransactionNotifier() override;

    // Both lists at once; a failure keeps the lists held before and sets the error.
    QCoro::Task<void> loadData();
    // True when the back office accepted the operation; otherwise the error tells why. It goes
    // under the key it carries. One that may have been made (its answer was lost and the repeat
    // under its key could not tell) is kept on disk under its `signature` (the input, register and
    // shift), and the error starts with kOutcomeUnknown; it stays kept until an operation under
    // its key ends otherwise. One of another key neither replaces nor settles it.
    QCoro::Task<bool> createTransaction(TransactionCreatePayload payload, QString signature = {});
    // An operation of the same signature that may have been recorded: the cashier says whether a
    // new one is that one (it goes again under its key, and the back office records it once) or
    // another. Never joined by itself: a second operation of the same input is a real one.
    std::optional<UnsettledOperation> unsettledLike(const QString& signature) const;

    static inline const QString kOutcomeUnknown = QStringLiteral("OUTCOME_UNKNOWN");

private:
    TransactionRemoteDataSource& _source;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

// The service locator's client; tests override it.
extern const state::Provider<TransactionRemoteDataSource> transactionDataSourceProvider;

// For the whole process: the lists of the last load outlive the dialog.
extern const state::Provider<TransactionNotifier> transactionProvider;

}  // namespace quenla
