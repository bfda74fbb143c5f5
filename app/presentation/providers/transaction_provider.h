#pragma once

#include "data/datasources/remote/transaction_remote_data_source.h"
#include "data/models/transaction_model.h"
#include "state/provider.h"
#include "state/state_notifier.h"

#include <QCoroTask>

#include <memory>

namespace quenla {

// The accounts and categories of the cash operations, and the creation of one operation.
// Nothing is cached on the till.
class TransactionNotifier : public state::StateNotifier<TransactionState> {
public:
    explicit TransactionNotifier(TransactionRemoteDataSource& source);
    ~TransactionNotifier() override;

    // Both lists at once; a failure keeps the lists held before and sets the error.
    QCoro::Task<void> loadData();
    // True when the back office accepted the operation; otherwise the error tells why. While an
    // operation of the same `signature` may have been made (its answer was lost and its key
    // could not read it back), this one goes under that one's key, so the back office records
    // it once; the error then starts with kOutcomeUnknown. No signature: nothing is joined.
    QCoro::Task<bool> createTransaction(TransactionCreatePayload payload, QString signature = {});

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
