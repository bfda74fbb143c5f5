#pragma once

#include "state/provider.h"

#include <memory>

class QQuickItem;

namespace quenla {

// Opens the cash-operations dialog (collections, expenses, income) over the window of `host`.
class TransactionsModalOpener {
public:
    virtual ~TransactionsModalOpener();
    virtual void show(QQuickItem* host) = 0;
};

// The dialog itself, made beside it (presentation/screens/transactions).
std::shared_ptr<TransactionsModalOpener> makeTransactionsModalOpener();

// Defaults to makeTransactionsModalOpener(); tests override it.
extern const state::Provider<TransactionsModalOpener> transactionsModalProvider;

}  // namespace quenla
