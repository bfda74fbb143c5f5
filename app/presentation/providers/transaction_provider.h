#pragma once

#include "data/datasources/remote/transaction_remote_data_source.h"
#include "data/models/transaction_model.h"
#include "data/repositories/cash_operation_repository.h"
#include "state/provider.h"
#include "state/state_notifier.h"

#include <QCoroTask>
#include <QDateTime>

#include <memory>
#include <optional>

namespace quenla {

// The accounts and categories of the cash operations, and the creation of one operation.
// Nothing is cached on the till but the operations that may have been recorded.
class TransactionNotifier : public state::StateNotifier<TransactionState> {
public:
    explicit TransactionNotifier(TransactionRemoteDataSource& source);
    ~TransactionNotifier() override;

    // Both lists at once; a failure keeps the lists held before and sets the error.
    QCoro::Task<void> loadData();
    // True when the back office accepted the operation; otherwise the error tells why, and starts
    // with kOutcomeUnknown when it may have been recorded (CashOperationRepository keeps it under
    // its `signature`: the input, register and shift). Without `sameAs` a new operation, under
    // the key it carries unless that key is one kept; with it, the operation kept under that key
    // once more (the cashier said this is that one).
    QCoro::Task<bool> createTransaction(TransactionCreatePayload payload, QString signature = {}, QString sameAs = {});
    // The operations of the same signature that may have been recorded, oldest first: the cashier
    // says whether a new one is one of them or another. Never joined by itself: a second
    // operation of the same input is a real one.
    QList<UnsettledOperation> unsettledLike(const QString& signature) const { return _operations.unsettledLike(signature); }

    static inline const QString kOutcomeUnknown = QStringLiteral("OUTCOME_UNKNOWN");

private:
    TransactionRemoteDataSource& _source;
    CashOperationRepository _operations{_source};
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

// The service locator's client; tests override it.
extern const state::Provider<TransactionRemoteDataSource> transactionDataSourceProvider;

// For the whole process: the lists of the last load outlive the dialog.
extern const state::Provider<TransactionNotifier> transactionProvider;

}  // namespace quenla
