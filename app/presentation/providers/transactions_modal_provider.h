#pragma once

#include "state/provider.h"

class QQuickItem;

namespace quenla {

// Opens the cash-operations dialog (collections, expenses, income) over the window of `host`.
class TransactionsModalOpener {
public:
    virtual ~TransactionsModalOpener();
    virtual void show(QQuickItem* host) = 0;
};

// Until the dialog exists: the "not ready yet" notice.
class CashOperationsNotReady final : public TransactionsModalOpener {
public:
    void show(QQuickItem* host) override;
};

extern const state::Provider<TransactionsModalOpener> transactionsModalProvider;

}  // namespace quenla
