/*
 * Defines the opener interface's destructor and registers the provider that supplies the default
 * opener of the cash-operations dialog.
 */
#include "presentation/providers/transactions_modal_provider.h"

namespace quenla {

TransactionsModalOpener::~TransactionsModalOpener() = default;

const state::Provider<TransactionsModalOpener> transactionsModalProvider{
    QStringLiteral("transactionsModalProvider"),
    [](state::ProviderContainer&) { return makeTransactionsModalOpener(); }};

}  // namespace quenla
